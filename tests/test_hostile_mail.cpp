// Received mail written to hurt the reader: address headers nested or long
// beyond any real use, mark-up that makes a naive reader quadratic. Each must be
// read in bounded work, and the message kept with whatever could be read.
#include "platform/mail/HeaderBounds.h"
#include "platform/mail/MessageFields.h"

#include <QTest>

using namespace pelnar;

class HostileMailTest : public QObject {
    Q_OBJECT
private slots:
    void addressHeaders_data();
    void addressHeaders();
    void headersWithinBoundsUntouched_data();
    void headersWithinBoundsUntouched();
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
        << message("From: \"" + repeated("re:", kDeep) + "\" <quoted@example.org>\r\n") << "quoted@example.org"
        << "Hi";
    QTest::newRow("a megabyte of addresses") << message("From: first@example.org, " +
                                                        repeated("other@example.org, ", 50000) + "\r\n")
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

QTEST_GUILESS_MAIN(HostileMailTest)
#include "test_hostile_mail.moc"
