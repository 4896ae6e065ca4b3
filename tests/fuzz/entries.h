#pragma once

// The entry points of the fuzz targets, shared with test_fuzz_regressions so that
// every input the fuzzer once broke is fed through exactly the same code in the
// normal test run. Each entry returns an empty text when the input was handled
// soundly, else what went wrong; the fuzz targets abort on a non-empty result.

#include "importexport/addressimport.h"
#include "intake/KeyMatcher.h"
#include "intake/deletionlog.h"
#include "intake/returnedmail.h"
#include "platform/mail/ImapReplyFramer.h"
#include "platform/mail/Pop3ReplyFramer.h"
#include "platform/mail/Profile.h"
#include "platform/mail/localinbox.h"
#include "platform/mail/messagefields.h"
#include "platform/mail/sender.h"
#include "platform/textfile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <vector>

namespace pelnar::fuzz {

inline QString bad(const char* what, const QString& detail = QString()) {
    return QString::fromLatin1(what) + (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail);
}

// Every CR is followed by LF and every LF follows a CR.
inline bool isCrlfOnly(const QString& t) {
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t[i] == u'\r' && (i + 1 >= t.size() || t[i + 1] != u'\n'))
            return false;
        if (t[i] == u'\n' && (i == 0 || t[i - 1] != u'\r'))
            return false;
    }
    return true;
}

// A raw message: the five fields, the date parsers, the HTML reader and the
// mbox unquoting all see the same bytes.
inline QString messageFields(const QByteArray& raw) {
    const mail::MessageFields f = mail::readMessageFields(raw, std::nullopt);
    if (!isCrlfOnly(f.noteText))
        return bad("note text has a bare line end");
    if (f.subject != f.subject.trimmed())
        return bad("subject not trimmed", f.subject);
    if (!f.originatorAddress.isEmpty() && f.originatorName.isEmpty())
        return bad("address without a name");
    const QDateTime fixed(QDate(2020, 2, 29), QTime(23, 59, 59), Qt::OffsetFromUTC, -12 * 3600);
    const mail::MessageFields g = mail::readMessageFields(raw, fixed);
    if (g.dateReceived.isEmpty())
        return bad("a known received time was dropped");
    if (g.originatorAddress != f.originatorAddress || g.subject != f.subject || g.noteText != f.noteText)
        return bad("fields depend on the received time");
    (void)mail::parseMessageDate(raw);
    (void)mail::parseInternalDate(raw);
    (void)mail::htmlToText(platform::decodeText(raw));
    const QByteArray line = mail::unquoteFromLine(raw);
    if (line.size() > raw.size() || (line.size() < raw.size() - 1))
        return bad("unquoting changed more than one byte");
    return {};
}

// Header structure rather than bytes: the input is a program that writes
// address headers out of the tokens their parsers descend on (group colons
// and semicolons, comments, angle brackets, quotes, folding), each byte pair a
// token and how often it repeats (up to 65,536 times), so nesting tens of
// thousands deep is a few bytes away; the headers stop growing at 128 KB.
// The headers go into a message, once at its top and once in an attached
// message; both readers must come back.
inline QByteArray headerProgram(const QByteArray& data) {
    static const char* const names[] = {"From",     "Sender",      "To",    "Cc",
                                        "Reply-To", "Resent-From", "from ", "Disposition-Notification-To",
                                        "Subject"};
    static const char* const tokens[] = {":",
                                         ";",
                                         "(",
                                         ")",
                                         "<",
                                         ">",
                                         "\"",
                                         ",",
                                         "@",
                                         "g",
                                         "a@example.org",
                                         "\r\n ",
                                         " ",
                                         "\\",
                                         "=?utf-8?q?=41?=",
                                         "[",
                                         "]",
                                         "\x80",
                                         "\r",
                                         "\n"};
    constexpr size_t kNames = sizeof names / sizeof *names;
    constexpr size_t kTokens = sizeof tokens / sizeof *tokens;
    QByteArray headers;
    bool open = false;
    for (qsizetype i = 0; i + 1 < data.size(); i += 2) {
        const auto op = static_cast<unsigned char>(data[i]);
        const auto arg = static_cast<unsigned char>(data[i + 1]);
        if (!open || op % (kTokens + 1) == kTokens) {
            if (open)
                headers += "\r\n";
            headers += names[arg % kNames];
            headers += ": ";
            open = true;
            continue;
        }
        const int times = (arg + 1) * (arg + 1);
        for (int k = 0; k < times; ++k)
            headers += tokens[op % (kTokens + 1)];
        // Enough for nesting far past any stack; more only makes GMime's
        // growing buffers slow under the sanitizers.
        if (headers.size() > (qsizetype(128) << 10))
            break;
    }
    if (open)
        headers += "\r\n";
    return headers;
}

inline QString headerStructure(const QByteArray& data) {
    const QByteArray headers = headerProgram(data);
    const QByteArray top = headers + "Subject: top\r\n\r\nbody\r\n";
    const QByteArray attached = "From: outer@example.org\r\nSubject: outer\r\n"
                                "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                                "Content-Type: message/rfc822\r\n\r\n" +
                                headers + "\r\ninner\r\n--b--\r\n";
    for (const QByteArray& raw : {top, attached}) {
        const mail::MessageFields f = mail::readMessageFields(raw, std::nullopt);
        for (const QString& field : {f.originatorAddress, f.originatorName})
            if (field.contains(u'\r') || field.contains(u'\n'))
                return bad("a line end in the originator", field);
    }
    if (mail::readMessageFields(attached, std::nullopt).originatorAddress != u"outer@example.org")
        return bad("an attached message's headers changed the outer originator");
    // The same values as a typed recipient.
    const qsizetype colon = headers.indexOf(':');
    const qsizetype end = headers.indexOf("\r\n", colon);
    if (colon >= 0 && end > colon)
        (void)mail::usableAddress(QString::fromUtf8(headers.mid(colon + 1, end - colon - 1)));
    return {};
}

// The reference split of Parse: the non-empty pieces but the last, the last,
// then unset elements up to one per piece.
inline std::vector<std::optional<QString>> parseReference(const QString& text, const QString& separator) {
    if (separator.isEmpty() || !text.contains(separator))
        return {text};
    const QStringList pieces = text.split(separator);
    std::vector<std::optional<QString>> out;
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i)
        if (!pieces[i].isEmpty())
            out.emplace_back(pieces[i]);
    out.emplace_back(pieces.last());
    out.resize(size_t(pieces.size()));
    return out;
}

// Returned mail: the first byte chooses the separator's length for Parse (the
// bytes after it), the rest is the text; the whole input is also the text of a
// returned message.
inline QString returnedMail(const QByteArray& data) {
    const qsizetype sepLength = data.isEmpty() ? 0 : (static_cast<unsigned char>(data[0]) % 4);
    const QByteArray rest = data.mid(1);
    const QString separator = QString::fromUtf8(rest.left(sepLength));
    const QString text = QString::fromUtf8(rest.mid(sepLength));
    if (intake::Parse(text, separator) != parseReference(text, separator))
        return bad("Parse differs from the plain split");

    const QString whole = platform::decodeText(data);
    const QString joined = intake::candidates(whole);
    if (!joined.isEmpty()) {
        for (const QString& word : joined.split(u' ')) {
            if (!word.contains(u'@'))
                return bad("candidate without @", word);
            for (QChar c : QStringView(u"[]<>{};:/\\"))
                if (word.contains(c))
                    return bad("candidate keeps a separator", word);
            if (word.contains(QStringLiteral("\r\n")))
                return bad("candidate keeps a CRLF", word);
        }
    }
    const QStringList items = intake::itemsOfCandidates(joined);
    for (const QString& item : items)
        if (item.isEmpty())
            return bad("empty deletion item");
    const QStringList all = intake::itemsOfMessage(QStringLiteral("sender@example.org"), whole);
    if (all.isEmpty() || all.first() != u"sender@example.org" || all.mid(1) != items)
        return bad("message items are not the sender and the text's items");
    if (intake::deletionListText(items).size() < items.join(QString()).size())
        return bad("deletion list lost text");
    return {};
}

// The import's preparation against a plain split: fields at "," and line ends,
// those with "@" cut at spaces, empty parts dropped.
inline QString importPreparation(const QByteArray& data) {
    const QString text = platform::decodeText(data);
    QStringList expected;
    QString field;
    auto endField = [&] {
        if (field.contains(u'@'))
            for (const QString& part : field.split(u' '))
                if (!part.isEmpty())
                    expected << part;
        field.clear();
    };
    for (QChar c : text) {
        if (c == u',' || c == u'\r' || c == u'\n')
            endField();
        else
            field += c;
    }
    endField();
    const importexport::PreparedList list(text);
    const QStringList pieces = list.pieces();
    if (pieces != expected)
        return bad("pieces differ from the plain split");
    if (list.joined() != pieces.join(u','))
        return bad("joined differs from the pieces");
    if (list.isEmpty() != pieces.isEmpty())
        return bad("isEmpty disagrees");
    return {};
}

inline unsigned char lowerAscii(unsigned char b) {
    return (b >= 'A' && b <= 'Z') ? b + ('a' - 'A') : b;
}

// The plain contains-match the key matcher stands for: ASCII letters without
// regard to case, every other byte only itself.
inline bool containsAsciiFolded(const QByteArray& text, const QByteArray& key) {
    if (key.isEmpty())
        return false;
    for (qsizetype i = 0; i + key.size() <= text.size(); ++i) {
        qsizetype j = 0;
        while (j < key.size() && lowerAscii(static_cast<unsigned char>(text[i + j])) ==
                                     lowerAscii(static_cast<unsigned char>(key[j])))
            ++j;
        if (j == key.size())
            return true;
    }
    return false;
}

// The batch log: its lines become deletion keys; the keys go into the matcher
// the deletion runs on, checked against the plain match over every line and
// the whole text.
inline QString batchLog(const QByteArray& data) {
    const QString text = platform::decodeText(data);
    const QStringList lines = platform::splitLines(text);
    for (const QString& line : lines)
        if (line.contains(u'\r') || line.contains(u'\n'))
            return bad("a line keeps a line end");
    const intake::DeletionKeys keys = intake::keysOfLines(lines);
    QStringList nonEmpty;
    for (const QString& line : lines)
        if (!line.isEmpty())
            nonEmpty << line;
    if (keys.all != nonEmpty)
        return bad("keys are not the non-empty lines");
    for (const QString& key : keys.all) {
        bool inner = false;
        for (qsizetype i = 1; i + 1 < key.size(); ++i)
            inner = inner || key[i] == u'@';
        if (inner != keys.addresses.contains(key))
            return bad("address key decision", key);
    }
    if (intake::deletionViewText(lines).count(QStringLiteral("\r\n")) < lines.size())
        return bad("view text lost a line");

    constexpr std::uint8_t kAddress = 1, kSubject = 2;
    KeyMatcher matcher;
    QList<QByteArray> keyBytes;
    for (const QString& key : keys.all) {
        keyBytes << key.toUtf8();
        matcher.add(keyBytes.last(), intake::deletesByAddress(key) ? (kAddress | kSubject) : kSubject);
    }
    matcher.build();
    QList<QByteArray> texts;
    for (const QString& line : lines)
        texts << line.toUtf8();
    texts << text.toUtf8() << data;
    for (const QByteArray& t : texts) {
        bool anyKey = false, anyAddress = false;
        for (qsizetype k = 0; k < keyBytes.size(); ++k) {
            if (containsAsciiFolded(t, keyBytes[k])) {
                anyKey = true;
                anyAddress = anyAddress || intake::deletesByAddress(keys.all[k]);
            }
        }
        const std::string_view view(t.constData(), size_t(t.size()));
        if (matcher.matches(view, kSubject) != anyKey)
            return bad("matcher differs for subject keys", QString::fromUtf8(t));
        if (matcher.matches(view, kAddress) != anyAddress)
            return bad("matcher differs for address keys", QString::fromUtf8(t));
    }
    return {};
}

// The profiles file, read from a temporary configuration folder; the first
// profile is saved back and must read back unchanged (a line end in a value
// becomes a space).
inline QString profileFile(const QByteArray& data) {
    static QTemporaryDir dir;
    if (!dir.isValid())
        return bad("no temporary folder");
    mail::Profiles profiles(dir.path());
    {
        QFile f(profiles.filePath());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
            return bad("cannot write the profiles file");
    }
    const QList<mail::Profile> all = profiles.all();
    const std::optional<mail::Profile> chosen = profiles.find(QString());
    if (chosen && !chosen->isDefault && all.size() != 1)
        return bad("a profile was chosen without being the default or the only one");
    for (const mail::Profile& p : all) {
        // "[ ]" lists a nameless profile; the empty name asks for the default instead.
        if (p.name.isEmpty())
            continue;
        const std::optional<mail::Profile> found = profiles.find(p.name);
        if (!found || found->name.compare(p.name.trimmed(), Qt::CaseInsensitive) != 0)
            return bad("a listed profile is not found by its name", p.name);
    }
    if (all.isEmpty())
        return {};
    mail::Profile first = all.first();
    if (!profiles.save(first))
        return bad("save failed");
    auto oneLine = [](QString v) { return v.replace(u'\r', u' ').replace(u'\n', u' '); };
    const std::optional<mail::Profile> back = profiles.find(first.name);
    // A name with a line end is saved under another name; nothing to compare.
    if (first.name.trimmed().isEmpty() || first.name.contains(u'\r'))
        return {};
    if (!back)
        return bad("saved profile is gone", first.name);
    if (back->name != oneLine(first.name) || back->incoming != oneLine(first.incoming) ||
        back->outgoing != oneLine(first.outgoing) || back->user != oneLine(first.user) ||
        back->from != oneLine(first.from) || back->passwordCommand != oneLine(first.passwordCommand) ||
        back->caFile != oneLine(first.caFile) || back->isDefault != first.isDefault)
        return bad("saved profile reads back changed", first.name);
    if (first.isDefault)
        for (const mail::Profile& p : profiles.all())
            if (p.isDefault && p.name.compare(first.name, Qt::CaseInsensitive) != 0)
                return bad("two default profiles after saving a default one", p.name);
    return {};
}

// An mbox file, read from a temporary file: every listed message must read.
inline QString mboxFile(const QByteArray& data) {
    static QTemporaryDir dir;
    if (!dir.isValid())
        return bad("no temporary folder");
    const QString path = dir.filePath(QStringLiteral("Inbox"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
            return bad("cannot write the mbox file");
    }
    const std::unique_ptr<mail::IncomingSession> inbox = mail::openMbox(path);
    if (!inbox->list())
        return bad("listing failed");
    if (data.startsWith("From ") && inbox->count() < 1)
        return bad("a file that starts with a From line lists no message");
    for (qint64 i = 0; i < inbox->count(); ++i) {
        const Result<mail::MessageFields> m = inbox->message(i);
        if (!m)
            return bad("a listed message cannot be read", QString::number(i));
        if (!isCrlfOnly(m->noteText))
            return bad("note text has a bare line end");
    }
    if (inbox->message(inbox->count()))
        return bad("a message past the end was read");
    inbox->close();
    return {};
}

// What a framer made of a byte stream: each reply (or POP3 line and body) as
// text, then the error that ended it, if any.
struct Framed {
    QList<QByteArray> replies;
    bool failed = false;
    bool operator==(const Framed&) const = default;
};

// The IMAP framer fed in pieces of `step` bytes (0: all at once), each reply
// checked against the limits and parsed.
inline std::pair<Framed, QString> frameImap(const QByteArray& data, qsizetype step) {
    mail::ImapLimits limits;
    limits.maxLine = 256;
    limits.maxMessage = 4096;
    limits.maxOtherLiteral = 64;
    limits.maxLiterals = 4;
    mail::ImapReplyFramer framer(limits);
    Framed out;
    qsizetype at = 0;
    if (step <= 0)
        step = std::max<qsizetype>(1, data.size());
    for (;;) {
        mail::ImapReply r;
        const auto s = framer.next(r);
        if (s == mail::ImapReplyFramer::Step::Reply) {
            if (r.pieces.size() != r.literals.size() + 1)
                return {out, bad("pieces and literals do not pair")};
            if (qsizetype(r.literals.size()) > limits.maxLiterals)
                return {out, bad("more literals than the limit")};
            QByteArray text;
            for (size_t i = 0; i < r.pieces.size(); ++i) {
                if (r.pieces[i].size() > limits.maxLine || r.pieces[i].contains('\n'))
                    return {out, bad("a line over the limit or with a line end")};
                text += r.pieces[i] + '|';
                if (i < r.literals.size()) {
                    if (r.literals[i].size() > limits.maxMessage)
                        return {out, bad("a literal over the limit")};
                    text += '{' + r.literals[i] + '}';
                }
            }
            const auto parsed = mail::parseImapReply(r);
            if (parsed && parsed->fetch) {
                if (parsed->fetch->uid && (*parsed->fetch->uid < 1 || *parsed->fetch->uid > 0xffffffffLL))
                    return {out, bad("a UID out of range")};
                if (parsed->fetch->body && parsed->fetch->body->size() > limits.maxMessage)
                    return {out, bad("a body over the limit")};
            }
            out.replies.append(text);
            continue;
        }
        if (s == mail::ImapReplyFramer::Step::Error) {
            out.failed = true;
            return {out, {}};
        }
        if (at >= data.size())
            return {out, {}};
        const qsizetype n = std::min(step, data.size() - at);
        framer.feed(data.constData() + at, n);
        at += n;
    }
}

// The POP3 framer: status lines, each +OK followed by a multi-line body.
inline std::pair<Framed, QString> framePop3(const QByteArray& data, qsizetype step) {
    constexpr qint64 kLimit = 4096;
    mail::Pop3ReplyFramer framer(256);
    Framed out;
    qsizetype at = 0;
    if (step <= 0)
        step = std::max<qsizetype>(1, data.size());
    bool inBody = false;
    for (;;) {
        QByteArray got;
        const auto s = inBody ? framer.body(got, kLimit) : framer.line(got);
        if (s == mail::Pop3ReplyFramer::Step::Done) {
            // After dot-unstuffing a body may well hold a line of one "." (sent
            // as ".."), so only its size can be checked here.
            if (inBody && got.size() > kLimit)
                return {out, bad("a body over the limit")};
            if (!inBody && !got.startsWith("+OK") && !got.startsWith("-ERR"))
                return {out, bad("a status line that is neither +OK nor -ERR")};
            inBody = !inBody && got.startsWith("+OK");
            out.replies.append(got);
            continue;
        }
        if (s == mail::Pop3ReplyFramer::Step::Error) {
            out.failed = true;
            return {out, {}};
        }
        if (at >= data.size())
            return {out, {}};
        const qsizetype n = std::min(step, data.size() - at);
        framer.feed(data.constData() + at, n);
        at += n;
    }
}

// Server replies: framed within the limits, parsed without a crash, and
// framed the same whether the bytes arrive at once or in pieces (the first
// byte chooses the piece size).
inline QString serverReplies(const QByteArray& data) {
    const qsizetype step = data.isEmpty() ? 1 : 1 + (static_cast<unsigned char>(data[0]) % 16);
    const QByteArray rest = data.mid(1);
    const auto [whole, wholeComplaint] = frameImap(rest, 0);
    if (!wholeComplaint.isEmpty())
        return wholeComplaint;
    const auto [pieces, piecesComplaint] = frameImap(rest, step);
    if (!piecesComplaint.isEmpty())
        return piecesComplaint;
    if (!(whole == pieces))
        return bad("IMAP framing depends on how the bytes arrive");
    const auto [popWhole, popComplaint] = framePop3(rest, 0);
    if (!popComplaint.isEmpty())
        return popComplaint;
    const auto [popPieces, popPiecesComplaint] = framePop3(rest, step);
    if (!popPiecesComplaint.isEmpty())
        return popPiecesComplaint;
    if (!(popWhole == popPieces))
        return bad("POP3 framing depends on how the bytes arrive");
    return {};
}

} // namespace pelnar::fuzz
