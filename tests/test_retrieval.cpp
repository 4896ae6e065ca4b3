#include "app/Kestrane.h"
#include "app/PleaseWait.h"
#include "app/ResultLine.h"
#include "app/commands/RetrievalCommands.h"
#include "app/pages/PropertiesPage.h"
#include "app/pages/SystemPage.h"
#include "database/DataView.h"
#include "platform/datetimetext.h"
#include "platform/mail/Profile.h"
#include "platform/textfile.h"
#include "support/TestApp.h"
#include "support/mailboxfiles.h"
#include "support/uiscripts.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

using namespace pelnar;
namespace rt = pelnar::retrievaltexts;

namespace {

const QString Missing = QStringLiteral("<missing>");

// One row of a table, by field name.
struct Row {
    QString email, subject, date, name, text;
};

QList<Row> rowsOf(const QString& database, const QString& table) {
    DataView view;
    view.setDatabaseName(database);
    view.setRecordSource(Query::wholeTable(table));
    QList<Row> rows;
    if (!view.refresh())
        return rows;
    const RowSet& set = view.rowSet();
    auto cell = [&](qint64 r, const char* name) {
        const int c = set.columnIndex(QString::fromLatin1(name));
        return c < 0 ? QString() : set.value(r, c);
    };
    for (qint64 r = 0; r < set.rowCount(); ++r)
        rows.append(
            Row{cell(r, "email"), cell(r, "subject"), cell(r, "date"), cell(r, "name"), cell(r, "text")});
    return rows;
}

QStringList emailsOf(const QList<Row>& rows) {
    QStringList out;
    for (const Row& r : rows)
        out << r.email;
    return out;
}

// A Maildir Inbox with the test messages and a profile "Local" reading it.
void makeInbox(test::TestApp& app, const QList<test::TestMessage>& messages, bool asDefault = false,
               bool readWholeInbox = false) {
    const QString folder = app.home.file(QStringLiteral("Maildir"));
    QVERIFY(test::writeMaildir(folder, messages));
    mail::Profile p;
    p.name = QStringLiteral("Local");
    p.incoming = QStringLiteral("maildir:") + folder;
    p.isDefault = asDefault;
    p.readWholeInbox = readWholeInbox;
    QVERIFY(mail::Profiles(app.home.configFolder()).save(p));
}

// The question steps of "Get Emails" up to the sign-on, for the usual start.
void expectStart(test::TestApp& app, Answer isp, Answer subject, bool profileQuestion = true) {
    test::expectFilterQuestions(app.ui, isp, subject);
    test::expectRetrievalStart(app.ui, profileQuestion ? QStringLiteral("Local") : QString());
}

// The blocks of a log file: one date line each.
int logBlocks(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    int blocks = 0;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n")))
        if (platform::parseDateTime(line))
            ++blocks;
    return blocks;
}

void verifyFinished(test::TestApp& app) {
    Kestrane& w = app.window();
    QCOMPARE(w.systemPage()->ProgressBar1->value(), 0);
    QVERIFY(!app.ui.waitCursor());
    QVERIFY(!w.pleaseWait()->isVisible());
    QVERIFY(!w.retrieval()->retrieving());
}

} // namespace

class RetrievalTest : public QObject {
    Q_OBJECT
  private slots:
    void messagesOfTheCommand();
    void getEmailsStoresTheInboxAndCopiesIntoMaster();
    void questionsAndEarlyEnds_data();
    void questionsAndEarlyEnds();
    void rowsGoThroughASearchResultAndRepeat();
    void switchesLeftByAnEndedRunFilterTheNextRun();
    void unreadableMessageKeepsItsRowAndTheRunGoesOn();
    void messageLinkedOutOfTheMaildirIsLeftOutAndTold();
    void failuresEndTheCommandWithOneMessage_data();
    void failuresEndTheCommandWithOneMessage();
};

void RetrievalTest::messagesOfTheCommand() {
    QCOMPARE(rt::databaseDiffers(),
             QStringLiteral(
                 "Please provide the database location (including file extension) by clicking the set "
                 "properties tab\n\n\nPLEASE NOTE THAT IF THE DATABASE LOCATION IS INCORRECT Kestrane will "
                 "attempt to access the non valid file and will HANG \nYOU WILL HAVE TO RESTART THE "
                 "PROGRAM TO CONTINUE"));
    QVERIFY(rt::databaseReminder().startsWith(
        QStringLiteral("You can provide the database location (including file extension) by clicking the set "
                       "properties tab\n\n\n")));
    QCOMPARE(rt::askProfile(QStringLiteral("Work")),
             QStringLiteral(
                 "Is it OK to log on using the Profile name:  Work   ? If you click CANCEL you can change "
                 "this setting in the properties section. "));
}

void RetrievalTest::getEmailsStoresTheInboxAndCopiesIntoMaster() {
    test::TestApp app;
    const auto messages = test::testMessages();
    makeInbox(app, messages);
    QVERIFY(app.settings.write(keys::Profile, QStringLiteral("Local")));
    Kestrane& w = app.window();
    expectStart(app, Answer::Cancel, Answer::Cancel);
    w.systemPage()->Command2->click();
    VERIFY_UI_DONE(app.ui);
    verifyFinished(app);

    const QList<Row> rows = rowsOf(app.home.databasePath(), schema::System);
    QCOMPARE(rows.size(), messages.size());
    // The plain message: its body begins with two blanks, stored without them.
    const Row& plain = rows[0];
    QCOMPARE(plain.email, QStringLiteral("alice@example.org"));
    QCOMPARE(plain.name, QStringLiteral("Alice Example"));
    QCOMPARE(plain.subject, QStringLiteral("Plain hello"));
    QVERIFY2(plain.text.startsWith(QStringLiteral("Two leading blanks.")), qPrintable(plain.text));
    QVERIFY(!plain.date.isEmpty());
    for (const Row& r : rows) {
        QVERIFY(!r.text.startsWith(u' ') && !r.text.endsWith(u' '));
    }
    // Every sender once in master.
    QStringList senders = emailsOf(rows);
    senders.removeAll(QString());
    senders.removeDuplicates();
    QStringList inMaster = emailsOf(rowsOf(app.home.databasePath(), schema::Master));
    senders.sort(Qt::CaseInsensitive);
    inMaster.sort(Qt::CaseInsensitive);
    QCOMPARE(inMaster, senders);
    // The grid shows every stored row; the switches were not set.
    QCOMPARE(w.Data1()->recordCount(), qint64(messages.size()));
    QCOMPARE(app.settings.read(keys::GetIsp, Missing), Missing);
    QCOMPARE(app.settings.read(keys::GetSubject, Missing), Missing);
    QCOMPARE(app.mail.userName(), QStringLiteral("Local"));
}

void RetrievalTest::questionsAndEarlyEnds_data() {
    // Steps: "?ok text" / "?cancel text" questions, "! text" OK box, "i text" information box.
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QString>("profile");
    QTest::addColumn<bool>("boxDiffers");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("retrieved");
    QTest::addColumn<QString>("getIsp");
    QTest::addColumn<QString>("getSubject");

    const QString yes = QStringLiteral("yes"), local = QStringLiteral("Local");
    auto q = [](const char* kind, const QString& text) { return QString::fromLatin1(kind) + u' ' + text; };
    const QString askLocal = rt::askProfile(local);
    QTest::newRow("database box differs: the reminder ends it")
        << QString() << local << true
        << QStringList{q("?ok", rt::AskIsp), q("?ok", rt::AskSubject), q("!", rt::databaseDiffers())} << false
        << yes << yes;
    QTest::newRow("cancel at the import question")
        << QString() << local << false
        << QStringList{q("?ok", rt::AskIsp), q("?cancel", rt::AskSubject), q("i", rt::databaseReminder()),
                       q("?cancel", rt::AskImport)}
        << false << yes << Missing;
    QTest::newRow("cancel at the profile question")
        << QStringLiteral("1") << local << false
        << QStringList{q("?cancel", rt::AskIsp), q("?ok", rt::AskSubject), q("?cancel", askLocal)} << false
        << Missing << yes;
    QTest::newRow("WarningMessages 1 skips the database check, the profile question stays")
        << QStringLiteral("1") << local << true
        << QStringList{q("?cancel", rt::AskIsp), q("?cancel", rt::AskSubject), q("?ok", askLocal)} << true
        << Missing << Missing;
    QTest::newRow("no stored profile: no profile question")
        << QStringLiteral("1") << QString() << false
        << QStringList{q("?cancel", rt::AskIsp), q("?cancel", rt::AskSubject)} << true << Missing << Missing;
    QTest::newRow("WarningMessages other than 1 keeps the check")
        << QStringLiteral("yes") << QString() << false
        << QStringList{q("?cancel", rt::AskIsp), q("?cancel", rt::AskSubject), q("i", rt::databaseReminder()),
                       q("?ok", rt::AskImport)}
        << true << Missing << Missing;
}

void RetrievalTest::questionsAndEarlyEnds() {
    QFETCH(QString, warning);
    QFETCH(QString, profile);
    QFETCH(bool, boxDiffers);
    QFETCH(QStringList, steps);
    QFETCH(bool, retrieved);
    QFETCH(QString, getIsp);
    QFETCH(QString, getSubject);

    test::TestApp app;
    const auto messages = test::testMessages();
    makeInbox(app, messages, /*asDefault=*/true);
    if (!warning.isEmpty())
        QVERIFY(app.settings.write(keys::WarningMessages, warning));
    if (!profile.isEmpty())
        QVERIFY(app.settings.write(keys::Profile, profile));
    Kestrane& w = app.window();
    if (boxDiffers)
        w.properties()->Text25->setText(w.properties()->Text25->text() + u' ');
    for (const QString& step : steps) {
        const qsizetype space = step.indexOf(u' ');
        const QString kind = step.left(space), text = step.mid(space + 1);
        if (kind == QStringLiteral("?ok") || kind == QStringLiteral("?cancel"))
            app.ui.expect(text, Buttons::OkCancel, Icon::Question,
                          kind == QStringLiteral("?ok") ? Answer::Ok : Answer::Cancel);
        else
            app.ui.expectTell(text, kind == QStringLiteral("i") ? Icon::Information : Icon::None);
    }
    w.systemPage()->Command2->click();
    VERIFY_UI_DONE(app.ui);
    verifyFinished(app);
    QCOMPARE(rowsOf(app.home.databasePath(), schema::System).size(), retrieved ? messages.size() : 0);
    QCOMPARE(app.settings.read(keys::GetIsp, Missing), getIsp);
    QCOMPARE(app.settings.read(keys::GetSubject, Missing), getSubject);
    // The user name is given at the sign-on step, also when empty.
    if (retrieved || steps.last().contains(QStringLiteral("Profile name")))
        QCOMPARE(app.mail.userName(), profile);
}

void RetrievalTest::rowsGoThroughASearchResultAndRepeat() {
    test::TestApp app;
    const auto messages = test::testMessages();
    makeInbox(app, messages, true, /*readWholeInbox=*/true);
    QVERIFY(app.settings.write(keys::WarningMessages, QStringLiteral("1")));
    Kestrane& w = app.window();
    for (int run = 1; run <= 2; ++run) {
        // The system view holds a search result when the command starts.
        w.Data1()->setRecordSource(
            Query::contains(schema::System, QStringLiteral("subject"), QStringLiteral("Plain")));
        QVERIFY(w.Data1()->refresh());
        test::expectFilterQuestions(app.ui);
        w.systemPage()->Command2->click();
        VERIFY_UI_DONE(app.ui);
        verifyFinished(app);
        // An account that reads the whole Inbox stores all of it on every run;
        // the view shows all of system at the end.
        QCOMPARE(rowsOf(app.home.databasePath(), schema::System).size(), run * messages.size());
        QCOMPARE(w.Data1()->recordCount(), qint64(run * messages.size()));
    }
    QStringList inMaster = emailsOf(rowsOf(app.home.databasePath(), schema::Master));
    const qsizetype n = inMaster.size();
    inMaster.removeDuplicates();
    QCOMPARE(inMaster.size(), n);
    QVERIFY(n > 0);
}

void RetrievalTest::switchesLeftByAnEndedRunFilterTheNextRun() {
    test::TestApp app;
    const auto messages = test::testMessages();
    makeInbox(app, messages);
    QVERIFY(app.settings.write(keys::Profile, QStringLiteral("Local")));
    const QString bounce = QStringLiteral("Undelivered Mail Returned to Sender");
    QVERIFY(app.settings.write(keys::Filter, bounce));
    QVERIFY(app.settings.write(keys::Delete, QStringLiteral("Plain hello")));
    Kestrane& w = app.window();
    const QString log = app.settings.read(keys::LogFile);

    // First run: OK to both filters, then Cancel at the import question.
    test::expectFilterQuestions(app.ui, Answer::Ok, Answer::Ok);
    app.ui.expectTell(rt::databaseReminder(), Icon::Information);
    app.ui.expect(rt::AskImport, Buttons::OkCancel, Icon::Question, Answer::Cancel);
    w.systemPage()->Command2->click();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(app.settings.read(keys::GetIsp), QStringLiteral("yes"));
    QCOMPARE(app.settings.read(keys::GetSubject), QStringLiteral("yes"));
    QVERIFY(rowsOf(app.home.databasePath(), schema::System).isEmpty());
    QCOMPARE(logBlocks(log), 0);

    // Second run: Cancel, Cancel; the stored switches run both filters after the retrieval.
    expectStart(app, Answer::Cancel, Answer::Cancel);
    w.systemPage()->Command2->click();
    VERIFY_UI_DONE(app.ui);
    verifyFinished(app);
    QCOMPARE(logBlocks(log), 4); // "Filter", "Filter1", "Filter2", the subject heading
    QCOMPARE(app.settings.read(keys::GetIsp, Missing), Missing);
    QCOMPARE(app.settings.read(keys::GetSubject, Missing), Missing);
    const QList<Row> system = rowsOf(app.home.databasePath(), schema::System);
    QVERIFY(!system.isEmpty() && system.size() < messages.size());
    for (const Row& r : system) {
        QVERIFY2(r.subject != bounce && r.subject != QStringLiteral("Plain hello"), qPrintable(r.subject));
        QVERIFY(r.email.compare(QStringLiteral("alice@example.org"), Qt::CaseInsensitive) != 0);
    }
    const QStringList master = emailsOf(rowsOf(app.home.databasePath(), schema::Master));
    QVERIFY(!master.isEmpty());
    // The returned message's failed recipient is logged and deleted; its own
    // sender is never a candidate of precise reading.
    const QString logged = platform::readText(log).value_or(QString());
    QVERIFY(logged.contains(QStringLiteral("\r\nnobody@invalid.example\r\n")));
    QVERIFY(!logged.contains(QStringLiteral("MAILER-DAEMON@mx.example.net"), Qt::CaseInsensitive));
    QVERIFY(!master.contains(QStringLiteral("alice@example.org"), Qt::CaseInsensitive));
    // Both views show their whole tables again.
    QCOMPARE(w.Data1()->recordCount(), qint64(system.size()));
    QCOMPARE(w.Data2()->recordCount(), qint64(master.size()));

    // A third run with the switches gone runs no filter.
    expectStart(app, Answer::Cancel, Answer::Cancel);
    w.systemPage()->Command2->click();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(logBlocks(log), 4);
}

void RetrievalTest::unreadableMessageKeepsItsRowAndTheRunGoesOn() {
    // The mail layer gives what it can read of a message (nothing of an empty or
    // binary one) instead of an error: the row is stored and the run completes.
    test::TestApp app;
    QList<test::TestMessage> messages = test::testMessages().mid(0, 1);
    const QDateTime when(QDate(2026, 12, 16), QTime(9, 0));
    messages.append(test::TestMessage{QStringLiteral("empty.eml"), QByteArray(), when});
    messages.append(test::TestMessage{QStringLiteral("binary.eml"), QByteArray("\x00\x01\xff\xfe\r\n\x00", 7),
                                      when.addSecs(1)});
    makeInbox(app, messages, true);
    QVERIFY(app.settings.write(keys::WarningMessages, QStringLiteral("1")));
    Kestrane& w = app.window();
    test::expectFilterQuestions(app.ui);
    w.systemPage()->Command2->click();
    VERIFY_UI_DONE(app.ui);
    verifyFinished(app);
    const QList<Row> rows = rowsOf(app.home.databasePath(), schema::System);
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[0].email, QStringLiteral("alice@example.org"));
    QVERIFY(rows[1].email.isEmpty() && rows[2].email.isEmpty());
    QCOMPARE(emailsOf(rowsOf(app.home.databasePath(), schema::Master))
                 .contains(QStringLiteral("alice@example.org")),
             true);
}

void RetrievalTest::messageLinkedOutOfTheMaildirIsLeftOutAndTold() {
    test::TestApp app;
    const QList<test::TestMessage> all = test::testMessages();
    makeInbox(app, all.mid(0, 2), true);
    // A message file outside the Maildir, and a link to it among the messages.
    const QString outside = app.home.file(QStringLiteral("secret.eml"));
    {
        QFile f(outside);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("From: secret@example.org\r\nSubject: not yours\r\n\r\nsecret\r\n");
    }
    QVERIFY(QFile::link(outside, app.home.file(QStringLiteral("Maildir/cur/9999999999.link.host:2,S"))));
    QVERIFY(app.settings.write(keys::WarningMessages, QStringLiteral("1")));
    Kestrane& w = app.window();
    test::expectFilterQuestions(app.ui);
    app.ui.expectStartingWith(QStringLiteral("1 of the 3 messages in "), Buttons::Ok, Icon::Exclamation,
                              Answer::Ok);
    w.systemPage()->Command2->click();
    VERIFY_UI_DONE(app.ui);
    verifyFinished(app);
    const QList<Row> rows = rowsOf(app.home.databasePath(), schema::System);
    QCOMPARE(rows.size(), 2);
    for (const Row& r : rows)
        QVERIFY2(!r.email.isEmpty() && r.email != u"secret@example.org", qPrintable(r.email));
}

void RetrievalTest::failuresEndTheCommandWithOneMessage_data() {
    QTest::addColumn<QString>("incoming"); // the profile's incoming URL; <home> is the temporary home
    QTest::addColumn<QString>("profile");  // the stored profile name
    QTest::addColumn<QString>("messageStart");
    QTest::addColumn<QString>("messageHas");
    QTest::addColumn<bool>("storedSome");

    QTest::newRow("no such profile") << QStringLiteral("maildir:<home>/Maildir") << QStringLiteral("Nobody")
                                     << QStringLiteral("The sign-on to the mail system failed: ")
                                     << QStringLiteral("Nobody") << false;
    QTest::newRow("Inbox that is not a mailbox")
        << QStringLiteral("maildir:<home>/nothing") << QStringLiteral("Local")
        << QStringLiteral("The Inbox of maildir:<home>/nothing could not be read: ")
        << QStringLiteral("No message") << false;
}

void RetrievalTest::failuresEndTheCommandWithOneMessage() {
    QFETCH(QString, incoming);
    QFETCH(QString, profile);
    QFETCH(QString, messageStart);
    QFETCH(QString, messageHas);
    QFETCH(bool, storedSome);

    test::TestApp app;
    QVERIFY(test::writeMaildir(app.home.file(QStringLiteral("Maildir")), test::testMessages()));
    mail::Profile p;
    p.name = QStringLiteral("Local");
    p.incoming = QString(incoming).replace(QStringLiteral("<home>"), app.home.path());
    QVERIFY(mail::Profiles(app.home.configFolder()).save(p));
    QVERIFY(app.settings.write(keys::WarningMessages, QStringLiteral("1")));
    QVERIFY(app.settings.write(keys::Profile, profile));
    QVERIFY(app.settings.write(keys::GetIsp, QStringLiteral("yes")));
    Kestrane& w = app.window();
    test::expectFilterQuestions(app.ui);
    app.ui.expect(rt::askProfile(profile), Buttons::OkCancel, Icon::Question, Answer::Ok);
    const QString start = QString(messageStart).replace(QStringLiteral("<home>"), app.home.path());
    app.ui.expectStartingWith(start, Buttons::Ok, Icon::Exclamation, Answer::Ok);
    w.systemPage()->Command2->click();
    VERIFY_UI_DONE(app.ui);
    verifyFinished(app);
    const QString shown = app.ui.shown().last();
    QVERIFY2(shown.contains(messageHas), qPrintable(shown));
    QCOMPARE(rowsOf(app.home.databasePath(), schema::System).isEmpty(), !storedSome);
    // No filter ran: the switch waits for the next complete run.
    QCOMPARE(app.settings.read(keys::GetIsp), QStringLiteral("yes"));
    QVERIFY(app.mail.sessionId() == 0);
}

QTEST_MAIN(RetrievalTest)
#include "test_retrieval.moc"
