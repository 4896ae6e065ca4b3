#include "app/Kestrane.h"
#include "app/commands/ConfigCommands.h"
#include "app/databasechoice.h"
#include "app/pages/PropertiesPage.h"
#include "database/DataView.h"
#include "support/DovecotServer.h"
#include "support/PostgresServer.h"
#include "support/TestApp.h"
#include "support/files.h"

#include <QAction>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace pelnar;
using namespace pelnar::configtexts;

namespace {

// A step of a script: "?ok <text>" or "?cancel <text>" is a question (OK and
// Cancel, question icon), "?yes <text>" or "?no <text>" one with Yes and No, "! <text>" an OK box without
// icon, "i <text>" an OK box with the information icon, "open <path>" or "open" the open-file dialog.
void script(test::ScriptedUi& ui, const QStringList& steps) {
    for (const QString& step : steps) {
        const qsizetype space = step.indexOf(u' ');
        const QString kind = space < 0 ? step : step.left(space);
        const QString text = space < 0 ? QString() : step.mid(space + 1);
        if (kind == QStringLiteral("?ok"))
            ui.expect(text, Buttons::OkCancel, Icon::Question, Answer::Ok);
        else if (kind == QStringLiteral("?cancel"))
            ui.expect(text, Buttons::OkCancel, Icon::Question, Answer::Cancel);
        else if (kind == QStringLiteral("?yes"))
            ui.expect(text, Buttons::YesNo, Icon::Question, Answer::Yes);
        else if (kind == QStringLiteral("?no"))
            ui.expect(text, Buttons::YesNo, Icon::Question, Answer::No);
        else if (kind == QStringLiteral("!"))
            ui.expectTell(text);
        else if (kind == QStringLiteral("i"))
            ui.expectTell(text, Icon::Information);
        else if (kind == QStringLiteral("open"))
            ui.expectOpenFile(text.isEmpty() ? std::nullopt : std::optional<QString>(text));
        else
            QTest::qFail(qPrintable(QStringLiteral("bad step ") + step), __FILE__, __LINE__);
    }
}

QString q(const QString& kind, const QString& text) {
    return kind + u' ' + text;
}

const QString Missing = QStringLiteral("<missing>");

} // namespace

class ConfigTest : public QObject {
    Q_OBJECT
  private slots:
    void profileApply_data();
    void profileApply();
    void profileDeleteAndGet();
    void databaseApply_data();
    void databaseApply();
    void databaseChangeRepointsOnlyTheSystemView();
    void databaseApplyRefusesAForeignFile_data();
    void databaseApplyRefusesAForeignFile();
    void databaseApplyTakesAServerUrl_data();
    void databaseApplyTakesAServerUrl();

  private:
    test::PostgresServer server_;
};

void ConfigTest::profileApply_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("storedAfter");
    QTest::addColumn<QString>("boxAfter");
    QTest::addColumn<QString>("userAfter");

    const QString home = QStringLiteral("Home"), work = QStringLiteral("Work");
    QTest::newRow("cancel at the first question empties the box")
        << work << home << QStringList{q("?cancel", AskProfile)} << work << QString() << QString();
    QTest::newRow("empty box") << Missing << QString()
                               << QStringList{q("?ok", AskProfile), q("!", WriteProfile)} << Missing
                               << QString() << QString();
    QTest::newRow("first profile") << Missing << home
                                   << QStringList{q("?ok", AskProfile), q("!", ProfileAdded)} << home << home
                                   << home;
    QTest::newRow("stored empty counts as not set")
        << QString() << home << QStringList{q("?ok", AskProfile), q("!", ProfileAdded)} << home << home
        << home;
    QTest::newRow("same profile stores nothing")
        << home << home << QStringList{q("?ok", AskProfile), q("!", AlreadySet)} << home << home << QString();
    QTest::newRow("letter case counts as a change")
        << home << QStringLiteral("home")
        << QStringList{q("?ok", AskProfile), q("?ok", AskChangeProfile),
                       q("!", QStringLiteral("Your Profile name has been changed to home"))}
        << QStringLiteral("home") << QStringLiteral("home") << QStringLiteral("home");
    QTest::newRow("cancel the change empties the box")
        << home << work << QStringList{q("?ok", AskProfile), q("?cancel", AskChangeProfile)} << home
        << QString() << QString();
    QTest::newRow("trailing blank is kept")
        << home << QStringLiteral("Home ")
        << QStringList{q("?ok", AskProfile), q("?ok", AskChangeProfile),
                       q("!", QStringLiteral("Your Profile name has been changed to Home "))}
        << QStringLiteral("Home ") << QStringLiteral("Home ") << QStringLiteral("Home ");
}

void ConfigTest::profileApply() {
    QFETCH(QString, stored);
    QFETCH(QString, box);
    QFETCH(QStringList, steps);
    QFETCH(QString, storedAfter);
    QFETCH(QString, boxAfter);
    QFETCH(QString, userAfter);

    test::TestApp app;
    if (stored != Missing)
        QVERIFY(app.settings.write(keys::Profile, stored));
    Kestrane& w = app.window();
    w.properties()->Text3->setText(box);
    script(app.ui, steps);
    w.properties()->Command4->click();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(app.settings.read(keys::Profile, Missing), storedAfter);
    QCOMPARE(w.properties()->Text3->text(), boxAfter);
    QCOMPARE(app.mail.userName(), userAfter);
}

void ConfigTest::profileDeleteAndGet() {
    test::TestApp app;
    QVERIFY(app.settings.write(keys::Profile, QStringLiteral("Home")));
    Kestrane& w = app.window();
    w.properties()->cmdGet->click();
    QCOMPARE(w.properties()->Text3->text(), QStringLiteral("Home"));
    app.mail.setUserName(QStringLiteral("Home"));

    script(app.ui, {q("?cancel", AskDeleteProfile)});
    w.properties()->cmdDel1->click();
    QCOMPARE(app.settings.read(keys::Profile), QStringLiteral("Home"));

    script(app.ui, {q("?ok", AskDeleteProfile), q("!", ProfileDeleted)});
    w.properties()->cmdDel1->click();
    QCOMPARE(app.settings.read(keys::Profile, Missing), Missing);
    // The box and the session's user name stay until something else sets them.
    QCOMPARE(w.properties()->Text3->text(), QStringLiteral("Home"));
    QCOMPARE(app.mail.userName(), QStringLiteral("Home"));

    // Nothing stored: the confirmation all the same.
    script(app.ui, {q("?ok", AskDeleteProfile), q("!", ProfileDeleted)});
    w.properties()->cmdDel1->click();
    w.properties()->cmdGet->click();
    QCOMPARE(w.properties()->Text3->text(), QString());
    VERIFY_UI_DONE(app.ui);
}

void ConfigTest::databaseApply_data() {
    // "<db>" stands for the stored default database, "<other>" for another file.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("storedAfter");
    QTest::addColumn<QString>("boxAfter");
    QTest::addColumn<QString>("systemViewAfter");

    const QString db = QStringLiteral("<db>"), other = QStringLiteral("<other>");
    const QStringList start = {q("i", DatabaseWarning), q("?ok", AskDatabase)};
    QTest::newRow("cancel at the second question")
        << db << QStringList{q("i", DatabaseWarning), q("?cancel", AskDatabase)} << db << db << db;
    QTest::newRow("no file chosen") << db << start + QStringList{QStringLiteral("open"), q("!", GivePath)}
                                    << db << db << db;
    QTest::newRow("the stored file again")
        << db << start + QStringList{q("open", db), q("!", AlreadySet)} << db << db << db;
    // "<other>" names no file yet: a new database there only when the user agrees.
    const QString makeOther = q("?yes", app::newDatabaseQuestion(other));
    QTest::newRow("change") << db
                            << start + QStringList{q("open", other), makeOther, q("?ok", AskChangeDatabase),
                                                   q("!", DatabaseChanged)}
                            << other << other << other;
    QTest::newRow("cancel the change puts the stored location back")
        << db << start + QStringList{q("open", other), makeOther, q("?cancel", AskChangeDatabase)} << db << db
        << db;
    QTest::newRow("stored empty") << QString()
                                  << start + QStringList{q("open", other), makeOther, q("!", DatabaseStored)}
                                  << other << other << other;
    QTest::newRow("missing reads as 0, cancel puts 0 back")
        << Missing << start + QStringList{q("open", other), makeOther, q("?cancel", AskChangeDatabase)}
        << Missing << QStringLiteral("0") << db;
    QTest::newRow("no new database: nothing changes")
        << db << start + QStringList{q("open", other), q("?no", app::newDatabaseQuestion(other))} << db << db
        << db;
}

void ConfigTest::databaseApply() {
    QFETCH(QString, stored);
    QFETCH(QStringList, steps);
    QFETCH(QString, storedAfter);
    QFETCH(QString, boxAfter);
    QFETCH(QString, systemViewAfter);

    test::TestApp app;
    Kestrane& w = app.window();
    const QString db = app.home.databasePath(), other = app.home.file(QStringLiteral("other.db"));
    auto real = [&](QString s) {
        return s.replace(QStringLiteral("<db>"), db).replace(QStringLiteral("<other>"), other);
    };
    if (stored == Missing)
        QVERIFY(app.settings.remove(keys::Database));
    else if (stored.isEmpty())
        QVERIFY(app.settings.write(keys::Database, QString()));
    for (QString& s : steps)
        s = real(s);
    script(app.ui, steps);
    w.properties()->Command35->click();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(app.settings.read(keys::Database, Missing), real(storedAfter));
    QCOMPARE(w.properties()->Text25->text(), real(boxAfter));
    QCOMPARE(w.Data1()->databaseName(), real(systemViewAfter));
    QCOMPARE(w.Data2()->databaseName(), db);
}

void ConfigTest::databaseChangeRepointsOnlyTheSystemView() {
    test::TestApp app;
    const QString other = app.home.file(QStringLiteral("other.db"));
    {
        // Another database with one address in master.
        DataView view;
        view.setDatabaseName(other);
        view.setRecordSource(Query::wholeTable(schema::Master));
        QVERIFY(view.addNew({{QStringLiteral("email"), QStringLiteral("a@other.example")}}));
    }
    Kestrane& w = app.window();
    QCOMPARE(w.Data2()->recordCount(), 0);
    script(app.ui, {q("i", DatabaseWarning), q("?ok", AskDatabase), q("open", other),
                    q("?ok", AskChangeDatabase), q("!", DatabaseChanged)});
    w.properties()->Command35->click();
    VERIFY_UI_DONE(app.ui);
    // The system view is pointed at the new file but not refreshed; the master
    // view keeps its file and rows until the next start.
    QCOMPARE(w.Data1()->databaseName(), other);
    QCOMPARE(w.Data2()->databaseName(), app.home.databasePath());
    QVERIFY(w.Data2()->refresh());
    QCOMPARE(w.Data2()->recordCount(), 0);
    w.properties()->cmdGet2->click();
    QCOMPARE(w.properties()->Text25->text(), other);
}

void ConfigTest::databaseApplyRefusesAForeignFile_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("why");
    QTest::newRow("another program's SQLite file") << "foreign"
                                                   << "it holds another program's tables";
    QTest::newRow("not an SQLite file") << "not sqlite"
                                        << "it is not an SQLite database";
}

// A file that is not a Pelnar database is refused when chosen: the setting and
// the views keep their database, and the file stays byte for byte as it was.
void ConfigTest::databaseApplyRefusesAForeignFile() {
    QFETCH(QString, file);
    QFETCH(QString, why);
    if (test::sqliteTool().isEmpty())
        QSKIP("needs the sqlite3 tool");
    test::TestApp app;
    Kestrane& w = app.window();
    const QString db = app.home.databasePath(), other = app.home.file(QStringLiteral("other.db"));
    test::makeDatabaseFile(other, file);
    const QByteArray before = test::readFile(other);
    script(app.ui, {q("i", DatabaseWarning), q("?ok", AskDatabase), q("open", other)});
    app.ui.expectStartingWith(QStringLiteral("The database %1 could not be opened: %2").arg(other, why),
                              Buttons::Ok, Icon::Exclamation, Answer::Ok);
    w.properties()->Command35->click();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(app.settings.read(keys::Database), db);
    QCOMPARE(w.properties()->Text25->text(), db);
    QCOMPARE(w.Data1()->databaseName(), db);
    QCOMPARE(test::readFile(other), before);
    QVERIFY(!QFileInfo::exists(other + QStringLiteral("-wal")));
}

void ConfigTest::databaseApplyTakesAServerUrl_data() {
    // "<new>" stands for a new database on the tests' server, "<db>" for the
    // stored file, "<typed>" for what was typed.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("told");     // the last box, by its start
    QTest::addColumn<QString>("boxAfter"); // the setting and the system view: "<db>" unless taken
    // Left in the box for correction, unless it may hold a password.
    QTest::newRow("a password in it") << "postgresql://pelnar_test:hunter2@127.0.0.1:<port>/x"
                                      << "Leave the password out"
                                      << "<db>";
    QTest::newRow("nobody listening") << "postgresql://pelnar_test@127.0.0.1:<closed>/x"
                                      << "The database postgresql://pelnar_test@127.0.0.1:"
                                      << "<typed>";
    QTest::newRow("no such database") << "postgresql://pelnar_test@127.0.0.1:<port>/nowhere"
                                      << "The database postgresql://pelnar_test@127.0.0.1:"
                                      << "<typed>";
}

// A URL typed into the box is signed on to before anything is stored: taken,
// its tables are made on the server; refused, the setting and the views keep
// the file, and a password typed into the URL is neither shown nor kept.
void ConfigTest::databaseApplyTakesAServerUrl() {
    QFETCH(QString, typed);
    QFETCH(QString, told);
    QFETCH(QString, boxAfter);
    QString why;
    if (!server_.running())
        QVERIFY2(server_.start(&why), qPrintable(why));
    test::TestApp app;
    Kestrane& w = app.window();
    const QString db = app.home.databasePath();
    const QString fresh = server_.newDatabase();
    typed.replace(QStringLiteral("<new>"), fresh)
        .replace(QStringLiteral("<port>"), QString::number(server_.port()))
        .replace(QStringLiteral("<closed>"), QString::number(test::freePort()));
    boxAfter.replace(QStringLiteral("<new>"), fresh)
        .replace(QStringLiteral("<db>"), db)
        .replace(QStringLiteral("<typed>"), typed);
    const bool taken = boxAfter == fresh;
    w.properties()->Text25->setText(typed);
    script(app.ui, {q("i", DatabaseWarning), q("?ok", AskDatabase)});
    if (taken)
        script(app.ui, {q("?ok", AskChangeDatabase), q("!", told)});
    else
        app.ui.expectStartingWith(told, Buttons::Ok, Icon::Exclamation, Answer::Ok);
    w.properties()->Command35->click();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(w.properties()->Text25->text(), boxAfter);
    QCOMPARE(app.settings.read(keys::Database), taken ? fresh : db);
    QCOMPARE(w.Data1()->databaseName(), taken ? fresh : db);
    QCOMPARE(w.Data2()->databaseName(), db);
    if (taken)
        QCOMPARE(server_.psql(fresh, QStringLiteral("SELECT count(*) FROM master")), QStringLiteral("0"));
    for (const QString& text : app.ui.shown())
        QVERIFY2(!text.contains(QStringLiteral("hunter2")), qPrintable(text));
    QCOMPARE(test::filesHolding(app.home.path(), QStringLiteral("hunter2")), QStringList());
}

QTEST_MAIN(ConfigTest)
#include "test_config.moc"
