// The text helpers of the mail layer, by tables.
#include "platform/mail/messagefields.h"

#include <QTest>

using namespace pelnar;

class MailTextTest : public QObject {
    Q_OBJECT
  private slots:
    void lineEndsBecomeCrlf_data();
    void lineEndsBecomeCrlf();
};

void MailTextTest::lineEndsBecomeCrlf_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("crlf");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("no line end") << "one line"
                                 << "one line";
    QTest::newRow("LF") << "a\nb\n"
                        << "a\r\nb\r\n";
    QTest::newRow("CRLF stays") << "a\r\nb\r\n"
                                << "a\r\nb\r\n";
    QTest::newRow("lone CR") << "a\rb\r"
                             << "a\r\nb\r\n";
    QTest::newRow("mixed") << "a\r\n\nb\r\rc\n\r"
                           << "a\r\n\r\nb\r\n\r\nc\r\n\r\n";
    QTest::newRow("LF CR is two ends") << "a\n\rb"
                                       << "a\r\n\r\nb";
    QTest::newRow("only line ends") << "\r\n\r\n\n"
                                    << "\r\n\r\n\r\n";
    QTest::newRow("CR at the very end") << "x\r"
                                        << "x\r\n";
    QTest::newRow("CRLF, then a lone LF") << "a\r\nb\r\nc\nd\r\n"
                                          << "a\r\nb\r\nc\r\nd\r\n";
    QTest::newRow("CRLF, then a lone CR at the end") << "a\r\nb\r"
                                                     << "a\r\nb\r\n";
    QTest::newRow("beyond ASCII") << QString::fromUtf8("Grüße\nÄÖÜ\r€")
                                  << QString::fromUtf8("Grüße\r\nÄÖÜ\r\n€");
}

void MailTextTest::lineEndsBecomeCrlf() {
    QFETCH(QString, text);
    QFETCH(QString, crlf);
    const QString out = mail::toCrlf(text);
    QCOMPARE(out, crlf);
    // Text that needs nothing (most mail) is handed back, not copied.
    if (text == crlf && !text.isEmpty())
        QVERIFY(out.isSharedWith(text));
}

QTEST_MAIN(MailTextTest)
#include "test_mail_text.moc"
