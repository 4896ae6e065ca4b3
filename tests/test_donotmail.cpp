#include "app/DoNotMailWindow.h"
#include "app/Kestrane.h"
#include "app/ResultLine.h"
#include "app/commands/MenuCommands.h"
#include "app/commands/RetrievalCommands.h"
#include "app/commands/ScheduleCommands.h"
#include "app/commands/TableCommands.h"
#include "app/pages/MasterPage.h"
#include "app/pages/PropertiesPage.h"
#include "app/pages/SystemPage.h"
#include "database/DataView.h"
#include "database/donotmail.h"
#include "database/fetchedmessages.h"
#include "importexport/namedimport.h"
#include "platform/datetimetext.h"
#include "platform/mail/Profile.h"
#include "platform/paths.h"
#include "platform/textfile.h"
#include "support/PostgresServer.h"
#include "support/TestApp.h"
#include "support/mailboxfiles.h"
#include "support/tablerows.h"
#include "support/uiscripts.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>

using namespace pelnar;
namespace rt = pelnar::retrievaltexts;

namespace {

const QString kBounced = QStringLiteral("wrong.user@customer.example");
const QString kPromo = QStringLiteral("promo@spam.example");
const QString kKeep = QStringLiteral("keep@fine.example");
const QString kFresh = QStringLiteral("fresh@new.example");

QStringList masterOf(test::TestApp& app) {
    return test::selectColumn(app.database(),
                              QStringLiteral("SELECT email FROM master ORDER BY lower(email)"));
}
QStringList listedOf(test::TestApp& app) {
    return test::selectColumn(app.database(),
                              QStringLiteral("SELECT email FROM donotmail ORDER BY lower(email)"));
}

// Master with three addresses; system with a returned message about the
// first and a message under the delete heading from the second.
void fillDatabase(const QString& path) {
    paths::defaultFolder();
    test::insertRows(path, schema::Master, test::kMasterFields,
                     test::rowsOf({kBounced, kPromo, kKeep}, {QStringLiteral("")}));
    test::insertRows(
        path, schema::System, test::kSystemFields,
        {{QStringLiteral("mailer-daemon@isp.example"), QStringLiteral("Mailer"),
          QStringLiteral("MAIL DELIVERY FAILURE"), QStringLiteral(""),
          QStringLiteral("Your message to <%1> could not be delivered.\r\n550 5.1.1 User unknown\r\n")
              .arg(kBounced)},
         {kPromo, kPromo, QStringLiteral("WIN A PRIZE"), QStringLiteral(""),
          QStringLiteral("Click here\r\n")}});
}

// A plain message from an address.
test::TestMessage messageFrom(const QString& address, int n) {
    test::TestMessage m;
    m.file = QStringLiteral("m%1").arg(n);
    m.received = QDateTime(QDate(2026, 12, 1), QTime(9, 0, n % 60));
    m.raw =
        QStringLiteral("From: %1\r\nTo: me@here.example\r\nSubject: Note %2\r\nMessage-ID: <%2@t.example>\r\n"
                       "Date: Tue, 01 Dec 2026 09:00:%3 +0000\r\n\r\nHello %2.\r\n")
            .arg(address)
            .arg(n)
            .arg(n % 60, 2, 10, QLatin1Char('0'))
            .toUtf8();
    return m;
}

// A Maildir Inbox with mail from each address, read by the default profile.
void makeInbox(test::TestApp& app, const QStringList& senders) {
    QList<test::TestMessage> messages;
    for (int i = 0; i < senders.size(); ++i)
        messages << messageFrom(senders[i], i + 1);
    const QString folder = app.home.file(QStringLiteral("Maildir"));
    QVERIFY(test::writeMaildir(folder, messages));
    mail::Profile p;
    p.name = QStringLiteral("Local");
    p.incoming = QStringLiteral("maildir:") + folder;
    p.isDefault = true;
    QVERIFY(mail::Profiles(app.home.configFolder()).save(p));
}

QPushButton* button(Kestrane& w, const QString& name) {
    return w.findChild<QPushButton*>(name);
}

// Runs a filter that removes one address from master.
void runFilter(test::TestApp& app, const QString& filter) {
    Kestrane& w = app.window();
    if (filter == QStringLiteral("returned mail"))
        QVERIFY(app.settings.write(keys::Filter, QStringLiteral("MAIL DELIVERY FAILURE")));
    else
        QVERIFY(app.settings.write(keys::Delete, QStringLiteral("WIN A PRIZE")));
    app.ui.expectTell(QStringLiteral("Finished!"));
    button(w, filter == QStringLiteral("returned mail") ? QStringLiteral("cmdFilterit")
                                                        : QStringLiteral("cmdDel"))
        ->click();
    VERIFY_UI_DONE(app.ui);
}

} // namespace

class DoNotMailTest : public QObject {
    Q_OBJECT
  private slots:
    void fileMadeBeforeGetsTheNewTables();
    void filterRunsKeepWhatTheyRemove_data();
    void filterRunsKeepWhatTheyRemove();
    void removedAddressStaysOut_data();
    void removedAddressStaysOut();
    void addAndChangeAskFirst_data();
    void addAndChangeAskFirst();
    void handDeletionsOnlyWhenAsked_data();
    void handDeletionsOnlyWhenAsked();
    void windowListsSearchesLiftsAndExports_data() { test::addEngineRows(); }
    void windowListsSearchesLiftsAndExports();
    void csvQuotesWhatNeedsIt();
};

// A file of the four tables alone (made before the list existed) opens with
// its rows as they were and the new tables beside them.
void DoNotMailTest::fileMadeBeforeGetsTheNewTables() {
    test::TestHome home;
    const QString path = home.file(QStringLiteral("old.db"));
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
        raw.setDatabaseName(path);
        QVERIFY(raw.open());
        QSqlQuery q(raw);
        for (const QString& sql : schema::createStatements())
            QVERIFY(q.exec(sql));
        QVERIFY(q.exec(QStringLiteral("INSERT INTO master(email, name) VALUES ('a@x.example', 'A')")));
        q.finish();
        raw.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("old"));
    auto db = Database::open(path);
    QVERIFY(db.has_value());
    QVERIFY(donotmail::add(**db, {{QStringLiteral("b@y.example"), QStringLiteral("now"),
                                   donotmail::ReturnedMail, QString(), QString()}}));
    auto entry = donotmail::find(**db, QStringLiteral("B@Y.example"));
    QVERIFY(entry && *entry);
    QCOMPARE((*entry)->reason, donotmail::ReturnedMail);
    QVERIFY((*entry)->detail.isNull());
    QVERIFY(fetched::record(**db, QStringLiteral("maildir:/m "), QStringLiteral("k1")));
    QCOMPARE(fetched::keysOf(**db, QStringLiteral("maildir:/m "))->size(), 1);
    db->reset();
    QCOMPARE(test::selectColumn(path, QStringLiteral("SELECT email FROM master")),
             QStringList{QStringLiteral("a@x.example")});
}

void DoNotMailTest::filterRunsKeepWhatTheyRemove_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("removed");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("detail"); // null: none
    for (const QString& engine : test::engines()) {
        QTest::addRow("%s, returned mail", qPrintable(engine))
            << engine << "returned mail" << kBounced << donotmail::ReturnedMail
            << "hard bounce, 550 5.1.1 User unknown";
        QTest::addRow("%s, subject heading", qPrintable(engine))
            << engine << "subject heading" << kPromo << "WIN A PRIZE" << QString();
    }
}

// The entry names the run's date, its reason and the log block it came from.
void DoNotMailTest::filterRunsKeepWhatTheyRemove() {
    QFETCH(QString, filter);
    QFETCH(QString, removed);
    QFETCH(QString, reason);
    QFETCH(QString, engine);
    test::TestApp app;
    app.useEngine(engine);
    fillDatabase(app.database());
    runFilter(app, filter);
    QCOMPARE(listedOf(app), QStringList{removed});
    auto db = app.window().Data2()->database();
    auto entry = donotmail::find(**db, removed);
    QVERIFY(entry && *entry);
    QCOMPARE((*entry)->date, datetimetext::format(app.clock.now()));
    QCOMPARE((*entry)->reason, reason);
    QFETCH(QString, detail);
    QCOMPARE((*entry)->detail, detail);
    QCOMPARE((*entry)->detail.isNull(), detail.isNull());
    QVERIFY((*entry)->block.startsWith(datetimetext::format(app.clock.now())));
    QVERIFY((*entry)->block.contains(removed));
    QVERIFY(!masterOf(app).contains(removed));
    // A returned-mail run adds its counts by class.
    QCOMPARE(app.window().resultLine()->text(),
             filter == QStringLiteral("returned mail")
                 ? QStringLiteral(
                       "1 address removed. Returned mail: 1 removed as hard bounces, 0 removed after soft "
                       "bounces, 0 soft bounces counted, 0 refused because of the sender.")
                 : QStringLiteral("1 address removed."));
}

void DoNotMailTest::removedAddressStaysOut_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("road");
    for (const QString& engine : test::engines()) {
        for (const char* filter : {"returned mail", "subject heading"})
            for (const char* road :
                 {"Get Emails", "Add To Master", "Import", "Import with names", "scheduled run"})
                QTest::addRow("%s, %s, then %s", qPrintable(engine), filter, road)
                    << engine << QString::fromLatin1(filter) << QString::fromLatin1(road);
    }
}

// An address a filter removed never comes back by a later road, while a new
// address does; the status bar tells what was skipped.
void DoNotMailTest::removedAddressStaysOut() {
    QFETCH(QString, filter);
    QFETCH(QString, road);
    QFETCH(QString, engine);
    test::TestApp app;
    app.useEngine(engine);
    fillDatabase(app.database());
    const QString removed = filter == QStringLiteral("returned mail") ? kBounced : kPromo;
    // In another letter case: the list compares as master does.
    const QString comesBack = removed.toUpper();
    makeInbox(app, {comesBack, kFresh});
    QVERIFY(app.settings.write(keys::WarningMessages, QStringLiteral("1")));
    runFilter(app, filter);
    Kestrane& w = app.window();
    // The next road runs without filters.
    QVERIFY(app.settings.remove(keys::Filter));
    QVERIFY(app.settings.remove(keys::Delete));

    QString status;
    if (road == QStringLiteral("Get Emails")) {
        test::expectFilterQuestions(app.ui);
        w.systemPage()->Command2->click();
        status = QStringLiteral("2 new messages; 1 address added, 0 removed, 1 skipped as removed before.");
    } else if (road == QStringLiteral("Add To Master")) {
        test::execSql(
            app.database(),
            QStringLiteral("INSERT INTO system(email, name, subject) VALUES (?, '', 'x'), (?, '', 'y')"),
            {comesBack, kFresh});
        w.master()->Command44->click();
        status = QString(); // a copy by hand tells nothing new
    } else if (road.startsWith(QStringLiteral("Import"))) {
        const bool named = road.endsWith(QStringLiteral("names"));
        const QString file = app.home.file(QStringLiteral("list.csv"));
        QVERIFY(textfile::writeText(
            file, named ? QStringLiteral("Email,Name\r\n%1,Back\r\n%2,Fresh\r\n").arg(comesBack, kFresh)
                        : comesBack + u',' + kFresh + QStringLiteral("\r\n")));
        test::expectImport(app.ui, file);
        if (named)
            app.ui.expectTell(namedimport::summary(namedimport::Outcome{1, 0, 1, {}}));
        w.Import()->trigger();
        status = QStringLiteral("Imported 1 address, 1 skipped as removed before.");
    } else {
        w.scheduler()->runSchedule_Click();
        status = QStringLiteral("2 new messages; 1 address added, 0 removed, 1 skipped as removed before.");
    }
    VERIFY_UI_DONE(app.ui);
    const QStringList master = masterOf(app);
    QVERIFY2(!master.contains(removed, Qt::CaseInsensitive), qPrintable(master.join(u' ')));
    QVERIFY(master.contains(kFresh));
    QCOMPARE(listedOf(app), QStringList{removed});
    if (!status.isEmpty())
        QCOMPARE(w.resultLine()->text(), status);
}

void DoNotMailTest::addAndChangeAskFirst_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("yes");
    for (const QString& engine : test::engines()) {
        QTest::addRow("%s, Add, Yes lifts and adds", qPrintable(engine)) << engine << "Add" << true;
        QTest::addRow("%s, Add, No keeps it out", qPrintable(engine)) << engine << "Add" << false;
        QTest::addRow("%s, Change, Yes lifts and changes", qPrintable(engine)) << engine << "Change" << true;
        QTest::addRow("%s, Change, No changes nothing", qPrintable(engine)) << engine << "Change" << false;
    }
}

void DoNotMailTest::addAndChangeAskFirst() {
    QFETCH(QString, command);
    QFETCH(bool, yes);
    QFETCH(QString, engine);
    test::TestApp app;
    app.useEngine(engine);
    fillDatabase(app.database());
    runFilter(app, QStringLiteral("returned mail"));
    Kestrane& w = app.window();
    auto db = w.Data2()->database();
    const donotmail::Entry entry = **donotmail::find(**db, kBounced);
    const QString typed = QStringLiteral("Wrong.User@customer.example");
    app.ui.expect(tabletexts::askPutBack(entry), Buttons::YesNo, Icon::Question,
                  yes ? Answer::Yes : Answer::No);
    QVERIFY(tabletexts::askPutBack(entry).contains(entry.date));
    QVERIFY(tabletexts::askPutBack(entry).contains(donotmail::ReturnedMail));
    if (command == QStringLiteral("Add")) {
        w.master()->Text1->setText(typed);
        w.master()->cmdADD->click();
        QCOMPARE(w.master()->Text1->text(), yes ? QString() : typed);
    } else {
        w.master()->Text2->setText(kKeep);
        w.master()->Text7->setText(typed);
        w.master()->Command21->click();
    }
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(masterOf(app).contains(kBounced, Qt::CaseInsensitive), yes);
    QCOMPARE(listedOf(app).isEmpty(), yes);
    if (command == QStringLiteral("Change"))
        QCOMPARE(masterOf(app).contains(kKeep), !yes);
}

void DoNotMailTest::handDeletionsOnlyWhenAsked_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("keepOff");
    QTest::addColumn<QStringList>("listed");
    for (const QString& engine : test::engines()) {
        QTest::addRow("%s, Delete A Record", qPrintable(engine))
            << engine << "Command43" << false << QStringList{};
        QTest::addRow("%s, Delete A Record, kept off", qPrintable(engine))
            << engine << "Command43" << true << QStringList{kBounced};
        QTest::addRow("%s, Delete All Records", qPrintable(engine))
            << engine << "Command42" << false << QStringList{};
        QTest::addRow("%s, Delete All Records, kept off", qPrintable(engine))
            << engine << "Command42" << true << QStringList{kPromo, kKeep, kBounced};
    }
}

void DoNotMailTest::handDeletionsOnlyWhenAsked() {
    QFETCH(QString, command);
    QFETCH(bool, keepOff);
    QFETCH(QStringList, listed);
    QFETCH(QString, engine);
    test::TestApp app;
    app.useEngine(engine);
    fillDatabase(app.database());
    Kestrane& w = app.window();
    w.master()->chkDoNotMail->setChecked(keepOff);
    if (command == QStringLiteral("Command43")) {
        app.ui.expectTell(
            QStringLiteral(
                "To delete a record, click on the record you wish to delete and then press this button"),
            Icon::Information);
        app.ui.expect(QStringLiteral("Are you sure you want to delete this record?"), Buttons::OkCancel,
                      Icon::Question, Answer::Ok);
    } else {
        app.ui.expect(QStringLiteral("Are you sure you want to delete ALL records?"), Buttons::OkCancel,
                      Icon::Question, Answer::Ok);
    }
    button(w, command)->click(); // the first row, kBounced, is current
    VERIFY_UI_DONE(app.ui);
    std::sort(listed.begin(), listed.end(),
              [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
    QCOMPARE(listedOf(app), listed);
    if (keepOff)
        QCOMPARE(test::selectColumn(app.database(), QStringLiteral("SELECT DISTINCT reason FROM donotmail")),
                 QStringList{donotmail::DeletedByHand});
}

// The window from the File menu: every entry with date and reason, a search,
// lifting the chosen ones, and export of the whole list.
void DoNotMailTest::windowListsSearchesLiftsAndExports() {
    QFETCH(QString, engine);
    test::TestApp app;
    app.useEngine(engine);
    fillDatabase(app.database());
    runFilter(app, QStringLiteral("returned mail"));
    runFilter(app, QStringLiteral("subject heading"));
    Kestrane& w = app.window();
    w.DoNotMail()->trigger();
    DoNotMailWindow* list = w.menus()->doNotMailWindow();
    QVERIFY(list && list->isVisible());
    QCOMPARE(list->grdList->rowCount(), 2);
    QCOMPARE(list->lblCount->text(), QStringLiteral("2 addresses"));
    // The latest removal first.
    QCOMPARE(list->grdList->item(0, 0)->text(), kPromo);
    QCOMPARE(list->grdList->item(0, 1)->text(), datetimetext::format(app.clock.now()));
    QCOMPARE(list->grdList->item(0, 2)->text(), QStringLiteral("WIN A PRIZE"));
    QCOMPARE(list->grdList->item(1, 2)->text(), donotmail::ReturnedMail);

    // A search matches the address or the reason, letter case ignored.
    list->txtSearch->setText(QStringLiteral("RETURNED"));
    list->cmdSearch->click();
    QCOMPARE(list->grdList->rowCount(), 1);
    QCOMPARE(list->grdList->item(0, 0)->text(), kBounced);

    const QString file = app.home.file(QStringLiteral("removed.csv"));
    app.ui.expectSaveFile(file);
    app.ui.expectTell(QStringLiteral("Finished!"));
    list->cmdExport->click();
    VERIFY_UI_DONE(app.ui);
    const QString date = datetimetext::format(app.clock.now());
    QCOMPARE(*textfile::readText(file),
             QStringLiteral("email,date,reason,detail\r\n%1,%2,WIN A PRIZE,\r\n"
                            "%3,%2,returned mail,\"hard bounce, 550 5.1.1 User unknown\"\r\n")
                 .arg(kPromo, date, kBounced));

    // Nothing chosen: told; then the chosen row comes off the list.
    list->grdList->clearSelection();
    app.ui.expectTell(QStringLiteral("Choose the addresses to take off the list first."));
    list->cmdLift->click();
    VERIFY_UI_DONE(app.ui);
    list->grdList->selectRow(0);
    list->cmdLift->click();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(listedOf(app), QStringList{kPromo});
    QCOMPARE(list->grdList->rowCount(), 0); // the search still shows "RETURNED"
    list->txtSearch->clear();
    list->cmdSearch->click();
    QCOMPARE(list->grdList->rowCount(), 1);
}

void DoNotMailTest::csvQuotesWhatNeedsIt() {
    const QString text = donotmail::csvText({{QStringLiteral("a@x.example"),
                                              QStringLiteral("1/2/26 10:00:00"),
                                              QStringLiteral("Re: \"offer\", last"),
                                              QStringLiteral("5.1.1"),
                                              {}}});
    QCOMPARE(text,
             QStringLiteral("email,date,reason,detail\r\na@x.example,1/2/26 10:00:00,\"Re: \"\"offer\"\", "
                            "last\",5.1.1\r\n"));
}

QTEST_MAIN(DoNotMailTest)
#include "test_donotmail.moc"
