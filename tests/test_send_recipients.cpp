#include "groups/addressfile.h"
#include "platform/mail/sender.h"
#include "sending/recipients.h"

#include <QTest>

using namespace pelnar;

// The text rules of the recipient list: cutting the box, "<<<", loading an
// address file, the clean-up of the file of all addresses, and which cut
// pieces the mail layer accepts as addresses.
class SendRecipientsTest : public QObject {
    Q_OBJECT
  private slots:
    void cut_data();
    void cut();
    void joinReversed_data();
    void joinReversed();
    void multipleModeClicks();
    void addressFile_data();
    void addressFile();
    void keepAddressPieces_data();
    void keepAddressPieces();
    void usableAddress_data();
    void usableAddress();
};

void SendRecipientsTest::cut_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QStringList>("recipients");
    QTest::newRow("one address") << "a@x.com" << QStringList{"a@x.com"};
    QTest::newRow("multiple mode, trailing separator")
        << "a@x.com; b@y.com; " << QStringList{"a@x.com", " b@y.com"};
    QTest::newRow("three from <<<") << "c@x.com;b@x.com;a@x.com"
                                    << QStringList{"c@x.com", "b@x.com", "a@x.com"};
    QTest::newRow("address file, CRLF kept") << "a@x.com; b@y.com\r\n"
                                             << QStringList{"a@x.com", " b@y.com\r\n"};
    QTest::newRow("spaces around the whole text")
        << "   a@x.com;b@x.com   " << QStringList{"a@x.com", "b@x.com"};
    QTest::newRow("tab and line end stay") << "\ta@x.com\r\n" << QStringList{"\ta@x.com\r\n"};
    QTest::newRow("two separators in a row") << "a@x.com;;b@x.com" << QStringList{"a@x.com", "", "b@x.com"};
    QTest::newRow("separator at the start") << ";a@x.com" << QStringList{"", "a@x.com"};
    QTest::newRow("lone separator") << ";" << QStringList{""};
    QTest::newRow("spaces only") << "    " << QStringList{};
}

void SendRecipientsTest::cut() {
    QFETCH(QString, box);
    QFETCH(QStringList, recipients);
    QCOMPARE(sending::cutRecipients(platform::trimSpaces(box)), recipients);
}

void SendRecipientsTest::joinReversed_data() {
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("box");
    QTest::newRow("none") << QStringList{} << "";
    QTest::newRow("one") << QStringList{"a@x.com"} << "a@x.com";
    QTest::newRow("three") << QStringList{"a", "b", "c"} << "c;b;a";
    QTest::newRow("group entry kept whole") << QStringList{"a; b", "c"} << "c;a; b";
}

void SendRecipientsTest::joinReversed() {
    QFETCH(QStringList, entries);
    QFETCH(QString, box);
    QCOMPARE(sending::joinReversed(entries), box);
}

void SendRecipientsTest::multipleModeClicks() {
    QString box;
    box = sending::appendRecipient(box, QStringLiteral("a"));
    box = sending::appendRecipient(box, QStringLiteral("b"));
    QCOMPARE(box, QStringLiteral("a; b; "));
    QCOMPARE(sending::cutRecipients(platform::trimSpaces(box)), QStringList({"a", " b"}));
}

void SendRecipientsTest::addressFile_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("box");
    QTest::newRow("two addresses and a word") << QStringList{"a@x.com;b@y.com;friends"} << "a@x.com; b@y.com";
    QTest::newRow("two addresses") << QStringList{"a@x.com;b@y.com"} << "a@x.com; b@y.com\r\n";
    QTest::newRow("group file with trailing separators")
        << QStringList{"a@x.com; b@y.com; "} << "a@x.com;  b@y.com";
    QTest::newRow("one address per line, no separator")
        << QStringList{"a@x.com", "b@y.com"} << "a@x.com\r\nb@y.com\r\n";
    QTest::newRow("no address") << QStringList{"hello;world"} << "";
    QTest::newRow("empty file") << QStringList{} << "";
}

void SendRecipientsTest::addressFile() {
    QFETCH(QStringList, lines);
    QFETCH(QString, box);
    QCOMPARE(sending::addressFileBoxText(lines), box);
}

void SendRecipientsTest::keepAddressPieces_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kept");
    QTest::newRow("file of all addresses") << "a@x.com\r\nb@y.com\r\n"
                                           << "a@x.com\r\nb@y.com\r\n";
    QTest::newRow("address with a ;") << "a@x.com\r\nodd;name@y.com\r\n"
                                      << "a@x.com\r\nodd; name@y.com\r\n";
    QTest::newRow("pieces without @ dropped") << "x;a@x.com;;y;b@y.com"
                                              << "a@x.com; b@y.com";
    QTest::newRow("no @ at all") << "plain\r\nwords\r\n"
                                 << "";
}

void SendRecipientsTest::keepAddressPieces() {
    QFETCH(QString, text);
    QFETCH(QString, kept);
    QCOMPARE(groups::keepAddressPieces(text), kept);
}

void SendRecipientsTest::usableAddress_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("address");     // empty: refused; else the form the grids show
    QTest::addColumn<QByteArray>("envelope"); // the form the server gets (A-label domain)
    QTest::newRow("plain") << "a@x.com"
                           << "a@x.com" << QByteArray("a@x.com");
    QTest::newRow("space after ;") << " b@y.com"
                                   << "b@y.com" << QByteArray("b@y.com");
    QTest::newRow("line end from a file") << "b@y.com\r\n"
                                          << "b@y.com" << QByteArray("b@y.com");
    QTest::newRow("with a name") << "Ann Smith <ann@x.com>"
                                 << "ann@x.com" << QByteArray("ann@x.com");
    QTest::newRow("plus and dots") << "first.last+tag@sub.x.co.uk"
                                   << "first.last+tag@sub.x.co.uk"
                                   << QByteArray("first.last+tag@sub.x.co.uk");
    QTest::newRow("unicode domain") << "a@bücher.example"
                                    << "a@bücher.example" << QByteArray("a@xn--bcher-kva.example");
    QTest::newRow("A-label domain") << "a@xn--mnchen-3ya.example"
                                    << "a@münchen.example" << QByteArray("a@xn--mnchen-3ya.example");
    QTest::newRow("U-label domain") << "info@münchen.example"
                                    << "info@münchen.example" << QByteArray("info@xn--mnchen-3ya.example");
    QTest::newRow("A-label with a name") << "Stadt <a@xn--mnchen-3ya.example>"
                                         << "a@münchen.example" << QByteArray("a@xn--mnchen-3ya.example");
    QTest::newRow("upper-case A-label") << "a@XN--MNCHEN-3YA.example"
                                        << "a@münchen.example" << QByteArray("a@xn--mnchen-3ya.example");
    QTest::newRow("domain literal") << "a@[192.0.2.1]"
                                    << "a@[192.0.2.1]" << QByteArray("a@[192.0.2.1]");
    QTest::newRow("empty") << ""
                           << "" << QByteArray();
    QTest::newRow("blanks only") << " \r\n"
                                 << "" << QByteArray();
    QTest::newRow("plain word") << "friends"
                                << "" << QByteArray();
    QTest::newRow("two words") << "hello world"
                               << "" << QByteArray();
    QTest::newRow("no domain") << "a@"
                               << "" << QByteArray();
    QTest::newRow("no local part") << "@x.com"
                                   << "" << QByteArray();
    QTest::newRow("two addresses") << "a@x.com b@x.com"
                                   << "" << QByteArray();
    QTest::newRow("two lines") << "a@x.com\r\nb@x.com"
                               << "" << QByteArray();
    QTest::newRow("words before the address") << "write to a@x.com"
                                              << "" << QByteArray();
    QTest::newRow("comma list") << "a@x.com, b@x.com"
                                << "" << QByteArray();
    QTest::newRow("double dot") << "a..b@x.com"
                                << "" << QByteArray();
    QTest::newRow("command injection") << "a@x.com>\r\nRCPT TO:<b@x.com"
                                       << "" << QByteArray();
    // A list cut at ";" can never hold it, so it could never be sent.
    QTest::newRow("quoted local part with ;") << "\"x;y\"@evil.test"
                                              << "" << QByteArray();
    QTest::newRow("quoted local part") << "\"john doe\"@x.com"
                                       << "" << QByteArray();
    QTest::newRow("two @") << "a@b@x.com"
                           << "" << QByteArray();
    QTest::newRow("bad A-label") << "a@xn--zz--.example"
                                 << "" << QByteArray();
    QTest::newRow("label with _") << "a@x_y.com"
                                  << "" << QByteArray();
    QTest::newRow("hyphen at a label's end") << "a@x-.com"
                                             << "" << QByteArray();
    QTest::newRow("empty label") << "a@x..com"
                                 << "" << QByteArray();
    QTest::newRow("local part over 64") << QString(65, u'a') + "@x.com"
                                        << "" << QByteArray();
    QTest::newRow("label over 63") << "a@" + QString(64, u'b') + ".com"
                                   << "" << QByteArray();
}

void SendRecipientsTest::usableAddress() {
    QFETCH(QString, text);
    QFETCH(QString, address);
    QFETCH(QByteArray, envelope);
    const auto got = mail::usableAddress(text);
    if (address.isEmpty()) {
        QVERIFY2(!got, got ? qPrintable(got->address) : "");
        QVERIFY(!got.error().message().isEmpty());
    } else {
        QVERIFY2(got, got ? "" : qPrintable(got.error().message()));
        QCOMPARE(got->address, address);
        QCOMPARE(got->envelope, envelope);
    }
}

QTEST_GUILESS_MAIN(SendRecipientsTest)
#include "test_send_recipients.moc"
