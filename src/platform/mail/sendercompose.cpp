// GMime (GLib) first: Qt's "signals" keyword would break the GLib headers.
// clang-format off
#include <gmime/gmime.h>
// clang-format on

#include "platform/mail/senderinternal.h"

#include <QFileInfo>
#include <QList>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QUrl>
#include <cstring>

namespace pelnar::mail::detail {

namespace {

// Owns one GObject reference (adopt: the caller's new object becomes ours).
template <class T> class Owned {
  public:
    static Owned adopt(T* p) { return Owned(p); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    Owned(Owned&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ~Owned() {
        if (p_)
            g_object_unref(p_);
    }
    T* get() const { return p_; }

  private:
    explicit Owned(T* p) : p_(p) {}
    T* p_;
};

// Line ends become LF here; the writer puts out CRLF for every line (RFC 5322).
QByteArray bodyText(const QString& text) {
    QString lf = text;
    lf.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lf.replace(u'\r', u'\n');
    return lf.toUtf8();
}

bool isSevenBitShort(const QByteArray& bytes) {
    qsizetype lineLength = 0;
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\0')
            return false;
        lineLength = c == '\n' ? 0 : lineLength + 1;
        if (lineLength > 998)
            return false;
    }
    return true;
}

GMimeObject* textPart(const QString& noteText) {
    const QByteArray body = bodyText(noteText);
    GMimeTextPart* part = g_mime_text_part_new_with_subtype("plain");
    g_mime_text_part_set_charset(part, "utf-8");
    g_mime_text_part_set_text(part, body.constData());
    // Quoted-printable keeps a mostly readable text and never stretches a line
    // past the limits of RFC 5322; 7bit where it is plain ASCII.
    g_mime_part_set_content_encoding(GMIME_PART(part), isSevenBitShort(body)
                                                           ? GMIME_CONTENT_ENCODING_7BIT
                                                           : GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
    return GMIME_OBJECT(part);
}

// RFC 2231 attribute-char: any printable ASCII but space, "*", "'", "%" and
// the tspecials of RFC 2045.
bool isAttributeChar(unsigned char c) {
    return c > 0x20 && c < 0x7F && !std::strchr("*'%()<>@,;:\\\"/[]?=", c);
}

// A parameter of the file's name. A name of attribute characters (and dots)
// is written as it is; any other is percent-encoded UTF-8 in RFC 2231
// continuations of at most about 60 characters, so no quote, line end or
// encoded word in a name can end the header, start another, or be read as
// anything but the name itself.
QByteArray nameParameter(const char* attribute, const QString& name) {
    const QByteArray utf8 = name.toUtf8();
    bool plain = !utf8.isEmpty() && utf8.size() <= 60;
    for (char c : utf8)
        plain = plain && isAttributeChar(static_cast<unsigned char>(c));
    if (plain)
        return QByteArray(";\r\n\t") + attribute + "=\"" + utf8 + '"';
    QList<QByteArray> pieces{QByteArray("utf-8''")};
    for (char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (pieces.last().size() >= 60)
            pieces.append(QByteArray());
        if (isAttributeChar(c))
            pieces.last() += char(c);
        else
            pieces.last() += '%' + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
    }
    QByteArray out;
    for (qsizetype i = 0; i < pieces.size(); ++i)
        out += QByteArray(";\r\n\t") + attribute + '*' + QByteArray::number(i) + "*=" + pieces[i];
    return out;
}

// The attachment's part with a stand-in for its content: one line of random
// bytes, which GMime encodes like any content. The message stream puts the
// file's own base64 where the stand-in's line is.
GMimeObject* attachmentPart(const QString& path, const QByteArray& standIn) {
    const QString mimeType = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).name();
    QByteArray type = mimeType.toLatin1();
    if (!type.contains('/'))
        type = "application/octet-stream";
    // The headers are written here and read by GMime, which keeps them as
    // they are: its own writer quotes a plain ASCII name but leaves line ends
    // in it.
    const QString name = QFileInfo(path).fileName();
    const QByteArray headers = "Content-Type: " + type + nameParameter("name", name) +
                               "\r\nContent-Disposition: attachment" + nameParameter("filename", name) +
                               "\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    auto headerStream = Owned<GMimeStream>::adopt(
        g_mime_stream_mem_new_with_buffer(headers.constData(), size_t(headers.size())));
    auto parser = Owned<GMimeParser>::adopt(g_mime_parser_new_with_stream(headerStream.get()));
    GMimeObject* object = g_mime_parser_construct_part(parser.get(), nullptr);
    GMimePart* part = GMIME_PART(object);
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(standIn.constData(), size_t(standIn.size()));
    GMimeDataWrapper* content = g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT);
    g_object_unref(stream);
    g_mime_part_set_content(part, content);
    g_object_unref(content);
    return object;
}

// 57 bytes: exactly one line of base64.
QByteArray randomStandIn() {
    QByteArray bytes(57, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return bytes;
}

// A display name for GMime: none rather than an empty one.
QByteArray nameOf(const MailAddress& address) {
    return address.name.toUtf8();
}
const char* nameOrNull(const QByteArray& name) {
    return name.isEmpty() ? nullptr : name.constData();
}

QByteArray domainOf(const MailAddress& address) {
    const qsizetype at = address.envelope.lastIndexOf('@');
    return at < 0 ? QByteArrayLiteral("localhost") : address.envelope.mid(at + 1);
}

} // namespace

// RFC 6068: the address and the subject are percent-encoded UTF-8, so nothing
// in the heading can close the angle brackets or start a header of its own.
QByteArray listUnsubscribeValue(const QByteArray& fromAscii, const QString& heading) {
    QByteArray url = "<mailto:" + QUrl::toPercentEncoding(QString::fromLatin1(fromAscii), "@");
    if (!heading.isEmpty())
        url += "?subject=" + QUrl::toPercentEncoding(heading);
    return url + '>';
}

Result<MessageStream> compose(const Profile& profile, const MailAddress& from,
                              const CheckedMessage& message) {
    initGMime();
    auto msg = Owned<GMimeMessage>::adopt(g_mime_message_new(TRUE));
    const QByteArray fromName = nameOf(from);
    g_mime_message_add_mailbox(msg.get(), GMIME_ADDRESS_TYPE_FROM, nameOrNull(fromName),
                               from.envelope.constData());
    // Only the first recipient is named in the message; the others travel in
    // the envelope alone, so no Bcc header is written.
    const MailAddress& to = message.recipients.front();
    const QByteArray toName = nameOf(to);
    g_mime_message_add_mailbox(msg.get(), GMIME_ADDRESS_TYPE_TO, nameOrNull(toName), to.envelope.constData());
    g_mime_message_set_subject(msg.get(), message.subject.toUtf8().constData(), "utf-8");
    GDateTime* now = g_date_time_new_now_local();
    g_mime_message_set_date(msg.get(), now);
    g_date_time_unref(now);
    char* id = g_mime_utils_generate_message_id(domainOf(from).constData());
    g_mime_message_set_message_id(msg.get(), id);
    g_free(id);
    // RFC 2369: a recipient's "unsubscribe" writes to the sender with the
    // heading that the subject filter removes senders by.
    if (profile.listUnsubscribe)
        g_mime_object_set_header(GMIME_OBJECT(msg.get()), "List-Unsubscribe",
                                 listUnsubscribeValue(from.envelope, message.unsubscribeHeading).constData(),
                                 nullptr);

    GMimeObject* text = textPart(message.noteText);
    const QByteArray standIn = randomStandIn();
    if (message.attachmentPath.isEmpty()) {
        g_mime_message_set_mime_part(msg.get(), text);
        g_object_unref(text);
    } else {
        GMimeMultipart* mixed = g_mime_multipart_new_with_subtype("mixed");
        g_mime_multipart_add(mixed, text);
        g_object_unref(text);
        GMimeObject* attachment = attachmentPart(message.attachmentPath, standIn);
        g_mime_multipart_add(mixed, attachment);
        g_object_unref(attachment);
        g_mime_message_set_mime_part(msg.get(), GMIME_OBJECT(mixed));
        g_object_unref(mixed);
    }

    GMimeFormatOptions* options = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    auto stream = Owned<GMimeStream>::adopt(g_mime_stream_mem_new());
    const ssize_t written = g_mime_object_write_to_stream(GMIME_OBJECT(msg.get()), options, stream.get());
    g_mime_format_options_free(options);
    if (written < 0)
        return fail(QStringLiteral("compose"), QStringLiteral("the message could not be written"),
                    QStringLiteral("The message could not be composed. Nothing was sent."));
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.get()));
    QByteArray whole(reinterpret_cast<const char*>(bytes->data), qsizetype(bytes->len));
    if (message.attachmentPath.isEmpty())
        return MessageStream(std::move(whole));
    // The stand-in is the last base64 line: only the closing boundary follows.
    const QByteArray line = standIn.toBase64() + "\r\n";
    const qsizetype at = whole.lastIndexOf(line);
    if (at < 0)
        return fail(QStringLiteral("compose"), QStringLiteral("the attachment's place was not found"),
                    QStringLiteral("The message could not be composed. Nothing was sent."));
    return MessageStream(whole.left(at), message.attachment, message.attachmentPath, message.attachmentBytes,
                         whole.mid(at + line.size()));
}

} // namespace pelnar::mail::detail
