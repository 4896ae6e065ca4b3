// Received mail written to hurt the reader: address headers nested or long
// beyond any real use, mark-up that makes a naive reader quadratic. Each must be
// read in bounded work, and the message kept with whatever could be read.
#include "platform/mail/gmime.h"
#include "platform/mail/headerbounds.h"
#include "platform/mail/messagefields.h"
#include "platform/mail/sender.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace pelnar;

class HostileMailTest : public QObject {
    Q_OBJECT
  private slots:
    void addressHeaders_data();
    void addressHeaders();
    void headersWithinBoundsUntouched_data();
    void headersWithinBoundsUntouched();
    void htmlAsBefore_data();
    void htmlAsBefore();
    void htmlRandomAsBefore();
    void htmlHostileInLinearTime_data();
    void htmlHostileInLinearTime();
    void attachmentNames_data();
    void attachmentNames();
};

namespace {

QByteArray repeated(const char* piece, int times) {
    QByteArray out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

QByteArray message(const QByteArray& headers, const QByteArray& body = "Hello.\r\n") {
    return headers + "Subject: Hi\r\n\r\n" + body;
}

constexpr int kDeep = 100000;

// The reading of HTML as the regular expressions did it, before each became
// one walk: the reference the walk is checked against (on small texts; it is
// quadratic on hostile ones).
QString htmlReference(const QString& html) {
    static const QRegularExpression hidden(QStringLiteral("<(script|style|head)\\b[^>]*>.*?</\\1\\s*>"),
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression comment(QStringLiteral("<!--.*?-->"),
                                            QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression breaks(
        QStringLiteral("<(br|/p|/div|/tr|/li|/h[1-6]|/table|/blockquote)\\b[^>]*>"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    static const QRegularExpression spaces(QStringLiteral("[ \\t\\r\\n]+"));
    static const QRegularExpression entity(QStringLiteral("&(#[0-9]+|#[xX][0-9a-fA-F]+|[a-zA-Z]+);"));
    QString t = html;
    t.remove(comment);
    t.remove(hidden);
    // HTML collapses white space; line breaks come only from the elements.
    t.replace(spaces, QStringLiteral(" "));
    t.replace(breaks, QStringLiteral("\n"));
    t.remove(tags);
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
            if (ok && code > 0 && code <= 0x10FFFF)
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

} // namespace

void HostileMailTest::addressHeaders_data() {
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("subject");

    const QByteArray nested = repeated("g:", kDeep) + "deep@example.org" + repeated(";", kDeep);
    QTest::newRow("From nests groups, closed") << message("From: " + nested + "\r\n") << "deep@example.org"
                                               << "Hi";
    QTest::newRow("From nests groups, never closed")
        << message("From: " + repeated("g:", kDeep) + "deep@example.org\r\n") << "deep@example.org"
        << "Hi";
    QTest::newRow("folded over many lines")
        << message("From: " + repeated("g:\r\n ", kDeep) + "deep@example.org\r\n") << "deep@example.org"
        << "Hi";
    QTest::newRow("Cc nests, From is plain")
        << message("From: Ann <ann@example.org>\r\nCc: " + nested + "\r\n") << "ann@example.org"
        << "Hi";
    QTest::newRow("lower-case header name, blank before the colon")
        << message("from : " + nested + "\r\n") << "deep@example.org"
        << "Hi";
    QTest::newRow("Sender nests, no From") << message("Sender: " + nested + "\r\n") << "deep@example.org"
                                           << "Hi";
    QTest::newRow("Resent-To nests") << message("From: ann@example.org\r\nResent-To: " + nested + "\r\n")
                                     << "ann@example.org"
                                     << "Hi";
    QTest::newRow("attached message nests")
        << QByteArray("From: MAILER-DAEMON@example.org\r\nSubject: Returned\r\n"
                      "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                      "Content-Type: text/plain\r\n\r\nNot delivered.\r\n--b\r\n"
                      "Content-Type: message/rfc822\r\n\r\nFrom: " +
                      nested + "\r\nSubject: original\r\n\r\nbody\r\n--b--\r\n")
        << "MAILER-DAEMON@example.org"
        << "Returned";
    QTest::newRow("colons in a quoted name")
        << message("From: \"" + repeated("re:", kDeep) + "\" <quoted@example.org>\r\n")
        << "quoted@example.org"
        << "Hi";
    QTest::newRow("a megabyte of addresses")
        << message("From: first@example.org, " + repeated("other@example.org, ", 50000) + "\r\n")
        << "first@example.org"
        << "Hi";
}

void HostileMailTest::addressHeaders() {
    QFETCH(QByteArray, raw);
    QFETCH(QString, address);
    QFETCH(QString, subject);
    const mail::MessageFields f = mail::readMessageFields(raw, std::nullopt);
    QCOMPARE(f.originatorAddress, address);
    QCOMPARE(f.subject, subject);
}

void HostileMailTest::headersWithinBoundsUntouched_data() {
    QTest::addColumn<QByteArray>("raw");
    QTest::newRow("one group") << message("From: friends: ann@example.org, bob@example.org;\r\n");
    QTest::newRow("empty group") << message("From: ann@example.org\r\nTo: undisclosed-recipients:;\r\n");
    QTest::newRow("a body line that looks like a header")
        << message("From: ann@example.org\r\n", "To: the team: all of it\r\n");
    QTest::newRow("a subject of many colons") << message("Subject: " + repeated("Re: ", 1000) + "\r\n");
    QTest::newRow("obsolete route") << message("From: <@relay.example,@other.example:ann@example.org>\r\n");
}

// Within the bounds nothing changes.
void HostileMailTest::headersWithinBoundsUntouched() {
    QFETCH(QByteArray, raw);
    const QByteArray bounded = mail::boundedAddressHeaders(raw);
    QCOMPARE(bounded, raw);
}

void HostileMailTest::htmlAsBefore_data() {
    QTest::addColumn<QString>("html");
    QTest::newRow("script, style and head")
        << QStringLiteral("<head><title>t</title></head><p>One</p>"
                          "<script type=x>var a = '<p>';</script>Two<STYLE>p{}</style >");
    QTest::newRow("closing tag with blanks") << QStringLiteral("a<script>x</script\r\n >b");
    QTest::newRow("closing tag of another element") << QStringLiteral("a<script>x</style>y</script>b");
    QTest::newRow("unclosed script") << QStringLiteral("a<script>x<p>y</p>z");
    QTest::newRow("script without its '>'") << QStringLiteral("a<script x</script>b");
    QTest::newRow("name that only starts alike") << QStringLiteral("<scripts>a</scripts><header>b</header>");
    QTest::newRow("closer inside a comment") << QStringLiteral("<script>a<!-- </script> -->b</script>c");
    QTest::newRow("unclosed comment") << QStringLiteral("a<!-- b <br> c");
    QTest::newRow("comment close without open") << QStringLiteral("a --> b <!-- c --> d");
    QTest::newRow("breaks") << QStringLiteral("a<br>b<BR/>c</p>d</div >e</h3>f</blockquote>g</pre>h<brx>i");
    QTest::newRow("'<' inside a tag") << QStringLiteral("a <x <br> y> b < c");
    QTest::newRow("break without its '>'") << QStringLiteral("a<br b<p>c");
    QTest::newRow("white space runs") << QStringLiteral(" a \t\r\n b\n\n<br>\n c ");
    QTest::newRow("entities beside tags")
        << QStringLiteral("&lt;b&gt; &amp;amp; <b>&#65;</b>&#x42;&unknown;");
}

void HostileMailTest::htmlAsBefore() {
    QFETCH(QString, html);
    QCOMPARE(mail::htmlToText(html), htmlReference(html));
}

// Seeded random mark-up from the pieces the readers look for.
void HostileMailTest::htmlRandomAsBefore() {
    const QStringList pieces = {
        QStringLiteral("<script>"),  QStringLiteral("</script>"), QStringLiteral("<style a>"),
        QStringLiteral("</STYLE >"), QStringLiteral("<head"),     QStringLiteral("</head>"),
        QStringLiteral("<!--"),      QStringLiteral("-->"),       QStringLiteral("<br>"),
        QStringLiteral("</p"),       QStringLiteral("<"),         QStringLiteral(">"),
        QStringLiteral(" "),         QStringLiteral("\r\n"),      QStringLiteral("x"),
        QStringLiteral("&amp;"),     QStringLiteral("</"),        QStringLiteral("script")};
    QRandomGenerator rng(2026);
    for (int round = 0; round < 3000; ++round) {
        QString html;
        for (int i = 0, n = int(rng.bounded(40)); i < n; ++i)
            html += pieces[rng.bounded(int(pieces.size()))];
        QCOMPARE(mail::htmlToText(html), htmlReference(html));
    }
}

void HostileMailTest::htmlHostileInLinearTime_data() {
    QTest::addColumn<QString>("piece");
    QTest::newRow("unclosed script") << QStringLiteral("<script>x ");
    QTest::newRow("unclosed style") << QStringLiteral("<style>x ");
    QTest::newRow("unclosed head") << QStringLiteral("<head>x ");
    QTest::newRow("unclosed comment") << QStringLiteral("<!-- x ");
    QTest::newRow("'<' without '>'") << QStringLiteral("<br <p x ");
}

// Two megabytes of each: quadratic reading would take hours, not the moment
// this takes (the ctest timeout stops it otherwise).
void HostileMailTest::htmlHostileInLinearTime() {
    QFETCH(QString, piece);
    const QString html = piece.repeated(2000000 / piece.size());
    QVERIFY(!mail::htmlToText(html).isEmpty());
}

void HostileMailTest::attachmentNames_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << QStringLiteral("report.txt");
    QTest::newRow("quote") << QStringLiteral("say \"hi\".txt");
    QTest::newRow("line ends and a header after a blank line")
        << QStringLiteral("a\"\r\n\r\nX-Injected: 1\r\n\r\nbody.txt");
    QTest::newRow("lone line feed and tab") << QStringLiteral("a\nb\tc.txt");
    QTest::newRow("separators of parameters") << QStringLiteral("a;b=c,d(e)<f>@g:h\\i[j]?k'l%m*n.txt");
    QTest::newRow("non-ASCII") << QStringLiteral("\u00C4rger \u20AC \U0001F600.pdf");
    QTest::newRow("long") << QString(200, u'n') + QStringLiteral(".txt");
    QTest::newRow("long non-ASCII") << QString(120, QChar(0x00E4)) + QStringLiteral(".txt");
    QTest::newRow("encoded-word look-alike") << QStringLiteral("=?utf-8?q?x?=.txt");
}

// The composed message read back: one attachment with exactly the file's name
// and bytes, and no header the name could have brought in.
void HostileMailTest::attachmentNames() {
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(f.errorString()));
    const QByteArray content("attachment bytes\0\xFF");
    f.write(content);
    f.close();
    mail::Profile profile;
    profile.from = QStringLiteral("me@example.org");
    mail::OutgoingMessage m;
    m.recipients.append({mail::RecipientType::To, QStringLiteral("you@example.org")});
    m.subject = QStringLiteral("S");
    m.noteText = QStringLiteral("Body");
    m.attachmentPath = path;
    const Result<QByteArray> composed = mail::composeMessage(profile, m);
    QVERIFY2(composed, qPrintable(composed ? QString() : composed.error().message()));
    QVERIFY(!composed->contains("\nX-Injected"));
    for (const QByteArray& line : composed->split('\n'))
        QVERIFY2(line.size() <= 999, line.constData());

    mail::ensureGmimeInitialised();
    auto stream = mail::GmimeRef<GMimeStream>::adopt(
        g_mime_stream_mem_new_with_buffer(composed->constData(), size_t(composed->size())));
    auto parser = mail::GmimeRef<GMimeParser>::adopt(g_mime_parser_new_with_stream(stream.get()));
    auto msg = mail::GmimeRef<GMimeMessage>::adopt(g_mime_parser_construct_message(parser.get(), nullptr));
    QVERIFY(msg);
    GMimeObject* body = g_mime_message_get_mime_part(msg.get());
    QVERIFY(GMIME_IS_MULTIPART(body));
    QCOMPARE(g_mime_multipart_get_count(GMIME_MULTIPART(body)), 2);
    GMimeObject* part = g_mime_multipart_get_part(GMIME_MULTIPART(body), 1);
    QVERIFY(GMIME_IS_PART(part));
    QCOMPARE(QString::fromUtf8(g_mime_part_get_filename(GMIME_PART(part))), name);
    QCOMPARE(QString::fromUtf8(g_mime_object_get_content_type_parameter(part, "name")), name);
    GMimeHeaderList* headers = g_mime_object_get_header_list(part);
    for (int i = 0; i < g_mime_header_list_get_count(headers); ++i)
        QVERIFY2(QByteArray(g_mime_header_get_name(g_mime_header_list_get_header_at(headers, i)))
                     .startsWith("Content-"),
                 g_mime_header_get_name(g_mime_header_list_get_header_at(headers, i)));
    auto out = mail::GmimeRef<GMimeStream>::adopt(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(g_mime_part_get_content(GMIME_PART(part)), out.get());
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(bytes->data), qsizetype(bytes->len)), content);
}

QTEST_GUILESS_MAIN(HostileMailTest)
#include "test_hostile_mail.moc"
