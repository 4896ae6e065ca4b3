#include "app/Kestrane.h"
#include "app/StatusProgress.h"
#include "app/TextManipulator.h"
#include "app/commands/MenuCommands.h"
#include "app/commands/ScheduleCommands.h"
#include "app/commands/SendCommands.h"
#include "app/pages/PropertiesPage.h"
#include "app/pages/SchedulePage.h"
#include "app/pages/SendMailPage.h"
#include "database/Database.h"
#include "platform/Progress.h"
#include "platform/mail/Profile.h"
#include "platform/paths.h"
#include "platform/textfile.h"
#include "support/SmtpServer.h"
#include "support/TestApp.h"
#include "support/tablerows.h"
#include "support/uiscripts.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <algorithm>

using namespace pelnar;

namespace {

// What a bar showed while a command ran: every value it took, and whether it
// could be seen at each move.
struct BarRecord {
    QList<int> values;
    bool hiddenWhileMoving = false;

    explicit BarRecord(QProgressBar* bar) {
        QObject::connect(bar, &QProgressBar::valueChanged, bar, [this, bar](int value) {
            values << value;
            if (value > 0 && bar->isHidden())
                hiddenWhileMoving = true;
        });
    }
    // The values strictly between the start and the end, each once.
    QList<int> intermediate() const {
        QList<int> out;
        for (int v : values)
            if (v > 0 && v < 100 && !out.contains(v))
                out << v;
        return out;
    }
    // Up to the last move the bar never went back.
    bool forwardOnly() const {
        for (qsizetype i = 1; i + 1 < values.size(); ++i)
            if (values[i] < values[i - 1])
                return false;
        return true;
    }
};

// Checks a record of a long command: it went through several values on its
// way to 100 and stood at `end` afterwards.
void verifyMoved(const BarRecord& r, QProgressBar* bar, int end) {
    QVERIFY2(r.intermediate().size() >= 3, qPrintable(QStringLiteral("values: %1").arg([&] {
                 QStringList s;
                 for (int v : r.values)
                     s << QString::number(v);
                 return s.join(u' ');
             }())));
    QVERIFY(r.values.contains(100));
    QVERIFY(r.forwardOnly());
    QVERIFY(!r.hiddenWhileMoving);
    QCOMPARE(bar->value(), end);
}

const QString kFailure = QStringLiteral("MAIL DELIVERY FAILURE");

QString returnedText(const QString& address) {
    return QStringLiteral("This message was created automatically by mail delivery software.\r\n\r\n"
                          "Your message to <%1> could not be delivered.\r\n"
                          "The mail server said: 550 5.1.1 User unknown.\r\n")
        .arg(address);
}

// `count` returned messages for addresses of master, and `count` messages of
// senders that the subject heading "WIN A PRIZE" removes, also in master.
void fillForFilters(const QString& path, int count) {
    platform::defaultFolder();
    QList<test::Values> master, system;
    for (int i = 0; i < count; ++i) {
        const QString failed = QStringLiteral("user%1@customer.example").arg(i);
        const QString promo = QStringLiteral("promo%1@spam.example").arg(i);
        master.append({failed, QStringLiteral("")});
        master.append({promo, QStringLiteral("")});
        const QString daemon = QStringLiteral("mailer-daemon@isp.example");
        system.append({daemon, daemon, kFailure, QStringLiteral(""), returnedText(failed)});
        system.append({promo, promo, QStringLiteral("WIN A PRIZE"), QStringLiteral(""),
                       QStringLiteral("Click here\r\n")});
    }
    auto db = Database::open(path);
    QVERIFY(db.has_value());
    test::insertRows(**db, schema::Master, test::kMasterFields, master);
    test::insertRows(**db, schema::System, test::kSystemFields, system);
}

qint64 rowsOf(test::TestApp& app, const QString& table) {
    auto db = Database::open(app.home.databasePath());
    QSqlQuery q((*db)->connection());
    q.exec(QStringLiteral("SELECT count(*) FROM ") + table);
    return q.next() ? q.value(0).toLongLong() : -1;
}
qint64 masterRows(test::TestApp& app) {
    return rowsOf(app, QStringLiteral("master"));
}

// `count` addresses in a table, before the window opens the database.
void fillTable(const QString& path, const QString& table, int count) {
    platform::defaultFolder();
    QStringList emails;
    for (int i = 0; i < count; ++i)
        emails << QStringLiteral("reader%1@example.com").arg(i);
    test::insertRows(path, table, {QStringLiteral("email")}, test::rowsOf(emails));
}

// A message to `count` recipients on tab "Send Mail", through the test server.
QStringList composeToMany(test::TestApp& app, const test::SmtpServer& server, int count) {
    mail::Profile profile;
    profile.name = QStringLiteral("Work");
    profile.incoming = QStringLiteral("maildir:") + app.home.file(QStringLiteral("Maildir"));
    profile.outgoing = server.smtpUrl();
    profile.user = QStringLiteral("me");
    profile.from = QStringLiteral("me@example.org");
    profile.passwordCommand = QStringLiteral("/bin/echo secret");
    profile.caFile = server.certificate();
    profile.isDefault = true;
    if (!mail::Profiles(app.home.configFolder()).save(profile))
        qFatal("profile");
    QStringList recipients;
    for (int i = 0; i < count; ++i)
        recipients << QStringLiteral("reader%1@example.com").arg(i);
    SendMailPage* p = app.window().sendMail();
    p->Check9->setChecked(false);
    p->Text12->setPlainText(recipients.join(u';'));
    p->Text13->setText(QStringLiteral("News"));
    p->Text14->setPlainText(QStringLiteral("Body"));
    return recipients;
}

} // namespace

class ProgressBarsTest : public QObject {
    Q_OBJECT
  private slots:
    void percentSteps();
    void partsOfAWhole();
    void filterRunMovesTheStatusBar_data();
    void filterRunMovesTheStatusBar();
    void sendMovesItsBar();
    void importAndExportMoveAStatusBar_data();
    void importAndExportMoveAStatusBar();
    void tickWaitsForALongCommand_data();
    void tickWaitsForALongCommand();
};

// A million rows reported one by one reach the bar as 101 steps, forward only.
void ProgressBarsTest::percentSteps() {
    QList<int> shown;
    const Progress p = inPercentSteps([&](int percent) { shown << percent; });
    const qint64 total = 1000000;
    for (qint64 i = 0; i <= total; ++i)
        p(i, total);
    p(10, total); // a late, smaller report changes nothing
    QCOMPARE(shown.size(), 101);
    QCOMPARE(shown.first(), 0);
    QCOMPARE(shown.last(), 100);
    QCOMPARE(progressPercent(5, 0), 0);
    QCOMPARE(progressPercent(7, 5), 100);
}

// Two steps of one command move one bar once: the first to half way, the second on to the end.
void ProgressBarsTest::partsOfAWhole() {
    QList<int> shown;
    const Progress whole = inPercentSteps([&](int percent) { shown << percent; });
    const Progress first = partOf(whole, 0, 2), second = partOf(whole, 1, 2);
    for (int i = 0; i <= 4; ++i)
        first(i, 4);
    for (int i = 0; i <= 10; ++i)
        second(i, 10);
    QCOMPARE(shown, (QList<int>{0, 12, 25, 37, 50, 55, 60, 65, 70, 75, 80, 85, 90, 95, 100}));
    QVERIFY(!partOf(Progress(), 0, 2)); // nobody watching: nothing to call
}

void ProgressBarsTest::filterRunMovesTheStatusBar_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<bool>("plainScan");
    QTest::newRow("Filter, precise reading") << "cmdFilterit"
                                             << "Filter" << kFailure << false;
    QTest::newRow("Filter1, plain scan") << "Command58"
                                         << "Filter1" << kFailure << true;
    QTest::newRow("Delete") << "cmdDel"
                            << "Delete"
                            << "WIN A PRIZE" << false;
}

// The filter runs of tab "Set Properties /  Log" have no bar on their page:
// the status bar's bar shows while they read the mail and delete, and hides
// when they end.
void ProgressBarsTest::filterRunMovesTheStatusBar() {
    QFETCH(QString, button);
    QFETCH(QString, key);
    QFETCH(QString, heading);
    QFETCH(bool, plainScan);

    const int count = 1500;
    test::TestApp app;
    fillForFilters(app.home.databasePath(), count);
    QVERIFY(app.settings.write(key, heading));
    if (plainScan)
        QVERIFY(app.settings.write(keys::PlainScan, QStringLiteral("yes")));
    Kestrane& w = app.window();
    QProgressBar* bar = w.statusProgress();
    QVERIFY(bar->isHidden());
    const BarRecord record(bar);
    app.ui.expectTell(QStringLiteral("Finished!"));
    w.properties()->findChild<QPushButton*>(button)->click();
    VERIFY_UI_DONE(app.ui);

    verifyMoved(record, bar, 0);
    // Both steps move it: the reading up to half way, the deletions from there.
    const QList<int> between = record.intermediate();
    QVERIFY(std::any_of(between.begin(), between.end(), [](int v) { return v < 50; }));
    QVERIFY(std::any_of(between.begin(), between.end(), [](int v) { return v > 50; }));
    QVERIFY(bar->isHidden());
    QVERIFY(!w.statusProgress()->running());
    QCOMPARE(masterRows(app), 2 * count - count); // the run did its work
}

// "Send Mail" to many recipients, in transactions of ten: ProgressBar3
// follows the recipients as they go out, the window paints meanwhile, and the
// bar is back at 0 when the send has ended.
void ProgressBarsTest::sendMovesItsBar() {
    test::SmtpServer::Options o;
    o.user = QStringLiteral("me");
    o.password = QStringLiteral("secret");
    o.maxRecipients = 10;
    test::SmtpServer server(o);
    QVERIFY2(server.start(), qPrintable(server.error()));
    test::TestApp app;
    Kestrane& w = app.window();
    SendMailPage* p = w.sendMail();
    const QStringList recipients = composeToMany(app, server, 1000);
    const BarRecord record(p->ProgressBar3);
    // The yields in which the bar moved: the send goes on while the window paints.
    QSet<int> movedInYield;
    connect(p->ProgressBar3, &QProgressBar::valueChanged, this, [&](int v) {
        if (v > 0 && v < 100)
            movedInYield.insert(app.ui.yields());
    });
    p->Command13->click();
    VERIFY_UI_DONE(app.ui);

    verifyMoved(record, p->ProgressBar3, 0);
    QVERIFY2(movedInYield.size() >= 3, qPrintable(QString::number(movedInYield.size())));
    QVERIFY(!w.sending()->sending());
    QStringList got;
    for (const auto& m : server.messages())
        got << m.rcptTos;
    QCOMPARE(got, recipients);
}

void ProgressBarsTest::importAndExportMoveAStatusBar_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("File > Import, plain") << "Import";
    QTest::newRow("File > Import, CSV with names") << "ImportCsv";
    QTest::newRow("File > Export") << "Export";
    QTest::newRow("Export list as CSV") << "ExportCsv";
    QTest::newRow("list-cleaning window, import") << "ImportToClean";
    QTest::newRow("list-cleaning window, export") << "ExportClean";
}

// Import and export of a few thousand rows: the status bar of the window the
// command runs from shows a bar that moves row by row, and hides at the end.
void ProgressBarsTest::importAndExportMoveAStatusBar() {
    QFETCH(QString, command);
    const int count = 3000;
    test::TestApp app;
    const bool exporting = command.startsWith(u"Export");
    const bool cleaning = command.endsWith(u"Clean");
    const QString table = cleaning ? QStringLiteral("import") : QStringLiteral("master");
    if (exporting)
        fillTable(app.home.databasePath(), table, count);
    Kestrane& w = app.window();
    TextManipulator* t = nullptr;
    if (cleaning) {
        w.ManipulateText()->trigger();
        t = w.menus()->textManipulator();
        QVERIFY(t);
    }
    StatusProgress* bar = cleaning ? t->progress : w.statusProgress();
    QVERIFY(bar->isHidden());

    const QString file = app.home.file(exporting ? QStringLiteral("out.txt") : QStringLiteral("in.csv"));
    if (!exporting) {
        QStringList lines;
        if (command == u"ImportCsv")
            lines << QStringLiteral("email,name");
        for (int i = 0; i < count; ++i)
            lines << QStringLiteral("reader%1@example.com,Reader %1").arg(i);
        QVERIFY(platform::writeText(file, lines.join(platform::crlf) + platform::crlf));
        test::expectImport(app.ui, file);
        if (command == u"ImportCsv")
            app.ui.expectTell(
                QStringLiteral("Import finished: %1 added, 0 already in the list, 0 on the do-not-mail "
                               "list, 0 not an address.")
                    .arg(count));
    } else if (command == u"Export") {
        test::expectExport(app.ui, file).expectTell(QStringLiteral("Finished!"));
    } else {
        app.ui.expectSaveFile(file);
        if (cleaning)
            app.ui.expectTell(QStringLiteral("Finished!"));
    }

    const BarRecord record(bar);
    QAction* action =
        cleaning ? t->findChild<QAction*>(command)
                 : w.findChild<QAction*>(command == u"ImportCsv" ? QStringLiteral("Import") : command);
    QVERIFY(action);
    action->trigger();
    VERIFY_UI_DONE(app.ui);

    verifyMoved(record, bar, 0);
    QVERIFY(bar->isHidden());
    QVERIFY(!w.statusProgress()->running());
    if (exporting) {
        auto written = platform::readLines(file);
        QVERIFY(written.has_value());
        QCOMPARE(written->size(), count + (command == u"ExportCsv" ? 1 : 0));
    } else {
        QCOMPARE(rowsOf(app, table), count);
    }
}

void ProgressBarsTest::tickWaitsForALongCommand_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("import") << "Import";
    QTest::newRow("send") << "Send";
}

// The window paints while these commands work, and the schedule's timer ticks
// then too: a due run waits for the next tick instead of running inside them.
void ProgressBarsTest::tickWaitsForALongCommand() {
    QFETCH(QString, command);
    test::SmtpServer::Options o;
    o.user = QStringLiteral("me");
    o.password = QStringLiteral("secret");
    o.maxRecipients = 10;
    test::SmtpServer server(o);
    test::TestApp app;
    Kestrane& w = app.window();
    SchedulePage* s = w.schedule();
    const auto boxes = s->weekdayBoxes();
    for (QCheckBox* day : boxes)
        day->setChecked(true);
    s->Text19->setText(QStringLiteral("1"));
    s->Command15->click();
    app.clock.advanceSecs(120);

    // A tick at the first yield inside the command.
    bool ticked = false;
    QTimer tick;
    tick.setInterval(0);
    connect(&tick, &QTimer::timeout, this, [&] {
        if (w.statusProgress()->running() || w.sending()->sending()) {
            tick.stop();
            ticked = true;
            w.scheduler()->Timer1_Timer();
        }
    });
    tick.start();
    if (command == u"Send") {
        QVERIFY2(server.start(), qPrintable(server.error()));
        composeToMany(app, server, 300);
        w.sendMail()->Command13->click();
    } else {
        const QString file = app.home.file(QStringLiteral("in.txt"));
        QStringList lines;
        for (int i = 0; i < 3000; ++i)
            lines << QStringLiteral("reader%1@example.com").arg(i);
        QVERIFY(platform::writeText(file, lines.join(platform::crlf)));
        test::expectImport(app.ui, file);
        w.Import()->trigger();
    }
    VERIFY_UI_DONE(app.ui);
    QVERIFY(ticked);
    QCOMPARE(s->List2->count(), 0);
    // The next tick runs.
    app.clock.advanceSecs(60);
    w.scheduler()->Timer1_Timer();
    QCOMPARE(s->List2->count(), 1);
}

QTEST_MAIN(ProgressBarsTest)
#include "test_progress_bars.moc"
