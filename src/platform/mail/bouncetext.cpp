#include "platform/mail/bouncetext.h"

#include "platform/mail/bounceclass.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <vector>

namespace pelnar::mail {

namespace {

QRegularExpression phrases(const char* pattern) {
    return QRegularExpression(QString::fromLatin1(pattern), QRegularExpression::CaseInsensitiveOption);
}

QStringList linesOf(const QString& text) {
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\n|\r"));
    return text.split(lineEnd);
}

// A line that introduces the copy of the returned message, as the common
// servers write it: "----- Original message -----", "------ This is a copy of
// the message, including all the headers. ------", "--- Below this line is a
// copy of the message.", "Original message headers:", "Possibly truncated
// original message follows:" and their relatives.
bool startsOriginal(const QString& line) {
    static const QRegularExpression marker =
        phrases("^[\\s\\-=_*#~<>|]*("
                "(the |your )?original (message|mail|e-?mail|headers?)\\b(?! was received)|"
                "(possibly truncated |partial )?original message follows|"
                "(this is a |here is a |below (this line )?is a |a )?copy of (the |your )?(original "
                "|returned |undelivered )?(message|mail)|"
                "below this line is a copy|"
                "(returned|undelivered|unsent|undeliverable|rejected|bounced|included|enclosed|attached) "
                "(message|mail)\\b|"
                "(the )?headers? of the (original )?message|message headers? follow|"
                "forwarded message|returned mail follows|message text follows|text of (the |your )?(original "
                ")?message|"
                "your message (reads|was)( \\(in part\\))?:\\s*$|content-type: message/rfc822)");
    return line.contains(marker);
}

// The header lines that open a copy of the original at the start of a line.
bool isOriginalHeader(const QString& line) {
    static const QRegularExpression header = phrases(
        "^(received|return-path|dkim-signature|domainkey-signature|message-id|mime-version|delivered-to|"
        "authentication-results|arc-[a-z-]+|x-mailer|x-originating-ip|x-received|x-google-[a-z-]+|x-ms-[a-z-]"
        "+|"
        "x-spam-[a-z-]+|in-reply-to|references|list-[a-z-]+|thread-(topic|index)|content-transfer-encoding)"
        ":");
    return line.contains(header);
}

bool isAddressHeader(const QString& line) {
    static const QRegularExpression header = phrases("^(from|to|cc|bcc|subject|date|reply-to|sender):\\s");
    return line.contains(header);
}

bool isHeaderLike(const QString& line) {
    static const QRegularExpression header(QStringLiteral("^[A-Za-z][A-Za-z0-9-]*:\\s"));
    return line.contains(header);
}

// A sentence about the original's arrival ("The original message was received
// at ... from ..."): it names the sending host, not a failed recipient.
bool aboutTheOriginal(const QString& line) {
    static const QRegularExpression about = phrases("original message was received|message was received at");
    return line.contains(about);
}

const QRegularExpression& delayWords() {
    static const QRegularExpression re = phrases(
        "will (retry|be retried|continue (to try|trying)|keep trying|try again|be (re)?tried)|still "
        "(trying|being retried|undelivered)|"
        "warning only|warning: message .*(still undelivered|delayed)|delivery (has been |is )?delayed|"
        "\\(delay\\)|delayed mail|has been delayed|message delayed|not yet been delivered|has not been "
        "delivered yet|"
        "delivery attempts will continue|no action is required|do not need to resend|retry (until|for \\d)|"
        "warning: cannot send message|temporarily (deferred|delayed)|delayed \\d+ (hours?|minutes?|days?)|"
        "trying to deliver for|is still being tried|queued for later delivery");
    return re;
}

const QRegularExpression& failureWords() {
    static const QRegularExpression re = phrases(
        "undeliver|could ?n[o']t be delivered|was ?n[o']t delivered|not (be |been )?delivered|delivery (has "
        ")?failed|"
        "delivery failure|failed (to deliver|delivery|recipient)|failure notice|returned mail|returned to "
        "sender|"
        "mail delivery (system|subsystem)|permanent (error|failure)|fatal error|non-?delivery|nondeliverable|"
        "unable to deliver|(could|can) ?n[o']t deliver|(has|have) failed|message (was "
        ")?(rejected|bounced|refused)|"
        "rejected|bounced|mail system error|following address(es)? (had|failed)|user unknown|does not exist|"
        "no such user|mailbox (is )?(full|unavailable)|over "
        "quota|(?<![\\d.])5\\.\\d{1,3}\\.\\d{1,3}(?![\\d])|"
        "(?<![\\d.])55\\d[ -]");
    return re;
}

const QRegularExpression& noticeSubject() {
    static const QRegularExpression re = phrases(
        "out of (the )?office|automatic reply|auto(matic)?[- "
        "]?(reply|response|responder|antwort|answer)|autoreply|"
        "abwesen|on vacation|vacation|away from|absence|r[\\x{e9}e]ponse automatique|respuesta autom|"
        "risposta automatica|^read:|read receipt|return receipt|disposition notification|\\(success\\)|"
        "successful delivery|^delivered:|delivery notification: delivered|^relayed:|delivery confirmation|"
        "feedback report|abuse report|complaint|spam report");
    return re;
}

const QRegularExpression& noticeText() {
    static const QRegularExpression re =
        phrases("out of (the )?office|on (vacation|leave|holiday)|away (until|from)|automatic "
                "reply|automated (reply|response)|"
                "auto-?reply|(was|were|has been|have been) (successfully )?delivered to\\b|delivery to these "
                "recipients or groups is complete|"
                "successfully delivered|this is a delivery confirmation|feedback-type:|read receipt");
    return re;
}

// What saysNothing looks for first: each alternative of delayWords,
// failureWords and noticeText holds at least one of these (letters in lower
// case), so a line without any of them matches none of the three.
//   delayWords:   "will retry|be|continue|keep|try", "still trying|being|undelivered",
//                 "warning only", "warning: message", "warning: cannot", "delayed",
//                 "(delay)", " delivered" (not yet been / has not been delivered),
//                 "delivery attempts", "no action is", "need to resend",
//                 "retry until|for ", "temporarily de", "to deliver", "queued for later"
//   failureWords: "undeliver", " delivered" (couldn't be / wasn't / not (been) delivered),
//                 "failed", "failure", "returned ", "mail delivery ", "permanent ",
//                 "fatal error", "non-delivery", "nondeliver", "to deliver", "not deliver",
//                 "n't deliver" (could|can ?n[o']t deliver),
//                 "rejected", "bounced", "refused", "system error", "following address",
//                 "user unknown", "does not exist", "no such user", "mailbox ", "over quota",
//                 "5." (5.x.y), "55" (55x)
//   noticeText:   "office", "on vacation|leave|holiday", "away until|from",
//                 "automatic reply", "automated re", "autoreply", "auto-reply",
//                 " delivered", "delivery to these", "delivery confirmation",
//                 "feedback-type:", "read receipt"
constexpr const char* kPhraseParts[] = {"will retry",
                                        "will be",
                                        "will continue",
                                        "will keep",
                                        "will try",
                                        "still trying",
                                        "still being",
                                        "still undelivered",
                                        "warning only",
                                        "warning: message",
                                        "warning: cannot",
                                        "delayed",
                                        "(delay)",
                                        " delivered",
                                        "delivery attempts",
                                        "no action is",
                                        "need to resend",
                                        "retry until",
                                        "retry for ",
                                        "temporarily de",
                                        "to deliver",
                                        "queued for later",
                                        "undeliver",
                                        "failed",
                                        "failure",
                                        "returned ",
                                        "mail delivery ",
                                        "permanent ",
                                        "fatal error",
                                        "non-delivery",
                                        "nondeliver",
                                        "not deliver",
                                        "n't deliver",
                                        "rejected",
                                        "bounced",
                                        "refused",
                                        "system error",
                                        "following address",
                                        "user unknown",
                                        "does not exist",
                                        "no such user",
                                        "mailbox ",
                                        "over quota",
                                        "5.",
                                        "55",
                                        "office",
                                        "on vacation",
                                        "on leave",
                                        "on holiday",
                                        "away until",
                                        "away from",
                                        "automatic reply",
                                        "automated re",
                                        "autoreply",
                                        "auto-reply",
                                        "delivery to these",
                                        "delivery confirmation",
                                        "feedback-type:",
                                        "read receipt"};

// A character as the case-insensitive expressions compare it with the ASCII of
// the phrases: ASCII in lower case, the two other characters Unicode folds onto
// ASCII letters (KELVIN SIGN, LONG S), and 0 for everything else.
char fold(char16_t c) {
    static constexpr auto ascii = [] {
        std::array<char, 0x80> t{};
        for (int i = 0; i < 0x80; ++i)
            t[size_t(i)] = char(i >= 'A' && i <= 'Z' ? i - 'A' + 'a' : i);
        return t;
    }();
    if (c < 0x80)
        return ascii[c];
    return c == 0x212A ? 'k' : c == 0x017F ? 's' : 0;
}

// The phrase parts by their first four characters (the two of two characters
// by those), so that the scan looks at each position once, through a table of
// bits, and compares only the parts that can start there.
class PhraseParts {
  public:
    PhraseParts() {
        for (const char* p : kPhraseParts) {
            const size_t length = std::strlen(p);
            if (length < 4) {
                short_.push_back(p);
                shortStarts_[quint8(p[0])] = true;
                continue;
            }
            const quint32 k = key(p);
            byStart_.emplace_back(k, p);
            bits_[hash(k) >> 6] |= quint64(1) << (hash(k) & 63);
        }
        std::sort(byStart_.begin(), byStart_.end());
    }
    // The four characters ending at text[i], folded, as the scan keeps them.
    static quint32 shifted(quint32 window, char c) { return (window << 8) | quint8(c); }
    // True when a part of four characters or more starts at text[at]
    // (window: the folded four characters from there).
    bool longAt(const char16_t* text, qsizetype size, qsizetype at, quint32 window) const {
        const size_t h = hash(window);
        if (!(bits_[h >> 6] >> (h & 63) & 1))
            return false;
        const auto [from, to] = std::equal_range(
            byStart_.begin(), byStart_.end(), std::pair<quint32, const char*>(window, nullptr),
            [](const auto& x, const auto& y) { return x.first < y.first; });
        for (auto it = from; it != to; ++it)
            if (matches(text, size, at, it->second, 4))
                return true;
        return false;
    }
    // True when a shorter part starts at text[at], whose folded character is c.
    bool shortAt(const char16_t* text, qsizetype size, qsizetype at, char c) const {
        if (!shortStarts_[quint8(c)])
            return false;
        for (const char* p : short_)
            if (matches(text, size, at, p, 0))
                return true;
        return false;
    }

  private:
    static bool matches(const char16_t* text, qsizetype size, qsizetype at, const char* p, qsizetype known) {
        qsizetype j = known;
        while (p[j] && at + j < size && fold(text[at + j]) == p[j])
            ++j;
        return !p[j];
    }
    static quint32 key(const char* p) {
        return (quint32(quint8(p[0])) << 24) | (quint32(quint8(p[1])) << 16) | (quint32(quint8(p[2])) << 8) |
               quint32(quint8(p[3]));
    }
    static size_t hash(quint32 k) { return (k * 0x9E3779B1u) >> 16; }
    std::vector<std::pair<quint32, const char*>> byStart_;
    std::vector<const char*> short_;
    std::array<quint64, 65536 / 64> bits_{};
    std::bitset<256> shortStarts_;
};

// Words after which an address on the same line is someone to write to, not a
// failed recipient ("contact postmaster@...", "help: desk@...").
const QRegularExpression& helpWords() {
    static const QRegularExpression re =
        phrases("contact|help "
                "?desk|helpdesk|support|assistance|questions|administrator|webmaster|hostmaster|complain|"
                "unsubscribe|report (this|abuse|spam)|write to|e-?mail us|send (an? )?(e-?mail|message) to");
    return re;
}

// Lines that name the sender, the reporting system or a message: no recipient on them.
const QRegularExpression& notRecipientLine() {
    static const QRegularExpression re =
        phrases("^\\s*(from|sender|reply-to|return-path|envelope-from|x-postfix-sender|reporting-mta|"
                "received-from-mta|"
                "remote-mta|arrival-date|x-original-sender)\\s*:|message[- ]?id|msgid|queue[- "
                "]?id|in-reply-to|references:|"
                "sent by|generated by|originally (sent|from)|your message from|mail from:|envelope sender|"
                "(?<![a-z])by [a-z0-9.-]+ with (e?smtp|local|lmtp)|^\\s*x-[a-z-]+:");
    return re;
}

// A local part that is a message or queue identifier rather than a mailbox.
bool looksLikeIdentifier(const QString& local) {
    static const QRegularExpression id(QStringLiteral("^[0-9A-Fa-f.$=_-]{16,}$|\\$"));
    return local.contains(id) && local.count(QRegularExpression(QStringLiteral("[0-9]"))) >= 6;
}

// The candidates of one line, taking the help words into account.
QStringList recipientsOnLine(const QString& line) {
    if (line.contains(notRecipientLine()))
        return {};
    const auto help = helpWords().match(line);
    const QString part = help.hasMatch() ? line.left(help.capturedStart()) : line;
    QStringList out;
    for (const QString& a : addressesIn(part))
        if (!looksLikeIdentifier(a.left(a.indexOf(u'@'))))
            out << a;
    return out;
}

struct Found {
    QString address;
    qsizetype line = 0;
};

// The server's words about one address: the first line of its context that
// holds a status code or says what went wrong, without the address itself.
QString reasonOf(const Found& f, const QStringList& lines, const QString& words) {
    static const QRegularExpression around(QStringLiteral("^[\\s<>():;,\"'*-]+|[\\s<>():;,\"'*-]+$"));
    static const QRegularExpression emptyBrackets(QStringLiteral("<\\s*>|\\(\\s*\\)"));
    auto clean = [&](QString line) {
        line.replace(f.address, QString(), Qt::CaseInsensitive);
        line.remove(emptyBrackets);
        return shortReason(line.remove(around));
    };
    if (f.line >= 0)
        for (qsizetype i = f.line; i < std::min(lines.size(), f.line + 6); ++i) {
            const QString line = clean(lines[i]);
            if (!line.isEmpty() && (!statusIn(line).isEmpty() || classifyBounceIfKnown(QString(), line)))
                return line;
        }
    return f.line >= 0 ? clean(lines[f.line]) : shortReason(words.section(u'\n', 0, 0));
}

} // namespace

QStringList addressesIn(const QString& text) {
    static const QRegularExpression address(
        QStringLiteral("(?<![\\w.+&'=-])([\\w.!#$%&'*+/"
                       "=?^`{|}~-]+)@((?:[\\w](?:[\\w-]*[\\w])?\\.)+[^\\W\\d_]{2,})(?![\\w-])"),
        QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression gluedPrefix(QStringLiteral("^(smtp|rfc822|mailto|x400)[=:;]"),
                                                QRegularExpression::CaseInsensitiveOption);
    QStringList out;
    QSet<QString> seen;
    for (auto it = address.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        QString local = m.captured(1);
        local.remove(gluedPrefix);
        while (local.startsWith(u'.') || local.startsWith(u'\'') || local.startsWith(u'='))
            local.remove(0, 1);
        while (local.endsWith(u'.'))
            local.chop(1);
        if (local.isEmpty())
            continue;
        const QString a = local + u'@' + m.captured(2);
        if (!seen.contains(a.toCaseFolded())) {
            seen.insert(a.toCaseFolded());
            out << a;
        }
    }
    return out;
}

bool saysNothing(const QString& subject, const QString& text) {
    // readText's expressions see the subject and the lines before the
    // original, joined by line ends that none of them can match across: a
    // match lies within the subject or within one line of the text.
    if (subject.contains(delayWords()) || subject.contains(failureWords()) ||
        subject.contains(noticeSubject()))
        return false;
    static const PhraseParts parts;
    const auto* t = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    auto isLineEnd = [](char16_t c) { return c == u'\n' || c == u'\r'; };
    // window: the folded characters t[i-3..i].
    quint32 window = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char c = fold(t[i]);
        window = PhraseParts::shifted(window, c);
        qsizetype at = -1;
        if (i >= 3 && parts.longAt(t, n, i - 3, window))
            at = i - 3;
        else if (parts.shortAt(t, n, i, c))
            at = i;
        if (at < 0)
            continue;
        qsizetype from = at, to = at;
        while (from > 0 && !isLineEnd(t[from - 1]))
            --from;
        while (to < n && !isLineEnd(t[to]))
            ++to;
        const QStringView line(t + from, to - from);
        if (line.contains(delayWords()) || line.contains(failureWords()) || line.contains(noticeText()))
            return false;
        // The rest of this line says nothing either: go on after its end.
        i = to;
        window = 0;
    }
    return true;
}

QString beforeOriginal(const QString& text) {
    const QStringList lines = linesOf(text);
    QStringList kept;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (aboutTheOriginal(line)) {
            kept << QString();
            continue;
        }
        if (startsOriginal(line) || isOriginalHeader(line))
            break;
        // "From:", "To:", "Subject:" at the start of a line, next to another
        // header line: the original's header block.
        if (isAddressHeader(line) &&
            ((i + 1 < lines.size() && isHeaderLike(lines[i + 1])) || (i > 0 && isHeaderLike(lines[i - 1]))))
            break;
        kept << line;
    }
    return kept.join(QStringLiteral("\n"));
}

BounceReading readBounceText(const QString& subject, const QString& text, const QStringList& failedHeader,
                             bool autoSubmitted) {
    const QString before = beforeOriginal(text);
    const QString said = subject + u'\n' + before;
    BounceReading reading;
    if (said.contains(delayWords())) {
        reading.kind = BounceKind::Delay;
        return reading;
    }
    const bool failure = !failedHeader.isEmpty() || said.contains(failureWords());
    if (!failure) {
        if (autoSubmitted || subject.contains(noticeSubject()) || before.contains(noticeText()))
            reading.kind = BounceKind::Notice;
        return reading;
    }
    if (subject.contains(noticeSubject()) && !subject.contains(failureWords()) && failedHeader.isEmpty()) {
        reading.kind = BounceKind::Notice;
        return reading;
    }
    reading.kind = BounceKind::Text;

    const QStringList lines = before.split(u'\n');
    std::vector<Found> found;
    QSet<QString> wanted;
    for (const QString& a : failedHeader)
        wanted.insert(a.toCaseFolded());
    QSet<QString> seen;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringList onLine =
            failedHeader.isEmpty() ? recipientsOnLine(lines[i]) : addressesIn(lines[i]);
        for (const QString& a : onLine) {
            const QString folded = a.toCaseFolded();
            if (seen.contains(folded) || (!wanted.isEmpty() && !wanted.contains(folded)))
                continue;
            seen.insert(folded);
            found.push_back({a, i});
        }
    }
    for (const QString& a : failedHeader)
        if (!seen.contains(a.toCaseFolded())) {
            seen.insert(a.toCaseFolded());
            found.push_back({a, -1});
        }

    // Each address is classed by its own lines: from its line to the next
    // address's line, a few lines at most; the whole text when they say nothing.
    constexpr qsizetype kContextLines = 6;
    for (size_t k = 0; k < found.size(); ++k) {
        QString context;
        if (found[k].line >= 0) {
            qsizetype end = std::min(lines.size(), found[k].line + kContextLines);
            for (size_t j = k + 1; j < found.size(); ++j)
                if (found[j].line > found[k].line) {
                    end = std::min(end, found[j].line);
                    break;
                }
            end = std::max(end, found[k].line + 1);
            context = lines.mid(found[k].line, end - found[k].line).join(u' ');
        }
        QString status = statusIn(context);
        std::optional<BounceClass> cls = classifyBounceIfKnown(status, context);
        QString words = context;
        if (!cls) {
            status = statusIn(before);
            words = before;
            cls = classifyBounceIfKnown(status, before);
        }
        reading.recipients.push_back(
            {found[k].address, cls.value_or(BounceClass::Soft), status, reasonOf(found[k], lines, words)});
    }
    return reading;
}

} // namespace pelnar::mail
