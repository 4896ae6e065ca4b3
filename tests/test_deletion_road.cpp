// The road of "Get Emails" and of the scheduled run without a window: the
// Inbox (a real Maildir) into the system table of a real database, the copy
// into master, then the filter passes, each logged and replayed.
#include "database/DataView.h"
#include "database/donotmail.h"
#include "database/mastertable.h"
#include "intake/deletionlog.h"
#include "intake/deletionroad.h"
#include "intake/retrieval.h"
#include "platform/datetimetext.h"
#include "platform/mail/Profile.h"
#include "platform/paths.h"
#include "platform/textfile.h"
#include "support/TestApp.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace pelnar;

namespace {

const QString kFailure = QStringLiteral("MAIL DELIVERY FAILURE");
const QString kUndelivered = QStringLiteral("Undelivered");
const QString kPrize = QStringLiteral("WIN A PRIZE");

QByteArray message(const QString& from, const QString& subject, const QString& body) {
    return (QStringLiteral("From: ") + from + QStringLiteral("\r\nTo: list@example.org\r\nSubject: ") +
            subject + QStringLiteral("\r\nDate: Fri, 18 Dec 2026 08:00:00 +0000\r\n\r\n") + body)
        .toUtf8();
}

// The Inbox: a returned message, a standard delivery report, two offers of two
// senders and a friend's message.
bool writeInbox(const QString& folder) {
    auto report = platform::readText(QStringLiteral(PELNAR_TEST_DATA "/mail/08-delivery-report.eml"));
    if (!report)
        return false;
    const QList<QByteArray> messages{
        message(QStringLiteral("mailer-daemon@isp.example"), kFailure,
                QStringLiteral("Your message to <wrong.user@customer.example> could not be delivered.\r\n"
                               "The mail server said: 550 5.1.1 User unknown.\r\n")),
        report->toUtf8(),
        message(QStringLiteral("promo@spam.example"), kPrize, QStringLiteral("Click here\r\n")),
        message(QStringLiteral("promo2@spam.example"), kPrize, QStringLiteral("Last chance\r\n")),
        message(QStringLiteral("friend@fine.example"), QStringLiteral("Hello"),
                QStringLiteral("See you at noon.\r\n")),
    };
    for (const QString& sub : {QStringLiteral("new"), QStringLiteral("cur"), QStringLiteral("tmp")})
        if (!QDir().mkpath(folder + u'/' + sub))
            return false;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        QFile f(folder + QStringLiteral("/new/%1.road.host").arg(1000 + i));
        if (!f.open(QIODevice::WriteOnly) || f.write(messages[i]) != messages[i].size())
            return false;
    }
    return true;
}

// The addresses the list held before any mail came in.
const QStringList kListed{QStringLiteral("wrong.user@customer.example"),
                          QStringLiteral("nobody@invalid.example"), QStringLiteral("keep@fine.example")};

QStringList emails(DataView& view, const QString& table) {
    view.setRecordSource(Query::wholeTable(table));
    if (!view.refresh())
        return {QStringLiteral("<unreadable>")};
    QStringList out;
    for (view.moveFirst(); !view.eof(); view.moveNext())
        out << view.text(QStringLiteral("email"));
    out.sort(Qt::CaseInsensitive);
    return out;
}

QString fileText(const QString& path) {
    auto t = platform::readText(path);
    return t ? *t : QStringLiteral("<missing>");
}

// The program on a temporary home without its window: settings, the mail
// layer with a profile on the Maildir, the database with the listed addresses.
struct Road {
    test::TestApp app; // window() is never called
    DataView system;

    Road() {
        const QString folder = app.home.file(QStringLiteral("Maildir"));
        QVERIFY(writeInbox(folder));
        mail::Profile p;
        p.name = QStringLiteral("Local");
        p.incoming = QStringLiteral("maildir:") + folder;
        QVERIFY(mail::Profiles(app.home.configFolder()).save(p));
        app.mail.setUserName(p.name);
        QVERIFY(app.settings.writeStartupDefaults());
        QVERIFY(app.settings.write(keys::Filter, kFailure));
        QVERIFY(app.settings.write(keys::Filter1, QStringLiteral(" ") + kUndelivered));
        QVERIFY(app.settings.write(keys::Delete, kPrize));
        system.setDatabaseName(app.settings.read(keys::Database));
        DataView master;
        master.setDatabaseName(app.settings.read(keys::Database));
        master.setRecordSource(Query::wholeTable(schema::Master));
        for (const QString& e : kListed)
            QVERIFY(master.addNew({{QStringLiteral("email"), e}, {QStringLiteral("name"), QString()}}));
        system.setRecordSource(Query::wholeTable(schema::System));
    }

    // One run: the Inbox, the copy into master, the filter passes chosen.
    intake::FilterReport run(intake::OnFailure mode, bool returnedMail, bool subjectHeadings,
                             const intake::FilterHooks& hooks = {}) {
        const intake::RetrievalReport got = intake::retrieveInbox(app.mail, system, mode, {});
        if (!got.complete())
            qWarning("retrieval: %s", qPrintable(intake::failureText(got)));
        auto db = system.database();
        if (!db || !copySystemToMaster(**db, intake::uncopiedFrom(system)))
            qWarning("the copy into master failed");
        return intake::runFilters(
            system, intake::filterPlan(app.settings, app.mail.ownAddresses(), returnedMail, subjectHeadings),
            app.clock, hooks);
    }

    QString block(const QStringList& items) const {
        return intake::deletionBlock(
            platform::formatDateTime(app.clock.now()),
            items.isEmpty() ? QString() : QStringLiteral("\r\n") + items.join(QStringLiteral("\r\n")));
    }

    QString reasonOf(const QString& email) {
        auto db = system.database();
        auto entry = db ? donotmail::find(**db, email) : tl::unexpected(db.error());
        return entry && *entry ? (*entry)->reason : QString();
    }
};

const QStringList kSenders{QStringLiteral("friend@fine.example"), QStringLiteral("mailer-daemon@isp.example"),
                           QStringLiteral("MAILER-DAEMON@mx.example.net"),
                           QStringLiteral("promo2@spam.example"), QStringLiteral("promo@spam.example")};

QStringList without(QStringList list, const QStringList& gone) {
    for (const QString& g : gone)
        list.removeAll(g);
    list.sort(Qt::CaseInsensitive);
    return list;
}

} // namespace

class DeletionRoadTest : public QObject {
    Q_OBJECT
  private slots:
    void getEmails_data();
    void getEmails();
    void scheduledRunTwice();
    void hooksFollowTheRoad();
    void unwritableLogDeletesNothing();
    void logLineBreaksAreCrlf();
};

void DeletionRoadTest::getEmails_data() {
    QTest::addColumn<bool>("returnedMail");
    QTest::addColumn<bool>("subjectHeadings");
    QTest::addColumn<bool>("plainScan");
    QTest::addColumn<QStringList>("removed"); // from master, with the reason they get
    QTest::addColumn<QStringList>("reasons");
    QTest::addColumn<QList<QStringList>>("blocks"); // the items of each log block, in order

    const QStringList failed{QStringLiteral("wrong.user@customer.example"),
                             QStringLiteral("nobody@invalid.example")};
    const QStringList offers{QStringLiteral("promo@spam.example"), QStringLiteral("promo2@spam.example")};
    const QString returned = donotmail::ReturnedMail;
    const QList<QStringList> returnedBlocks{{failed[0], kFailure}, {failed[1], kUndelivered}, {}};

    QTest::newRow("no filter") << false << false << false << QStringList() << QStringList()
                               << QList<QStringList>();
    // Precise reading removes the failed recipients of both, never the senders.
    QTest::newRow("returned mail") << true << false << false << failed << QStringList{returned, returned}
                                   << returnedBlocks;
    QTest::newRow("subject headings")
        << false << true << false << offers << QStringList{kPrize, kPrize} << QList<QStringList>{offers};
    // The scheduled run's choice: every filter.
    QTest::newRow("both") << true << true << false << failed + offers
                          << QStringList{returned, returned, kPrize, kPrize}
                          << returnedBlocks + QList<QStringList>{offers};
    // The plain scan lists each sender and every address of its text.
    const QString isp = QStringLiteral("mailer-daemon@isp.example");
    const QString mx = QStringLiteral("MAILER-DAEMON@mx.example.net");
    QTest::newRow("returned mail, plain scan")
        << true << false << true << QStringList{isp, failed[0], mx, failed[1]}
        << QStringList{returned, returned, returned, returned}
        << QList<QStringList>{{isp, failed[0], kFailure}, {mx, failed[1], kUndelivered}, {}};
}

void DeletionRoadTest::getEmails() {
    QFETCH(bool, returnedMail);
    QFETCH(bool, subjectHeadings);
    QFETCH(bool, plainScan);
    QFETCH(QStringList, removed);
    QFETCH(QStringList, reasons);
    QFETCH(QList<QStringList>, blocks);

    Road road;
    if (plainScan)
        QVERIFY(road.app.settings.write(keys::PlainScan, QStringLiteral("yes")));
    const intake::FilterReport report = road.run(intake::OnFailure::Stop, returnedMail, subjectHeadings);

    QVERIFY(!report.failed);
    QCOMPARE(report.removed, qint64(removed.size()));
    DataView view;
    view.setDatabaseName(road.app.settings.read(keys::Database));
    QCOMPARE(emails(view, schema::Master), without(kListed + kSenders, removed));
    for (qsizetype i = 0; i < removed.size(); ++i)
        QCOMPARE(road.reasonOf(removed[i]), reasons[i]);
    QCOMPARE(road.reasonOf(QStringLiteral("friend@fine.example")), QString());

    QString cumulative;
    for (const QStringList& items : blocks)
        cumulative += road.block(items);
    const QStringList logs = road.app.settings.logFiles();
    QCOMPARE(fileText(logs[0]), blocks.isEmpty() ? QStringLiteral("<missing>") : cumulative);
    QCOMPARE(fileText(logs[1]), blocks.isEmpty() ? QStringLiteral("<missing>") : road.block(blocks.last()));
}

// A second run finds no new message and removes nothing more; the addresses
// removed in the first stay out of master.
void DeletionRoadTest::scheduledRunTwice() {
    Road road;
    const intake::FilterReport first = road.run(intake::OnFailure::Skip, true, true);
    QCOMPARE(first.removed, qint64(4));
    QCOMPARE(first.tally.hard, qint64(2));
    DataView view;
    view.setDatabaseName(road.app.settings.read(keys::Database));
    const QStringList after = emails(view, schema::Master);

    road.app.clock.advanceSecs(3600);
    const intake::FilterReport second = road.run(intake::OnFailure::Skip, true, true);
    QVERIFY(!second.failed);
    QCOMPARE(second.removed, qint64(0));
    QCOMPARE(emails(view, schema::Master), after);
    QCOMPARE(fileText(road.app.settings.logFiles()[1]), road.block({}));
}

// What a caller is shown, in order: each pass, its log, its replay.
void DeletionRoadTest::hooksFollowTheRoad() {
    Road road;
    QStringList seen;
    intake::FilterHooks hooks;
    hooks.beforeReturnedMail = [&](const QString& h) {
        seen << QStringLiteral("returned mail <") + h + u'>';
    };
    hooks.returnedMailRead = [&](const Result<intake::ReturnedMailPass>& p) {
        seen << (p ? QStringLiteral("read %1, found %2").arg(p->heading).arg(p->found)
                   : QStringLiteral("unreadable"));
    };
    hooks.subjectRead = [&](const intake::SubjectPass& p) {
        seen << QStringLiteral("senders of ") + p.heading + QStringLiteral(": ") + p.deletions.list;
    };
    hooks.logging = [&] { seen << QStringLiteral("logging"); };
    hooks.logged = [&](const Status& s) {
        seen << (s ? QStringLiteral("logged") : QStringLiteral("not logged"));
    };
    hooks.replaying = [&](const QString& last) { seen << QStringLiteral("replaying to <") + last + u'>'; };
    hooks.replayed = [&](const Status& s) {
        seen << (s ? QStringLiteral("replayed") : QStringLiteral("not replayed"));
    };
    QVERIFY(road.app.settings.write(keys::Filter2, QStringLiteral("nothing like it")));
    road.run(intake::OnFailure::Stop, true, true, hooks);
    const QStringList step{QStringLiteral("logging"), QStringLiteral("logged")};
    QCOMPARE(seen, QStringList() << QStringLiteral("returned mail <") + kFailure + u'>'
                                 << QStringLiteral("read ") + kFailure + QStringLiteral(", found 1") << step
                                 << QStringLiteral("replaying to <>") << QStringLiteral("replayed")
                                 << QStringLiteral("returned mail < ") + kUndelivered + u'>'
                                 << QStringLiteral("read ") + kUndelivered + QStringLiteral(", found 1")
                                 << step << QStringLiteral("replaying to <>") << QStringLiteral("replayed")
                                 << QStringLiteral("returned mail <nothing like it>")
                                 << QStringLiteral("read nothing like it, found 0") << step
                                 << QStringLiteral("replaying to <>") << QStringLiteral("replayed")
                                 << QStringLiteral("senders of ") + kPrize +
                                        QStringLiteral(": \r\npromo@spam.example\r\npromo2@spam.example")
                                 << step << QStringLiteral("replaying to <>") << QStringLiteral("replayed"));
}

// When the cumulative log cannot be written nothing is deleted, and an older
// batch log is not applied.
void DeletionRoadTest::unwritableLogDeletesNothing() {
    Road road;
    QVERIFY(
        road.app.settings.write(keys::LogFile, road.app.home.file(QStringLiteral("no/such/folder/log.log"))));
    QVERIFY(platform::writeText(platform::systemLogPath(),
                                QStringLiteral("date\r\n\r\nkeep@fine.example\r\n\r\n\r\n")));
    int told = 0, replays = 0;
    intake::FilterHooks hooks;
    hooks.logged = [&](const Status& s) { told += s ? 0 : 1; };
    hooks.replaying = [&](const QString&) { ++replays; };
    const intake::FilterReport report = road.run(intake::OnFailure::Stop, true, true, hooks);
    QVERIFY(report.failed);
    QCOMPARE(report.removed, qint64(0));
    QCOMPARE(told, 4);
    QCOMPARE(replays, 0);
    QVERIFY(!QFile::exists(platform::systemLogPath()));
    DataView view;
    view.setDatabaseName(road.app.settings.read(keys::Database));
    QCOMPARE(emails(view, schema::Master), without(kListed + kSenders, {}));
}

// An item of a message's text may hold a lone line feed or carriage return;
// the log files get CRLF line ends only.
void DeletionRoadTest::logLineBreaksAreCrlf() {
    test::TestHome home;
    const QString cumulative = home.file(QStringLiteral("log.log")),
                  batch = home.file(QStringLiteral("batch.log"));
    QVERIFY(intake::writeDeletionLog(cumulative, batch, QStringLiteral("date"),
                                     QStringLiteral("\r\na@x.example\nb@y.example\rc@z.example")));
    const QString block = QStringLiteral("date\r\n\r\na@x.example\r\nb@y.example\r\nc@z.example\r\n\r\n\r\n");
    QCOMPARE(fileText(batch), block);
    QCOMPARE(fileText(cumulative), block);
}

QTEST_GUILESS_MAIN(DeletionRoadTest)
#include "test_deletion_road.moc"
