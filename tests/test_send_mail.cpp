// GMime (GLib) first: Qt's "signals" keyword would break the GLib headers.
// clang-format off
#include <gmime/gmime.h>
// clang-format on

#include "platform/mail/MailSystem.h"
#include "platform/mail/sender.h"
#include "platform/mail/senderinternal.h"
#include "support/SmtpServer.h"
#include "support/files.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace pelnar;
using namespace pelnar::test;
using namespace pelnar::mail;
using test::SmtpServer;

namespace {

const QString kUser = QStringLiteral("sender");
const QString kPassword = QStringLiteral("s3cret pass");

Profile profileFor(const SmtpServer& server, const QString& url) {
    Profile p;
    p.name = QStringLiteral("work");
    p.outgoing = url;
    p.user = kUser;
    p.from = QStringLiteral("Sender Name <sender@example.org>");
    p.caFile = server.certificate();
    return p;
}

OutgoingMessage messageTo(const QStringList& addresses) {
    OutgoingMessage m;
    for (qsizetype i = 0; i < addresses.size(); ++i)
        m.recipients.append({i == 0 ? RecipientType::To : RecipientType::Bcc, addresses[i]});
    m.subject = QStringLiteral("Hello");
    m.noteText = QStringLiteral("Line one\r\nLine two");
    return m;
}

SmtpServer::Options withLogin() {
    SmtpServer::Options o;
    o.user = kUser;
    o.password = kPassword;
    return o;
}

// The parsed message, for checks of headers and parts.
struct Parsed {
    GMimeMessage* message = nullptr;
    explicit Parsed(const QByteArray& data) {
        GMimeStream* stream = g_mime_stream_mem_new_with_buffer(data.constData(), size_t(data.size()));
        GMimeParser* parser = g_mime_parser_new_with_stream(stream);
        message = g_mime_parser_construct_message(parser, nullptr);
        g_object_unref(parser);
        g_object_unref(stream);
    }
    ~Parsed() {
        if (message)
            g_object_unref(message);
    }
    QString header(const char* name) const {
        const char* v = g_mime_object_get_header(GMIME_OBJECT(message), name);
        return v ? QString::fromUtf8(v) : QString();
    }
    QString subject() const { return QString::fromUtf8(g_mime_message_get_subject(message)); }
    // The decoded content of the part with this file name (or the first text/plain part).
    QByteArray partContent(const QString& fileName) const {
        QByteArray found;
        GMimePartIter* iter = g_mime_part_iter_new(GMIME_OBJECT(message));
        do {
            GMimeObject* o = g_mime_part_iter_get_current(iter);
            if (!o || !GMIME_IS_PART(o))
                continue;
            const char* name = g_mime_part_get_filename(GMIME_PART(o));
            const bool wanted =
                fileName.isEmpty()
                    ? g_mime_content_type_is_type(g_mime_object_get_content_type(o), "text", "plain")
                    : (name && QString::fromUtf8(name) == fileName);
            if (!wanted)
                continue;
            GMimeStream* out = g_mime_stream_mem_new();
            g_mime_data_wrapper_write_to_stream(g_mime_part_get_content(GMIME_PART(o)), out);
            GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
            found = QByteArray(reinterpret_cast<const char*>(bytes->data), qsizetype(bytes->len));
            g_object_unref(out);
            break;
        } while (g_mime_part_iter_next(iter));
        g_mime_part_iter_free(iter);
        return found;
    }
};

// What GMime writes for the message when it encodes the attachment itself
// from the raw bytes in one go: the sent message with the part's content put
// back as raw bytes and the whole written again (CRLF line ends).
QByteArray writtenByGMimeInOneGo(const QByteArray& sent, const QString& fileName, const QByteArray& raw) {
    Parsed p(sent);
    if (!p.message)
        return {};
    GMimePartIter* iter = g_mime_part_iter_new(GMIME_OBJECT(p.message));
    do {
        GMimeObject* o = g_mime_part_iter_get_current(iter);
        const char* name = o && GMIME_IS_PART(o) ? g_mime_part_get_filename(GMIME_PART(o)) : nullptr;
        if (name && QString::fromUtf8(name) == fileName) {
            GMimeStream* content = g_mime_stream_mem_new_with_buffer(raw.constData(), size_t(raw.size()));
            GMimeDataWrapper* wrapper =
                g_mime_data_wrapper_new_with_stream(content, GMIME_CONTENT_ENCODING_DEFAULT);
            g_mime_part_set_content(GMIME_PART(o), wrapper);
            g_object_unref(wrapper);
            g_object_unref(content);
        }
    } while (g_mime_part_iter_next(iter));
    g_mime_part_iter_free(iter);
    GMimeFormatOptions* options = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    GMimeStream* out = g_mime_stream_mem_new();
    g_mime_object_write_to_stream(GMIME_OBJECT(p.message), options, out);
    g_mime_format_options_free(options);
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
    QByteArray whole(reinterpret_cast<const char*>(bytes->data), qsizetype(bytes->len));
    g_object_unref(out);
    return whole;
}

QByteArray randomBytes(qsizetype n) {
    QByteArray bytes(n, Qt::Uninitialized);
    QRandomGenerator rng{quint32(n)};
    for (char& c : bytes)
        c = char(rng.bounded(256));
    return bytes;
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return {};
    return path;
}

} // namespace

class SendMailTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { g_mime_init(); }
    void oneToAndTwoBccOverStartTls();
    void attachmentAndUtf8OverImplicitTls();
    void recipientsPassTrimmed();
    void refusalsSendNothing_data();
    void refusalsSendNothing();
    void limitedServerGetsEveryoneInFurtherTransactions();
    void permanentRefusalNamesWhoHasTheMessage();
    void desktopClientGetsTheWholeMessage();
    void desktopClientMissing_data();
    void desktopClientMissing();
    void unsubscribeHeader_data();
    void unsubscribeHeader();
    void sizeRefusalIsNamedAsOne();
    void streamedAttachmentIsWhatGMimeWrites_data();
    void streamedAttachmentIsWhatGMimeWrites();
    void furtherTransactionsSendTheSameAttachment();
    void attachmentChangedWhileSentIsRefused_data();
    void attachmentChangedWhileSentIsRefused();
    void sendmailProgramGetsTheStreamedMessage();
};

void SendMailTest::oneToAndTwoBccOverStartTls() {
    SmtpServer server(withLogin());
    QVERIFY2(server.start(), qPrintable(server.error()));
    const Status s =
        sendMessage(profileFor(server, server.smtpUrl()), Secret(kPassword),
                    messageTo({QStringLiteral("to@example.com"), QStringLiteral("bcc1@example.com"),
                               QStringLiteral("bcc2@example.net")}),
                    20);
    QVERIFY2(s, s ? "" : qPrintable(s.error().message()));
    const auto got = server.messages();
    QCOMPARE(got.size(), 1);
    QCOMPARE(got[0].mailFrom, QStringLiteral("sender@example.org"));
    QCOMPARE(got[0].rcptTos,
             QStringList({QStringLiteral("to@example.com"), QStringLiteral("bcc1@example.com"),
                          QStringLiteral("bcc2@example.net")}));
    Parsed p(got[0].data);
    QVERIFY(p.message);
    QCOMPARE(p.header("To"), QStringLiteral("to@example.com"));
    QCOMPARE(p.header("From"), QStringLiteral("Sender Name <sender@example.org>"));
    QVERIFY(p.header("Bcc").isEmpty());
    QVERIFY(!got[0].data.contains("bcc1"));
    QVERIFY(!got[0].data.contains("bcc2"));
    QCOMPARE(p.partContent({}).trimmed(), QByteArray("Line one\r\nLine two"));
}

void SendMailTest::attachmentAndUtf8OverImplicitTls() {
    SmtpServer server(withLogin());
    QVERIFY2(server.start(), qPrintable(server.error()));
    QTemporaryDir dir;
    QByteArray bytes;
    for (int i = 0; i < 70000; ++i)
        bytes.append(char((i * 7 + i / 256) & 0xFF));
    bytes.append("\r\n.\r\n\n.\n", 8); // a lone dot line and bare line ends, kept as they are
    const QString path = dir.path() + QStringLiteral("/Bericht März.bin");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    OutgoingMessage m = messageTo({QStringLiteral("to@example.com")});
    m.subject =
        QStringLiteral("Grüße – ☃ from Zürich, a long subject that needs folding across more than one line");
    m.noteText = QStringLiteral("Schöne Grüße\r\n.\r\nnächste Zeile ✓");
    m.attachmentPath = path;
    const Status s = sendMessage(profileFor(server, server.smtpsUrl()), Secret(kPassword), m, 20);
    QVERIFY2(s, s ? "" : qPrintable(s.error().message()));
    const auto got = server.messages();
    QCOMPARE(got.size(), 1);
    for (char c : got[0].data)
        QVERIFY(static_cast<unsigned char>(c) < 0x80); // nothing 8-bit on the wire
    Parsed p(got[0].data);
    QVERIFY(p.message);
    QCOMPARE(p.subject(), m.subject);
    QCOMPARE(QString::fromUtf8(p.partContent({})), m.noteText);
    QCOMPARE(p.partContent(QStringLiteral("Bericht März.bin")), bytes);
    QCOMPARE(got[0].data, writtenByGMimeInOneGo(got[0].data, QStringLiteral("Bericht März.bin"), bytes));
}

void SendMailTest::recipientsPassTrimmed() {
    SmtpServer server(withLogin());
    QVERIFY2(server.start(), qPrintable(server.error()));
    const Status s = sendMessage(profileFor(server, server.smtpUrl()), Secret(kPassword),
                                 messageTo({QStringLiteral("a@example.com"), QStringLiteral(" b@example.com"),
                                            QStringLiteral("\tc@example.com \r\n")}),
                                 20);
    QVERIFY2(s, s ? "" : qPrintable(s.error().message()));
    const auto got = server.messages();
    QCOMPARE(got.size(), 1);
    QCOMPARE(got[0].rcptTos, QStringList({QStringLiteral("a@example.com"), QStringLiteral("b@example.com"),
                                          QStringLiteral("c@example.com")}));
}

void SendMailTest::refusalsSendNothing_data() {
    QTest::addColumn<QStringList>("recipients");
    QTest::addColumn<QString>("attachment"); // "missing", "folder", "huge" or empty
    QTest::addColumn<QString>("password");
    QTest::addColumn<QStringList>("refuse");
    QTest::addColumn<bool>("noStartTls");
    QTest::addColumn<QString>("expected");
    const QString a = QStringLiteral("a@example.com"), b = QStringLiteral("b@example.com");
    QTest::newRow("empty piece") << QStringList{a, QString(), b} << QString() << kPassword << QStringList()
                                 << false << QStringLiteral("Recipient 2 of 3: An empty recipient");
    QTest::newRow("blank piece") << QStringList{a, QStringLiteral(" ")} << QString() << kPassword
                                 << QStringList() << false
                                 << QStringLiteral("Recipient 2 of 2: An empty recipient");
    QTest::newRow("plain word") << QStringList{a, QStringLiteral(" friends")} << QString() << kPassword
                                << QStringList() << false << QStringLiteral("Recipient 2 of 2: \"friends\"");
    QTest::newRow("two lines in one piece")
        << QStringList{QStringLiteral("a@example.com\r\nb@example.com")} << QString() << kPassword
        << QStringList() << false << QStringLiteral("line break");
    QTest::newRow("no domain") << QStringList{QStringLiteral("a@")} << QString() << kPassword << QStringList()
                               << false << QStringLiteral("\"a@\" is not a usable");
    QTest::newRow("missing attachment")
        << QStringList{a} << QStringLiteral("missing") << kPassword << QStringList() << false
        << QStringLiteral("/nothing-here.pdf cannot be read");
    QTest::newRow("folder as attachment") << QStringList{a} << QStringLiteral("folder") << kPassword
                                          << QStringList() << false << QStringLiteral("it is a folder");
    QTest::newRow("attachment over the fixed limit")
        << QStringList{a} << QStringLiteral("huge") << kPassword << QStringList() << false
        << QStringLiteral("huge.bin is larger than 1024 MB, the most Pelnar sends");
    QTest::newRow("wrong password") << QStringList{a} << QString() << QStringLiteral("wrong") << QStringList()
                                    << false
                                    << QStringLiteral(
                                           "refused the login of user \"sender\" of the account \"work\" "
                                           "(wrong user name or password): 535");
    QTest::newRow("refused recipient") << QStringList{a, b} << QString() << kPassword << QStringList{b}
                                       << false << QStringLiteral("refused the recipient b@example.com: 550");
    QTest::newRow("no STARTTLS") << QStringList{a} << QString() << kPassword << QStringList() << true
                                 << QStringLiteral("does not offer an encrypted connection");
}

void SendMailTest::refusalsSendNothing() {
    QFETCH(QStringList, recipients);
    QFETCH(QString, attachment);
    QFETCH(QString, password);
    QFETCH(QStringList, refuse);
    QFETCH(bool, noStartTls);
    QFETCH(QString, expected);
    SmtpServer::Options options = withLogin();
    options.refuse = refuse;
    options.noStartTls = noStartTls;
    if (noStartTls)
        options.user.clear(); // a server without TLS takes no login either
    SmtpServer server(options);
    QVERIFY2(server.start(), qPrintable(server.error()));
    QTemporaryDir dir;
    OutgoingMessage m = messageTo(recipients);
    if (attachment == QStringLiteral("missing"))
        m.attachmentPath = dir.path() + QStringLiteral("/nothing-here.pdf");
    else if (attachment == QStringLiteral("folder"))
        m.attachmentPath = dir.path();
    else if (attachment == QStringLiteral("huge")) {
        // Sparse: no byte of it is ever written or read.
        QFile huge(dir.filePath(QStringLiteral("huge.bin")));
        QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(maxAttachmentBytes + 1));
        m.attachmentPath = huge.fileName();
    }
    const Status s = sendMessage(profileFor(server, server.smtpUrl()), Secret(password), m, 20);
    QVERIFY(!s);
    const QString text = s.error().message();
    QVERIFY2(text.contains(expected), qPrintable(text));
    QVERIFY2(text.endsWith(QStringLiteral("Nothing was sent.")), qPrintable(text));
    QVERIFY(!text.contains(kPassword));
    QCOMPARE(server.messages().size(), 0);
}

void SendMailTest::limitedServerGetsEveryoneInFurtherTransactions() {
    SmtpServer::Options options = withLogin();
    options.maxRecipients = 100;
    SmtpServer server(options);
    QVERIFY2(server.start(), qPrintable(server.error()));
    QStringList all;
    for (int i = 0; i < 250; ++i)
        all << QStringLiteral("person%1@example.com").arg(i);
    const Status s = sendMessage(profileFor(server, server.smtpUrl()), Secret(kPassword), messageTo(all), 20);
    QVERIFY2(s, s ? "" : qPrintable(s.error().message()));
    QStringList reached;
    for (const auto& m : server.messages()) {
        QVERIFY(m.rcptTos.size() <= 100);
        QVERIFY(Parsed(m.data).header("To") == all.first());
        reached << m.rcptTos;
    }
    QCOMPARE(reached, all); // each once, in order
}

void SendMailTest::permanentRefusalNamesWhoHasTheMessage() {
    SmtpServer::Options options = withLogin();
    options.maxRecipients = 2;
    options.refuse = {QStringLiteral("d@example.com")};
    SmtpServer server(options);
    QVERIFY2(server.start(), qPrintable(server.error()));
    const Status s = sendMessage(profileFor(server, server.smtpUrl()), Secret(kPassword),
                                 messageTo({QStringLiteral("a@example.com"), QStringLiteral("b@example.com"),
                                            QStringLiteral("c@example.com"), QStringLiteral("d@example.com"),
                                            QStringLiteral("e@example.com")}),
                                 20);
    QVERIFY(!s);
    QVERIFY2(s.error().message().contains(QStringLiteral("refused the recipient d@example.com: 550")),
             qPrintable(s.error().message()));
    QVERIFY2(s.error().message().endsWith(QStringLiteral(
                 "The message was already sent to these 2 recipients: a@example.com, b@example.com.")),
             qPrintable(s.error().message()));
    const auto got = server.messages();
    QCOMPARE(got.size(), 1);
    QCOMPARE(got[0].rcptTos, QStringList({QStringLiteral("a@example.com"), QStringLiteral("b@example.com")}));
}

namespace {
// A stand-in for xdg-email that writes its arguments, NUL-separated, to args.bin.
} // namespace

void SendMailTest::desktopClientGetsTheWholeMessage() {
    QTemporaryDir dir;
    const QString attachment = dir.path() + QStringLiteral("/plan.txt");
    QFile f(attachment);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("plan");
    f.close();
    OutgoingMessage m = messageTo({QStringLiteral("-to@example.com"), QStringLiteral(" b@example.com"),
                                   QStringLiteral("c@example.com\r\n")});
    m.subject = QStringLiteral("Grüße; --bcc x@y.z");
    m.noteText = QStringLiteral("Hi\nthere");
    m.attachmentPath = attachment;
    const Status s = handToDesktopClient(fakeMailClient(dir), m, 20);
    QVERIFY2(s, s ? "" : qPrintable(s.error().message()));
    QCOMPARE(recordedArgs(dir),
             QStringList({QStringLiteral("--utf8"), QStringLiteral("--bcc"), QStringLiteral("b@example.com"),
                          QStringLiteral("--bcc"), QStringLiteral("c@example.com"),
                          QStringLiteral("--subject"), m.subject, QStringLiteral("--body"), m.noteText,
                          QStringLiteral("--attach"), attachment, QStringLiteral("mailto:-to@example.com")}));
}

void SendMailTest::desktopClientMissing_data() {
    QTest::addColumn<QString>("program"); // empty: the fake client ending with code 3
    QTest::addColumn<QString>("expected");
    QTest::newRow("not installed") << QStringLiteral("/nonexistent/xdg-email")
                                   << QStringLiteral("No desktop mail client could be started");
    QTest::newRow("no client set up") << QString() << QStringLiteral("No desktop mail client is set up");
}

void SendMailTest::desktopClientMissing() {
    QFETCH(QString, program);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const Status s = handToDesktopClient(program.isEmpty() ? fakeMailClient(dir, 3) : program,
                                         messageTo({QStringLiteral("a@example.com")}), 20);
    QVERIFY(!s);
    QVERIFY2(s.error().message().contains(expected), qPrintable(s.error().message()));
    QVERIFY(s.error().message().endsWith(QStringLiteral("Nothing was sent.")));
}

// A recipient's unsubscribe is a message to the sender with the heading that
// the subject filter removes; the mailto URL carries both, encoded as RFC 6068
// asks, and the account can leave the header out.
void SendMailTest::unsubscribeHeader_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("expected"); // empty: no header
    const QString from = QStringLiteral("Sender Name <sender@example.org>");
    QTest::newRow("plain heading") << from << QStringLiteral("REMOVE") << true
                                   << QStringLiteral("<mailto:sender@example.org?subject=REMOVE>");
    QTest::newRow("spaces and signs") << from << QStringLiteral("Take me off & out? 100%") << true
                                      << QStringLiteral("<mailto:sender@example.org?subject="
                                                        "Take%20me%20off%20%26%20out%3F%20100%25>");
    QTest::newRow("non-ASCII as UTF-8") << from << QStringLiteral("Abmelden für immer") << true
                                        << QStringLiteral("<mailto:sender@example.org?subject="
                                                          "Abmelden%20f%C3%BCr%20immer>");
    QTest::newRow("angle brackets and line ends cannot break out")
        << from << QStringLiteral("a>b\r\nBcc: x@y") << true
        << QStringLiteral("<mailto:sender@example.org?subject=a%3Eb%0D%0ABcc%3A%20x%40y>");
    QTest::newRow("no heading set: the address alone")
        << from << QString() << true << QStringLiteral("<mailto:sender@example.org>");
    QTest::newRow("international domain in its ASCII form")
        << QStringLiteral("info@bücher.example") << QStringLiteral("STOP") << true
        << QStringLiteral("<mailto:info@xn--bcher-kva.example?subject=STOP>");
    QTest::newRow("account turns it off") << from << QStringLiteral("REMOVE") << false << QString();
}

void SendMailTest::unsubscribeHeader() {
    QFETCH(QString, from);
    QFETCH(QString, heading);
    QFETCH(bool, enabled);
    QFETCH(QString, expected);
    Profile profile;
    profile.name = QStringLiteral("work");
    profile.outgoing = QStringLiteral("smtp://127.0.0.1:1");
    profile.from = from;
    profile.listUnsubscribe = enabled;
    OutgoingMessage m = messageTo({QStringLiteral("to@example.com")});
    m.unsubscribeHeading = heading;
    const Result<QByteArray> mime = composeMessage(profile, m);
    QVERIFY2(mime, mime ? "" : qPrintable(mime.error().message()));
    Parsed p(*mime);
    QVERIFY(p.message);
    QCOMPARE(p.header("List-Unsubscribe"), expected);
    QCOMPARE(mime->count("List-Unsubscribe:"), expected.isEmpty() ? 0 : 1);
    QVERIFY(!mime->contains("\r\nBcc:"));
}

// A server that announces SIZE refuses the larger message at MAIL FROM (RFC
// 1870): that is the message's size, not the sender.
void SendMailTest::sizeRefusalIsNamedAsOne() {
    SmtpServer::Options options = withLogin();
    options.maxMessageBytes = 20000;
    SmtpServer server(options);
    QVERIFY2(server.start(), qPrintable(server.error()));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.bin"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(60000, 'x'));
    f.close();
    OutgoingMessage m = messageTo({QStringLiteral("to@example.com")});
    m.attachmentPath = path;
    const Status s = sendMessage(profileFor(server, server.smtpUrl()), Secret(kPassword), m, 20);
    QVERIFY(!s);
    const QString text = s.error().message();
    QVERIFY2(text.contains(QStringLiteral("too large")) && !text.contains(QStringLiteral("sender")),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("(it takes at most 19 KB)")),
             qPrintable(text)); // its SIZE from EHLO
    QVERIFY2(text.contains(QStringLiteral("Nothing was sent")), qPrintable(text));
    QCOMPARE(server.messages().size(), 0);
}

// The attachment's base64 is made while the message is read out; the bytes
// must be those GMime writes when it encodes the whole file itself, at every
// length around its line of 57 bytes.
void SendMailTest::streamedAttachmentIsWhatGMimeWrites_data() {
    QTest::addColumn<int>("bytes");
    for (int n : {0, 1, 2, 3, 56, 57, 58, 114, 115, 57 * 1024 - 1, 57 * 1024, 57 * 1024 + 1, 300001})
        QTest::addRow("%d bytes", n) << n;
}

void SendMailTest::streamedAttachmentIsWhatGMimeWrites() {
    QFETCH(int, bytes);
    QTemporaryDir dir;
    const QByteArray raw = randomBytes(bytes);
    OutgoingMessage m = messageTo({QStringLiteral("to@example.com")});
    m.attachmentPath = writeFile(dir, QStringLiteral("data.bin"), raw);
    Profile profile;
    profile.from = QStringLiteral("me@example.org");
    const Result<QByteArray> mime = composeMessage(profile, m);
    QVERIFY2(mime, mime ? "" : qPrintable(mime.error().message()));
    QCOMPARE(Parsed(*mime).partContent(QStringLiteral("data.bin")), raw);
    QCOMPARE(*mime, writtenByGMimeInOneGo(*mime, QStringLiteral("data.bin"), raw));
}

// A server that takes fewer recipients per transaction gets the message again
// in each further one: the stream starts over from the first byte.
void SendMailTest::furtherTransactionsSendTheSameAttachment() {
    SmtpServer::Options options = withLogin();
    options.maxRecipients = 2;
    SmtpServer server(options);
    QVERIFY2(server.start(), qPrintable(server.error()));
    QTemporaryDir dir;
    const QByteArray raw = randomBytes(200000);
    OutgoingMessage m = messageTo({QStringLiteral("a@example.com"), QStringLiteral("b@example.com"),
                                   QStringLiteral("c@example.com"), QStringLiteral("d@example.com"),
                                   QStringLiteral("e@example.com")});
    m.attachmentPath = writeFile(dir, QStringLiteral("data.bin"), raw);
    const Status s = sendMessage(profileFor(server, server.smtpUrl()), Secret(kPassword), m, 20);
    QVERIFY2(s, s ? "" : qPrintable(s.error().message()));
    const auto got = server.messages();
    QCOMPARE(got.size(), 3);
    for (const auto& message : got) {
        QCOMPARE(message.data, got[0].data);
        QCOMPARE(Parsed(message.data).partContent(QStringLiteral("data.bin")), raw);
    }
}

// The size is checked when the message is composed and the file read while
// it is sent: a file that shrank or grew in between is not sent cut or
// padded, it is refused.
void SendMailTest::attachmentChangedWhileSentIsRefused_data() {
    QTest::addColumn<qint64>("newSize");
    QTest::newRow("shrunk") << qint64(1000);
    QTest::newRow("emptied") << qint64(0);
    QTest::newRow("grown by a byte") << qint64(200001);
}

void SendMailTest::attachmentChangedWhileSentIsRefused() {
    QFETCH(qint64, newSize);
    QTemporaryDir dir;
    OutgoingMessage m = messageTo({QStringLiteral("to@example.com")});
    m.attachmentPath = writeFile(dir, QStringLiteral("data.bin"), randomBytes(200000));
    auto checked = detail::check(m);
    QVERIFY(checked);
    Profile profile;
    profile.from = QStringLiteral("me@example.org");
    auto stream = detail::compose(profile, *detail::fromAddress(profile), *checked);
    QVERIFY(stream);
    QVERIFY(QFile::resize(m.attachmentPath, newSize));
    const Result<QByteArray> all = stream->readAll();
    QVERIFY(!all);
    QVERIFY2(all.error().message().contains(QStringLiteral("it changed while the message was sent")),
             qPrintable(all.error().message()));
}

// The sendmail convention: the message on standard input with LF line ends,
// fed a piece at a time.
void SendMailTest::sendmailProgramGetsTheStreamedMessage() {
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("sendmail"));
    QFile script(program);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\ncat > \"$0.message\"\n");
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray raw = randomBytes(3000000);
    OutgoingMessage m = messageTo({QStringLiteral("to@example.com"), QStringLiteral("bcc@example.com")});
    m.attachmentPath = writeFile(dir, QStringLiteral("data.bin"), raw);
    Profile profile;
    profile.name = QStringLiteral("work");
    profile.from = QStringLiteral("me@example.org");
    profile.outgoing = QStringLiteral("sendmail:") + program;
    const Status s = sendMessage(profile, Secret(), m, 20);
    QVERIFY2(s, s ? "" : qPrintable(s.error().message()));
    const QByteArray got = readFile(program + QStringLiteral(".message"));
    QVERIFY(!got.contains('\r'));
    QByteArray crlf = got;
    crlf.replace("\n", "\r\n");
    QCOMPARE(Parsed(crlf).partContent(QStringLiteral("data.bin")), raw);
    QCOMPARE(crlf, writtenByGMimeInOneGo(crlf, QStringLiteral("data.bin"), raw));
    QCOMPARE(readFile(program + QStringLiteral(".args")),
             QByteArray("-i\n-f\nme@example.org\n--\nto@example.com\nbcc@example.com\n"));
}

QTEST_GUILESS_MAIN(SendMailTest)
#include "test_send_mail.moc"
