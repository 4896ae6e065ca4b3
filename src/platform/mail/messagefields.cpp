#include "platform/mail/messagefields.h"

#include "platform/datetimetext.h"
#include "platform/mail/deliveryreport.h"
#include "platform/mail/gmime.h"
#include "platform/mail/headerbounds.h"
#include "platform/textfile.h"

#include <QRegularExpression>

namespace pelnar::mail {

namespace {

QString fromUtf8(const char* s) {
    return s ? QString::fromUtf8(s) : QString();
}

std::optional<QDateTime> toQDateTime(GDateTime* dt) {
    if (!dt)
        return std::nullopt;
    const qint64 secs = g_date_time_to_unix(dt);
    const int offset = int(g_date_time_get_utc_offset(dt) / G_TIME_SPAN_SECOND);
    return QDateTime::fromSecsSinceEpoch(secs, Qt::OffsetFromUTC, offset);
}

// The parser options: lenient RFC 2047, and undeclared 8-bit header text read as
// UTF-8, else Windows-1252 (what mail clients on the other platform send).
GMimeParserOptions* parserOptions() {
    static GMimeParserOptions* options = [] {
        GMimeParserOptions* o = g_mime_parser_options_new();
        static const char* charsets[] = {"UTF-8", "windows-1252", nullptr};
        g_mime_parser_options_set_fallback_charsets(o, charsets);
        g_mime_parser_options_set_rfc2047_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_address_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
        return o;
    }();
    return options;
}

InternetAddressMailbox* firstMailbox(InternetAddressList* list) {
    if (!list)
        return nullptr;
    const int n = internet_address_list_length(list);
    for (int i = 0; i < n; ++i) {
        InternetAddress* a = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_MAILBOX(a))
            return INTERNET_ADDRESS_MAILBOX(a);
        if (INTERNET_ADDRESS_IS_GROUP(a))
            if (InternetAddressMailbox* m =
                    firstMailbox(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a))))
                return m;
    }
    return nullptr;
}

void readOriginator(GMimeMessage* msg, MessageFields& f) {
    InternetAddressMailbox* mb = firstMailbox(g_mime_message_get_from(msg));
    if (!mb)
        mb = firstMailbox(g_mime_message_get_sender(msg));
    if (!mb)
        return;
    f.originatorAddress = fromUtf8(internet_address_mailbox_get_idn_addr(mb));
    if (f.originatorAddress.isEmpty())
        f.originatorAddress = fromUtf8(internet_address_mailbox_get_addr(mb));
    f.originatorName = fromUtf8(internet_address_get_name(INTERNET_ADDRESS(mb))).trimmed();
    if (f.originatorName.isEmpty())
        f.originatorName = f.originatorAddress;
}

// The newest Received header is the topmost one (each relay prepends its own,
// RFC 5321 section 4.4); its date follows the last ';'.
std::optional<QDateTime> newestReceived(GMimeMessage* msg) {
    GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(msg));
    const int n = headers ? g_mime_header_list_get_count(headers) : 0;
    for (int i = 0; i < n; ++i) {
        GMimeHeader* h = g_mime_header_list_get_header_at(headers, i);
        if (g_ascii_strcasecmp(g_mime_header_get_name(h), "Received") != 0)
            continue;
        const QByteArray value(g_mime_header_get_raw_value(h));
        const qsizetype semi = value.lastIndexOf(';');
        if (semi < 0)
            continue;
        if (auto when = parseMessageDate(value.mid(semi + 1).simplified()))
            return when;
    }
    return std::nullopt;
}

bool isUtf8Name(const char* charset) {
    return !charset || !*charset || g_ascii_strcasecmp(charset, "utf-8") == 0 ||
           g_ascii_strcasecmp(charset, "utf8") == 0 || g_ascii_strcasecmp(charset, "us-ascii") == 0 ||
           g_ascii_strcasecmp(charset, "ascii") == 0;
}

// The part's text in UTF-8: the declared charset through iconv; no charset, or
// one iconv does not know, read as UTF-8 with the Windows-1252 fallback.
QString partText(GMimePart* part) {
    const QByteArray bytes = gm::partBytes(part);
    const char* charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
    if (!isUtf8Name(charset)) {
        iconv_t cd = g_mime_iconv_open("UTF-8", charset);
        if (cd != (iconv_t)-1) {
            char* converted = g_mime_iconv_strndup(cd, bytes.constData(), size_t(bytes.size()));
            g_mime_iconv_close(cd);
            if (converted) {
                QString text = QString::fromUtf8(converted);
                g_free(converted);
                return text;
            }
        }
    }
    return textfile::decode(bytes);
}

struct BodySearch {
    GMimePart* plain = nullptr;
    GMimePart* html = nullptr;
};

void visitPart(GMimeObject*, GMimeObject* part, gpointer data) {
    auto* search = static_cast<BodySearch*>(data);
    if (!GMIME_IS_PART(part))
        return;
    GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(part);
    if (disposition && g_mime_content_disposition_is_attachment(disposition))
        return;
    GMimeContentType* type = g_mime_object_get_content_type(part);
    if (!search->plain && g_mime_content_type_is_type(type, "text", "plain"))
        search->plain = GMIME_PART(part);
    else if (!search->html && g_mime_content_type_is_type(type, "text", "html"))
        search->html = GMIME_PART(part);
}

QString noteText(GMimeMessage* msg) {
    GMimeObject* body = g_mime_message_get_mime_part(msg);
    if (!body)
        return {};
    BodySearch search;
    if (GMIME_IS_MULTIPART(body))
        g_mime_multipart_foreach(GMIME_MULTIPART(body), visitPart, &search);
    else
        visitPart(nullptr, body, &search);
    if (search.plain)
        return toCrlf(partText(search.plain));
    if (search.html)
        return toCrlf(htmlToText(partText(search.html)));
    return {};
}

} // namespace

MessageFields readMessageFields(const QByteArray& raw, const std::optional<QDateTime>& received) {
    gm::ensureInitialised();
    MessageFields f;
    // Shared with raw unless some address header had to be bounded.
    const QByteArray bounded = boundedAddressHeaders(raw);
    gm::Ref<GMimeStream> stream = gm::Ref<GMimeStream>::adopt(
        g_mime_stream_mem_new_with_buffer(bounded.constData(), size_t(bounded.size())));
    gm::Ref<GMimeParser> parser = gm::Ref<GMimeParser>::adopt(g_mime_parser_new_with_stream(stream.get()));
    gm::Ref<GMimeMessage> msg =
        gm::Ref<GMimeMessage>::adopt(g_mime_parser_construct_message(parser.get(), parserOptions()));
    std::optional<QDateTime> when = received;
    if (msg) {
        readOriginator(msg.get(), f);
        f.subject = fromUtf8(g_mime_message_get_subject(msg.get())).trimmed();
        if (!when)
            when = newestReceived(msg.get());
        if (!when)
            when = toQDateTime(g_mime_message_get_date(msg.get()));
        f.noteText = noteText(msg.get());
        f.noteUtf8 = f.noteText.toUtf8();
        f.bounce = bounce::encode(readBounce(msg.get(), f.noteText));
    }
    if (when && when->isValid())
        f.dateReceived = datetimetext::format(when->toLocalTime());
    return f;
}

std::optional<QDateTime> parseMessageDate(const QByteArray& text) {
    gm::ensureInitialised();
    GDateTime* dt = g_mime_utils_header_decode_date(text.constData());
    if (!dt)
        return std::nullopt;
    auto out = toQDateTime(dt);
    g_date_time_unref(dt);
    return out;
}

int monthOfAbbreviation(const QString& name) {
    static const QStringList months = {QStringLiteral("jan"), QStringLiteral("feb"), QStringLiteral("mar"),
                                       QStringLiteral("apr"), QStringLiteral("may"), QStringLiteral("jun"),
                                       QStringLiteral("jul"), QStringLiteral("aug"), QStringLiteral("sep"),
                                       QStringLiteral("oct"), QStringLiteral("nov"), QStringLiteral("dec")};
    return int(months.indexOf(name.toLower())) + 1;
}

std::optional<QDateTime> parseInternalDate(const QByteArray& text) {
    // date-time = DQUOTE date-day-fixed "-" date-month "-" date-year SP time SP zone DQUOTE (RFC 3501)
    static const QRegularExpression re(QStringLiteral(
        "^\\s*(\\d{1,2})-([A-Za-z]{3})-(\\d{4}) (\\d{2}):(\\d{2}):(\\d{2}) ([+-])(\\d{2})(\\d{2})\\s*$"));
    const auto m = re.match(QString::fromLatin1(text).remove(u'"'));
    if (!m.hasMatch())
        return std::nullopt;
    const int month = monthOfAbbreviation(m.captured(2));
    const QDate date(m.captured(3).toInt(), month, m.captured(1).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (month == 0 || !date.isValid() || !time.isValid())
        return std::nullopt;
    int offset = m.captured(8).toInt() * 3600 + m.captured(9).toInt() * 60;
    if (m.captured(7) == u"-")
        offset = -offset;
    return QDateTime(date, time, Qt::OffsetFromUTC, offset);
}

namespace {

// Each pass below does what one regular expression did, in one walk over the
// text: the expressions' lazy ".*?" and "[^>]*" searched to the end again from
// every unclosed "<script", "<!--" or "<", so hostile mark-up cost the square
// of its length.

bool isWordChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

bool isRegexSpace(QChar c) {
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '\f' || u == '\v';
}

// The name at pos (letters without regard to case) followed by a word boundary.
bool nameAt(QStringView t, qsizetype pos, QLatin1StringView name) {
    if (pos + name.size() > t.size() || t.mid(pos, name.size()).compare(name, Qt::CaseInsensitive) != 0)
        return false;
    return pos + name.size() == t.size() || !isWordChar(t[pos + name.size()]);
}

// The next '>' at or after pos, remembered so that the walk never reads a
// stretch twice; -1 when none.
class NextClose {
  public:
    explicit NextClose(QStringView t) : t_(t) {}
    qsizetype from(qsizetype pos) {
        if (found_ < pos && found_ != -1)
            found_ = t_.indexOf(u'>', pos);
        return found_;
    }

  private:
    QStringView t_;
    qsizetype found_ = -2; // below every position: not searched yet
};

// "<!--.*?-->" removed.
QString withoutComments(QStringView t) {
    QString out;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype open = t.indexOf(u"<!--", pos);
        const qsizetype close = open < 0 ? -1 : t.indexOf(u"-->", open + 4);
        if (close < 0)
            break;
        out += t.mid(pos, open - pos);
        pos = close + 3;
    }
    out += t.mid(pos);
    return out;
}

// "<(script|style|head)\\b[^>]*>.*?</\\1\\s*>" (case ignored) removed.
QString withoutHiddenElements(QStringView t) {
    static const QLatin1StringView names[] = {QLatin1StringView("script"), QLatin1StringView("style"),
                                              QLatin1StringView("head")};
    // Per name, the first closing tag at or after `searched`; -1 when there is none.
    struct Closer {
        qsizetype searched = -1, at = -1, end = -1;
    } closers[3];
    auto closerFrom = [&](int n, qsizetype pos) -> Closer& {
        Closer& c = closers[n];
        if (c.searched >= 0 && pos >= c.searched && (c.at < 0 || c.at >= pos))
            return c;
        c.searched = pos;
        for (qsizetype at = t.indexOf(u"</", pos); at >= 0; at = t.indexOf(u"</", at + 2)) {
            if (t.mid(at + 2, names[n].size()).compare(names[n], Qt::CaseInsensitive) != 0)
                continue;
            qsizetype e = at + 2 + names[n].size();
            while (e < t.size() && isRegexSpace(t[e]))
                ++e;
            if (e < t.size() && t[e] == u'>') {
                c.at = at;
                c.end = e + 1;
                return c;
            }
        }
        c.at = c.end = -1;
        return c;
    };
    NextClose nextClose(t);
    QString out;
    qsizetype copied = 0;
    for (qsizetype pos = t.indexOf(u'<'); pos >= 0; pos = t.indexOf(u'<', pos + 1)) {
        for (int n = 0; n < 3; ++n) {
            if (!nameAt(t, pos + 1, names[n]))
                continue;
            const qsizetype openEnd = nextClose.from(pos + 1 + names[n].size());
            if (openEnd < 0)
                break;
            const Closer& c = closerFrom(n, openEnd + 1);
            if (c.at < 0)
                break;
            out += t.mid(copied, pos - copied);
            copied = c.end;
            pos = c.end - 1;
            break;
        }
    }
    out += t.mid(copied);
    return out;
}

// "<(br|/p|/div|/tr|/li|/h[1-6]|/table|/blockquote)\\b[^>]*>" (case ignored) as a
// line break, then every other "<[^>]*>" removed.
QString tagsReplaced(QStringView t) {
    static const QLatin1StringView breaks[] = {
        QLatin1StringView("br"),         QLatin1StringView("/p"),  QLatin1StringView("/div"),
        QLatin1StringView("/tr"),        QLatin1StringView("/li"), QLatin1StringView("/h1"),
        QLatin1StringView("/h2"),        QLatin1StringView("/h3"), QLatin1StringView("/h4"),
        QLatin1StringView("/h5"),        QLatin1StringView("/h6"), QLatin1StringView("/table"),
        QLatin1StringView("/blockquote")};
    // Line breaks first, over the whole text, as the expressions ran.
    QString broken;
    {
        NextClose nextClose(t);
        qsizetype copied = 0;
        for (qsizetype pos = t.indexOf(u'<'); pos >= 0; pos = t.indexOf(u'<', pos + 1)) {
            for (QLatin1StringView name : breaks) {
                if (!nameAt(t, pos + 1, name))
                    continue;
                const qsizetype end = nextClose.from(pos + 1 + name.size());
                if (end < 0)
                    break;
                broken += t.mid(copied, pos - copied);
                broken += u'\n';
                copied = end + 1;
                pos = end;
                break;
            }
        }
        broken += t.mid(copied);
    }
    QString out;
    const QStringView b(broken);
    qsizetype copied = 0;
    for (qsizetype pos = b.indexOf(u'<'); pos >= 0; pos = b.indexOf(u'<', copied)) {
        const qsizetype end = b.indexOf(u'>', pos + 1);
        if (end < 0)
            break;
        out += b.mid(copied, pos - copied);
        copied = end + 1;
    }
    out += b.mid(copied);
    return out;
}

// Every run of HTML white space as one space.
QString spacesCollapsed(QStringView t) {
    QString out;
    out.reserve(t.size());
    bool inSpace = false;
    for (QChar c : t) {
        const bool space = c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
        if (!space)
            out += c;
        else if (!inSpace)
            out += u' ';
        inSpace = space;
    }
    return out;
}

} // namespace

QString htmlToText(const QString& html) {
    static const QRegularExpression entity(QStringLiteral("&(#[0-9]+|#[xX][0-9a-fA-F]+|[a-zA-Z]+);"));
    // HTML collapses white space; line breaks come only from the elements.
    const QString t = tagsReplaced(spacesCollapsed(withoutHiddenElements(withoutComments(html))));
    QString out;
    qsizetype pos = 0;
    for (auto it = entity.globalMatch(t); it.hasNext();) {
        const auto m = it.next();
        out += QStringView(t).mid(pos, m.capturedStart() - pos);
        const QString name = m.captured(1);
        QString replacement = m.captured(0);
        if (name.startsWith(u'#')) {
            bool ok = false;
            const uint code = (name.size() > 1 && (name[1] == u'x' || name[1] == u'X'))
                                  ? name.mid(2).toUInt(&ok, 16)
                                  : name.mid(1).toUInt(&ok, 10);
            // A reference to a surrogate stands for no character: HTML reads
            // it as U+FFFD (a lone surrogate would not survive the way into
            // the database).
            if (ok && code >= 0xD800 && code <= 0xDFFF)
                replacement = QString(QChar::ReplacementCharacter);
            else if (ok && code > 0 && code <= 0x10FFFF)
                replacement = QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
        } else {
            static const QHash<QString, QString> named = {
                {QStringLiteral("amp"), QStringLiteral("&")},
                {QStringLiteral("lt"), QStringLiteral("<")},
                {QStringLiteral("gt"), QStringLiteral(">")},
                {QStringLiteral("quot"), QStringLiteral("\"")},
                {QStringLiteral("apos"), QStringLiteral("'")},
                {QStringLiteral("nbsp"), QStringLiteral(" ")},
                {QStringLiteral("euro"), QString(QChar(0x20AC))},
                {QStringLiteral("copy"), QString(QChar(0xA9))},
            };
            replacement = named.value(name.toLower(), replacement);
        }
        out += replacement;
        pos = m.capturedEnd();
    }
    out += QStringView(t).mid(pos);
    // Trim the blanks each line got from the collapsed mark-up.
    QStringList lines = out.split(u'\n');
    for (QString& line : lines)
        line = line.trimmed();
    while (!lines.isEmpty() && lines.first().isEmpty())
        lines.removeFirst();
    return lines.join(u'\n');
}

// A text whose line ends are all CRLF already (most mail) is read once and
// kept as it is, without a copy; another is copied once from its first other
// line end on.
QString toCrlf(const QString& text) {
    const QChar* in = text.constData();
    const qsizetype n = text.size();
    qsizetype first = 0; // the first line end that is not CRLF
    while (first < n) {
        const QChar c = in[first];
        if (c == u'\n')
            break;
        if (c == u'\r') {
            if (first + 1 >= n || in[first + 1] != u'\n')
                break;
            ++first;
        }
        ++first;
    }
    if (first == n)
        return text;
    qsizetype lone = 0; // line ends from there on that are one character
    for (qsizetype i = first; i < n; ++i) {
        if (in[i] == u'\r' && i + 1 < n && in[i + 1] == u'\n')
            ++i;
        else
            lone += in[i] == u'\n' || in[i] == u'\r';
    }
    QString out(n + lone, Qt::Uninitialized);
    QChar* o = out.data();
    std::copy(in, in + first, o);
    o += first;
    for (qsizetype i = first; i < n; ++i) {
        const QChar c = in[i];
        if (c == u'\r' || c == u'\n') {
            *o++ = u'\r';
            *o++ = u'\n';
            if (c == u'\r' && i + 1 < n && in[i + 1] == u'\n')
                ++i; // CRLF stays one line end
        } else {
            *o++ = c;
        }
    }
    return out;
}

} // namespace pelnar::mail
