#include "intake/retrieval.h"
#include "platform/mail/MailSystem.h"

#include <QTest>

using namespace pelnar;
using namespace pelnar::intake;

class RetrievalLogicTest : public QObject {
    Q_OBJECT
  private slots:
    void trimSpacesOnly_data();
    void trimSpacesOnly();
    void progress_data();
    void progress();
    void rowFieldsInOrder();
    void serverShownWithoutUserInformation_data();
    void serverShownWithoutUserInformation();
    void failureTexts_data();
    void failureTexts();
};

void RetrievalLogicTest::trimSpacesOnly_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("stored");
    QTest::newRow("two blanks and a line break") << "  Hello\r\n"
                                                 << "Hello\r\n";
    QTest::newRow("tabs at the ends stay") << "\t x \t"
                                           << "\t x \t";
    QTest::newRow("blank before a tab goes") << " \tx "
                                             << "\tx";
    QTest::newRow("inner blanks stay") << " a  b "
                                       << "a  b";
    QTest::newRow("only blanks") << "   "
                                 << "";
    QTest::newRow("no-break space stays")
        << QString(QChar(0xA0)) + QStringLiteral("x ") << QString(QChar(0xA0)) + u'x';
    QTest::newRow("empty") << ""
                           << "";
}

void RetrievalLogicTest::trimSpacesOnly() {
    QFETCH(QString, body);
    QFETCH(QString, stored);
    QCOMPARE(platform::trimSpaces(body), stored);
}

void RetrievalLogicTest::progress_data() {
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("percent");
    QTest::newRow("nothing to do") << qint64(0) << qint64(0) << 0;
    QTest::newRow("one of one") << qint64(1) << qint64(1) << 100;
    QTest::newRow("one of three") << qint64(1) << qint64(3) << 33;
    QTest::newRow("150 of 200, beyond the 101st") << qint64(150) << qint64(200) << 75;
    QTest::newRow("5 of 10000") << qint64(5) << qint64(10000) << 0;
    QTest::newRow("all of 10 billion") << qint64(10'000'000'000) << qint64(10'000'000'000) << 100;
}

void RetrievalLogicTest::progress() {
    QFETCH(qint64, done);
    QFETCH(qint64, total);
    QFETCH(int, percent);
    QCOMPARE(progressPercent(done, total), percent);
}

void RetrievalLogicTest::rowFieldsInOrder() {
    mail::MessageFields m{QStringLiteral("a@x.example"),         QStringLiteral("Hi"),
                          QStringLiteral("18/12/2026 10:00:00"), QStringLiteral("A"),
                          QStringLiteral("  body \r\n "),        QStringLiteral("-")};
    const auto row = systemRow(m);
    QCOMPARE(row.size(), size_t(6));
    const QStringList names = {QStringLiteral("email"), QStringLiteral("subject"), QStringLiteral("date"),
                               QStringLiteral("name"),  QStringLiteral("text"),    QStringLiteral("bounce")};
    const QStringList values = {m.originatorAddress,         m.subject, m.dateReceived, m.originatorName,
                                QStringLiteral("body \r\n"), m.bounce};
    for (size_t i = 0; i < row.size(); ++i) {
        QCOMPARE(row[i].first, names[qsizetype(i)]);
        QCOMPARE(row[i].second, values[qsizetype(i)]);
    }
}

void RetrievalLogicTest::serverShownWithoutUserInformation_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("shown");
    QTest::newRow("user and password") << "imaps://me:s3cret@127.0.0.1:9993/"
                                       << "imaps://127.0.0.1:9993/";
    QTest::newRow("plain") << "imap://127.0.0.1:1143"
                           << "imap://127.0.0.1:1143";
    QTest::newRow("maildir") << "maildir:/home/me/Maildir"
                             << "maildir:/home/me/Maildir";
}

void RetrievalLogicTest::serverShownWithoutUserInformation() {
    QFETCH(QString, url);
    QFETCH(QString, shown);
    QCOMPARE(displayServer(url), shown);
}

void RetrievalLogicTest::failureTexts_data() {
    using S = RetrievalFailure::Stage;
    QTest::addColumn<int>("stage");
    QTest::addColumn<QString>("text");
    QTest::newRow("sign-on")
        << int(S::SignOn) << "The sign-on to imap://h:1 failed: Login refused.\n\nNo message was retrieved.";
    QTest::newRow("fetch")
        << int(S::Fetch)
        << "The Inbox of imap://h:1 could not be read: Login refused.\n\nNo message was retrieved.";
    QTest::newRow("read")
        << int(S::Read)
        << "Message 4 of 9 could not be read from imap://h:1: Login refused.\n\nThe 3 messages "
           "stored before it stay in the table; the filters were not run.";
    QTest::newRow("store")
        << int(S::Store)
        << "Message 4 of 9 from imap://h:1 could not be stored in the database: Login refused.\n\n"
           "The 3 messages stored before it stay in the table; the filters were not run.";
}

void RetrievalLogicTest::failureTexts() {
    QFETCH(int, stage);
    QFETCH(QString, text);
    RetrievalReport r;
    r.server = QStringLiteral("imap://h:1");
    r.count = 9;
    r.stored = 3;
    r.stop = RetrievalFailure{
        RetrievalFailure::Stage(stage), 3,
        Error{QStringLiteral("x"), QStringLiteral("detail"), QStringLiteral("Login refused.")}};
    QCOMPARE(failureText(r), text);
}

QTEST_GUILESS_MAIN(RetrievalLogicTest)
#include "test_retrieval_logic.moc"
