// The list's operations (database/*) give the same rows on either engine: the
// do-not-mail list, the records of fetched messages, the list's size per day,
// the bounce counts, the copy into master and both imports. Each test is a
// table of engines; two connections writing at once never lose a row nor store
// an address twice.
#include "database/Database.h"
#include "database/PreparedStatement.h"
#include "database/bouncecounts.h"
#include "database/donotmail.h"
#include "database/fetchedmessages.h"
#include "database/listhistory.h"
#include "database/mastertable.h"
#include "importexport/addressimport.h"
#include "importexport/namedimport.h"
#include "platform/datetimetext.h"
#include "support/PostgresServer.h"
#include "support/TestHome.h"

#include <QDir>
#include <QTest>
#include <QTimeZone>
#include <thread>

using namespace pelnar;

namespace {

std::unique_ptr<Database> openDb(const QString& location) {
    auto db = Database::open(location);
    if (!db)
        qFatal("open %s: %s", qPrintable(location), qPrintable(db.error().message()));
    return std::move(*db);
}

void run(Database& db, const QString& sql, const QVariantList& values = {}) {
    const auto done = runStatement(db, sql, values, QStringLiteral("test"));
    QVERIFY2(done.has_value(), qPrintable(sql + u' ' + (done ? QString() : done.error().message())));
}

// One column of a query's rows, as text (NULL as "<null>").
QStringList column(Database& db, const QString& sql, const QVariantList& values = {}) {
    auto q = PreparedStatement::prepare(db, sql, values, QStringLiteral("test"));
    if (!q)
        return {QStringLiteral("<error> ") + q.error().message()};
    QStringList out;
    const Status read = q->forEachRow([&](const PreparedStatement& row) {
        out << (row.isNull(0) ? QStringLiteral("<null>") : row.text(0));
    });
    if (!read)
        out << QStringLiteral("<error> ") + read.error().message();
    return out;
}

QStringList masterRows(Database& db) {
    return column(
        db, QStringLiteral("SELECT email || '|' || coalesce(name, '<null>') FROM master ORDER BY rowid"));
}

void addSystem(Database& db, const QString& email, const QString& name = QStringLiteral("n")) {
    run(db, QStringLiteral("INSERT INTO system(email, name, subject, date, text) VALUES (?, ?, 's', '', '')"),
        {email.isNull() ? QVariant() : QVariant(email), name});
}

donotmail::Entry entry(const QString& email, const QString& date,
                       const QString& reason = QStringLiteral("r")) {
    return donotmail::Entry{email, date, reason, {}, {}};
}

} // namespace

class ListOperationsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TestHome> home_;
    std::unique_ptr<Database> db_;

    // The test's database on the engine.
    Database* open(const QString& engine) {
        home_ = std::make_unique<test::TestHome>();
        QDir().mkpath(home_->defaultFolder());
        location_ = test::newDatabaseLocation(engine, *home_);
        db_ = openDb(location_);
        return db_.get();
    }
    QString location_;

  private slots:
    void lostConnectionMidImportStoresNothing();
    void cleanup() {
        db_.reset();
        home_.reset();
    }
    void doNotMailKeepsOneEntryPerAddress_data() { test::addEngineRows(); }
    void doNotMailKeepsOneEntryPerAddress();
    void fetchedAndUncopiedRecords_data() { test::addEngineRows(); }
    void fetchedAndUncopiedRecords();
    void listSizePerDay_data() { test::addEngineRows(); }
    void listSizePerDay();
    void bounceCounts_data() { test::addEngineRows(); }
    void bounceCounts();
    void copyIntoMasterTakesUsableNewAddresses_data() { test::addEngineRows(); }
    void copyIntoMasterTakesUsableNewAddresses();
    void changeAddressRefusesWhatWouldClash_data() { test::addEngineRows(); }
    void changeAddressRefusesWhatWouldClash();
    void importsCountWhatTheyStore_data() { test::addEngineRows(); }
    void importsCountWhatTheyStore();
    void twoConnectionsImportAndCopyAtOnce_data() { test::addEngineRows(); }
    void twoConnectionsImportAndCopyAtOnce();
};

void ListOperationsTest::doNotMailKeepsOneEntryPerAddress() {
    QFETCH(QString, engine);
    Database* opened = open(engine);
    QVERIFY(opened);
    Database& db = *opened;
    QVERIFY(
        donotmail::add(db, {entry(QStringLiteral("Ann@X.com"), QStringLiteral("d1")),
                            entry(QStringLiteral("bob@y.org"), QStringLiteral("d2"), QStringLiteral("WIN")),
                            entry(QStringLiteral("  "), QStringLiteral("d3"))}));
    // Removed again in another letter case: one entry, the newer one, the first spelling.
    QVERIFY(donotmail::add(
        db, {entry(QStringLiteral("ann@x.COM"), QStringLiteral("d4"), QStringLiteral("again"))}));
    QCOMPARE(donotmail::size(db).value_or(-1), 2);
    const auto found = donotmail::find(db, QStringLiteral(" ANN@x.com "));
    QVERIFY(found && *found);
    QCOMPARE((*found)->email, QStringLiteral("Ann@X.com"));
    QCOMPARE((*found)->date, QStringLiteral("d4"));
    QCOMPARE((*found)->reason, QStringLiteral("again"));
    QVERIFY((*found)->detail.isNull());
    QVERIFY(donotmail::isListed(db, QStringLiteral("BOB@Y.ORG")));
    QVERIFY(!donotmail::isListed(db, QStringLiteral("bob@y.org.au")));

    // The search: address or reason, letter case ignored beyond ASCII too, pattern characters as themselves.
    QVERIFY(donotmail::add(
        db, {entry(QStringLiteral("jos\u00E9@z.net"), QStringLiteral("d5"), QStringLiteral("50%_off")),
             entry(QStringLiteral("x@\u212Aelvin.org"), QStringLiteral("d6"))}));
    auto emailsOf = [](const Result<std::vector<donotmail::Entry>>& entries) {
        QStringList out;
        for (const auto& e : entries.value_or(std::vector<donotmail::Entry>{}))
            out << e.email;
        return out;
    };
    QCOMPARE(emailsOf(donotmail::list(db)),
             (QStringList{"x@\u212Aelvin.org", "jos\u00E9@z.net", "bob@y.org", "Ann@X.com"}));
    QCOMPARE(emailsOf(donotmail::list(db, QStringLiteral("JOS\u00C9"))), QStringList{"jos\u00E9@z.net"});
    QCOMPARE(emailsOf(donotmail::list(db, QStringLiteral("win"))), QStringList{"bob@y.org"});
    QCOMPARE(emailsOf(donotmail::list(db, QStringLiteral("%_"))), QStringList{"jos\u00E9@z.net"});
    QCOMPARE(emailsOf(donotmail::list(db, QStringLiteral("kelvin"))), QStringList{"x@\u212Aelvin.org"});
    QCOMPARE(emailsOf(donotmail::list(db, QStringLiteral("a_n"))), QStringList{});

    QCOMPARE(donotmail::lift(db, {QStringLiteral("ANN@x.com"), QStringLiteral("nobody@x.com")}).value_or(-1),
             1);
    QVERIFY(!donotmail::isListed(db, QStringLiteral("ann@x.com")));
    QCOMPARE(donotmail::size(db).value_or(-1), 3);
}

void ListOperationsTest::fetchedAndUncopiedRecords() {
    QFETCH(QString, engine);
    Database* opened = open(engine);
    QVERIFY(opened);
    Database& db = *opened;
    QVERIFY(db.transaction([&]() -> Status {
        for (const char* key : {"k1", "k2", "k1"})
            if (Status s = fetched::record(db, QStringLiteral("acct"), QString::fromLatin1(key)); !s)
                return s;
        return fetched::record(db, QStringLiteral("other"), QStringLiteral("k1"));
    }));
    const auto keys = fetched::keysOf(db, QStringLiteral("acct"));
    QVERIFY(keys);
    QCOMPARE(*keys, (QSet<QString>{"k1", "k2"}));
    QCOMPARE(fetched::uncopiedFrom(db).value_or(std::optional<qint64>(-1)), std::nullopt);
    // The first note stays until a copy clears it.
    QVERIFY(fetched::noteUncopied(db, 7));
    QVERIFY(fetched::noteUncopied(db, 9));
    QCOMPARE(fetched::uncopiedFrom(db).value_or(std::nullopt), std::optional<qint64>(7));
    QVERIFY(fetched::clearUncopied(db));
    QCOMPARE(fetched::uncopiedFrom(db).value_or(std::optional<qint64>(-1)), std::nullopt);
    QVERIFY(fetched::forgetAll(db));
    QCOMPARE(fetched::keysOf(db, QStringLiteral("other")).value_or(QSet<QString>{"x"}), QSet<QString>{});
}

void ListOperationsTest::listSizePerDay() {
    QFETCH(QString, engine);
    Database* opened = open(engine);
    QVERIFY(opened);
    Database& db = *opened;
    QVERIFY(listhistory::recordSize(db, QDate(2026, 12, 2), 10));
    QVERIFY(listhistory::recordSize(db, QDate(2026, 12, 1), 5));
    QVERIFY(listhistory::recordSize(db, QDate(2026, 12, 2), 12)); // the last count of the day
    const auto sizes = listhistory::sizes(db);
    QVERIFY(sizes);
    QCOMPARE(sizes->size(), size_t(2));
    QCOMPARE((*sizes)[0].day, QDate(2026, 12, 1));
    QCOMPARE((*sizes)[0].addresses, 5);
    QCOMPARE((*sizes)[1].addresses, 12);
}

void ListOperationsTest::bounceCounts() {
    QFETCH(QString, engine);
    Database* opened = open(engine);
    QVERIFY(opened);
    Database& db = *opened;
    using mail::bounce::Class;
    const QDateTime t0(QDate(2026, 11, 1), QTime(8, 0), QTimeZone::utc());
    auto bounce = [&](const QString& email, const QString& source, int days, Class cls) {
        return bouncecounts::Bounce{email,
                                    source,
                                    t0.addDays(days),
                                    cls,
                                    QStringLiteral("4.2.2 at %1").arg(days),
                                    QStringLiteral("full")};
    };
    QCOMPARE(bouncecounts::record(db, bounce("Ann@x.com", "m1", 0, Class::Soft)).value_or(false), true);
    // The same message read again, in another letter case of the address, counts once.
    QCOMPARE(bouncecounts::record(db, bounce("ann@X.com", "m1", 0, Class::Soft)).value_or(true), false);
    QVERIFY(bouncecounts::record(db, bounce("ann@x.com", "m2", 3, Class::Soft)).value_or(false));
    QVERIFY(bouncecounts::record(db, bounce("bob@y.org", "m3", 1, Class::SenderRefused)).value_or(false));
    QVERIFY(bouncecounts::record(db, bounce("cy@z.net", "m4", 2, Class::Soft)).value_or(false));
    QCOMPARE(bouncecounts::softSince(db, QStringLiteral("ANN@X.COM"), t0).value_or(-1), 2);
    QCOMPARE(bouncecounts::softSince(db, QStringLiteral("ann@x.com"), t0.addDays(1)).value_or(-1), 1);

    const auto summary = bouncecounts::summary(db);
    QVERIFY(summary);
    QCOMPARE(summary->size(), size_t(3));
    QCOMPARE((*summary)[0].email.toLower(), QStringLiteral("ann@x.com"));
    QCOMPARE((*summary)[0].soft, 2);
    QCOMPARE((*summary)[0].last, t0.addDays(3));
    QCOMPARE((*summary)[0].lastStatus, QStringLiteral("4.2.2 at 3"));
    QCOMPARE((*summary)[1].email, QStringLiteral("cy@z.net"));
    QCOMPARE((*summary)[2].refused, 1);

    // cy wrote after the bounce: cy's bounces stop counting; ann's mail is older than hers.
    run(db, QStringLiteral("INSERT INTO system(email, date) VALUES ('CY@z.net', ?), ('ann@x.com', ?)"),
        {datetimetext::format(t0.addDays(19)), datetimetext::format(t0.addDays(-1))});
    QCOMPARE(bouncecounts::resetByLaterMail(db).value_or(-1), 1);
    QCOMPARE(bouncecounts::softSince(db, QStringLiteral("cy@z.net"), t0).value_or(-1), 0);
    QVERIFY(bouncecounts::stopCounting(db, QStringLiteral("ANN@x.com")));
    QCOMPARE(bouncecounts::softSince(db, QStringLiteral("ann@x.com"), t0).value_or(-1), 0);
}

void ListOperationsTest::copyIntoMasterTakesUsableNewAddresses() {
    QFETCH(QString, engine);
    Database* opened = open(engine);
    QVERIFY(opened);
    Database& db = *opened;
    run(db, QStringLiteral("INSERT INTO master(email, name) VALUES ('known@x.com', 'old')"));
    QVERIFY(donotmail::add(db, {entry(QStringLiteral("gone@x.com"), QStringLiteral("d"))}));
    addSystem(db, QStringLiteral("First@y.org"), QStringLiteral("first"));
    addSystem(db, QStringLiteral("KNOWN@x.com"), QStringLiteral("new name"));
    addSystem(db, QStringLiteral("first@Y.org"), QStringLiteral("second")); // the first row gives the name
    addSystem(db, QStringLiteral("GONE@x.com"));
    addSystem(db, QStringLiteral("gone@X.com"));
    addSystem(db, QString());
    addSystem(db, QStringLiteral(""));
    addSystem(db, QStringLiteral("not an address"));
    addSystem(db, QStringLiteral("two@x.com, three@x.com"));
    addSystem(db, QStringLiteral("last@z.net"), QString());
    const auto copied = copySystemToMaster(db);
    QVERIFY2(copied, qPrintable(copied ? QString() : copied.error().message()));
    QCOMPARE(copied->added, 2);
    QCOMPARE(copied->skippedRemoved, 1);
    QCOMPARE(masterRows(db), (QStringList{"known@x.com|old", "First@y.org|first", "last@z.net|<null>"}));

    // From a row on: only the rows stored since.
    const qint64 next = column(db, QStringLiteral("SELECT max(rowid) + 1 FROM system")).value(0).toLongLong();
    addSystem(db, QStringLiteral("early@z.net"));
    run(db, QStringLiteral("DELETE FROM master WHERE email = 'last@z.net'"));
    QVERIFY(fetched::noteUncopied(db, next));
    const auto again = copySystemToMaster(db, next);
    QVERIFY(again);
    QCOMPARE(again->added, 1);
    QCOMPARE(masterRows(db).last(), QStringLiteral("early@z.net|n"));
    QCOMPARE(fetched::uncopiedFrom(db).value_or(std::optional<qint64>(-1)), std::nullopt);
}

void ListOperationsTest::changeAddressRefusesWhatWouldClash() {
    QFETCH(QString, engine);
    Database* opened = open(engine);
    QVERIFY(opened);
    Database& db = *opened;
    run(db, QStringLiteral("INSERT INTO master(email, name) VALUES ('a@x.com', 'a'), ('b@x.com', 'b')"));
    QCOMPARE(changeMasterAddress(db, QStringLiteral("A@X.com"), QStringLiteral("A@x.com"))
                 .value_or(AddressChange{}),
             AddressChange::Changed);
    QCOMPARE(changeMasterAddress(db, QStringLiteral("a@x.com"), QStringLiteral("B@x.com"))
                 .value_or(AddressChange{}),
             AddressChange::NewAlreadyThere);
    QCOMPARE(changeMasterAddress(db, QStringLiteral("c@x.com"), QStringLiteral("d@x.com"))
                 .value_or(AddressChange{}),
             AddressChange::UnknownOld);
    QCOMPARE(masterRows(db), (QStringList{"A@x.com|a", "b@x.com|b"}));
    const auto listed = distinctMasterAddresses(db);
    QVERIFY(listed);
    QCOMPARE(*listed, (QStringList{"A@x.com", "b@x.com"}));
}

void ListOperationsTest::importsCountWhatTheyStore() {
    QFETCH(QString, engine);
    Database* opened = open(engine);
    QVERIFY(opened);
    Database& db = *opened;
    run(db, QStringLiteral("INSERT INTO master(email, name) VALUES ('have@x.com', 'h')"));
    QVERIFY(donotmail::add(db, {entry(QStringLiteral("gone@x.com"), QStringLiteral("d"))}));
    // The list goes in from its last address to its first: of two spellings the last one stays.
    const addressimport::PreparedList list(
        QStringLiteral("new@y.org,HAVE@x.com\r\nGONE@x.com Other@z.net\nother@Z.net,tab\tin@x.com"));
    const auto stored = addressimport::store(db, schema::Master, list, {}, {});
    QVERIFY2(stored, qPrintable(stored ? QString() : stored.error().message()));
    QCOMPARE(stored->added, 3);
    QCOMPARE(stored->skipped, 2);
    QCOMPARE(stored->removedBefore, 1);
    QCOMPARE(masterRows(db),
             (QStringList{"have@x.com|h", "tab\tin@x.com|<null>", "other@Z.net|<null>", "new@y.org|<null>"}));

    // Contacts with names, into a table of their own choosing; the caller's test skips some.
    namedimport::Contacts contacts;
    contacts.rows = {{QStringLiteral("new@y.org"), QStringLiteral("New")},
                     {QStringLiteral("named@y.org"), QStringLiteral("Named")},
                     {QStringLiteral("NAMED@y.org"), QStringLiteral("Twice")},
                     {QStringLiteral("skip@y.org"), QStringLiteral("Skip")},
                     {QStringLiteral("bare@y.org"), QString()}};
    const auto outcome = namedimport::store(db, schema::Master, true, contacts,
                                            [](const QString& e) { return e.startsWith(u's'); }, {});
    QVERIFY2(outcome, qPrintable(outcome ? QString() : outcome.error().message()));
    QCOMPARE(outcome->added, 2);
    QCOMPARE(outcome->alreadyThere, 2);
    QCOMPARE(outcome->doNotMail, 1);
    QCOMPARE(masterRows(db).mid(4), (QStringList{"named@y.org|Named", "bare@y.org|<null>"}));
}

// Two programs at once: each imports and copies the same addresses in other
// spellings, on connections of its own. Every address is stored, once.
void ListOperationsTest::twoConnectionsImportAndCopyAtOnce() {
    QFETCH(QString, engine);
    Database* opened = open(engine);
    QVERIFY(opened);
    Database& db = *opened;
    constexpr int kAddresses = 3000;
    QStringList lower, upper;
    for (int i = 0; i < kAddresses; ++i) {
        lower << QStringLiteral("user%1@shared.example").arg(i);
        upper << QStringLiteral("USER%1@Shared.Example").arg(kAddresses - 1 - i);
    }
    QVERIFY(db.transaction([&]() -> Status {
        for (int i = 0; i < kAddresses; i += 3)
            addSystem(db, upper[i]);
        return {};
    }));
    QString failures[2];
    auto work = [&](int n) {
        auto opened = Database::open(location_);
        if (!opened) {
            failures[n] = opened.error().message();
            return;
        }
        Database& mine = **opened;
        const addressimport::PreparedList list((n == 0 ? lower : upper).join(u','));
        for (int round = 0; round < 2; ++round) {
            if (auto s = addressimport::store(mine, schema::Master, list, {}, {}); !s)
                failures[n] += s.error().message();
            if (auto c = copySystemToMaster(mine); !c)
                failures[n] += c.error().message();
        }
    };
    std::thread first(work, 0), second(work, 1);
    first.join();
    second.join();
    QVERIFY2(failures[0].isEmpty(), qPrintable(failures[0]));
    QVERIFY2(failures[1].isEmpty(), qPrintable(failures[1]));
    const QStringList stored = column(db, QStringLiteral("SELECT lower(email) FROM master ORDER BY 1"));
    QCOMPARE(stored.size(), kAddresses);
    QStringList expected = lower;
    expected.sort();
    QCOMPARE(stored, expected);
}

// The server goes away in the middle of an import: the user is told the
// connection was lost, the server keeps nothing of the import, and once it is
// back the same connection signs on again and the import goes through.
void ListOperationsTest::lostConnectionMidImportStoresNothing() {
    test::PostgresServer server;
    QString why;
    QVERIFY2(server.start(&why), qPrintable(why));
    const QString url = server.newDatabase();
    auto opened = Database::open(url);
    QVERIFY2(opened, qPrintable(opened ? QString() : opened.error().message()));
    Database& db = **opened;
    run(db, QStringLiteral("INSERT INTO master(email) VALUES ('kept@x.com')"));
    QString text;
    for (int i = 0; i < 5000; ++i)
        text += QStringLiteral("user%1@lost.test,").arg(i);
    const addressimport::PreparedList list(text);
    bool stopped = false;
    auto imported = addressimport::store(db, schema::Master, list, {}, [&](qint64 done, qint64) {
        if (done == 2500 && !stopped) {
            stopped = true;
            server.stop();
        }
    });
    QVERIFY(stopped);
    QVERIFY(!imported);
    const QString told = imported.error().message();
    QVERIFY2(told.contains(QStringLiteral("connection to the database server")) &&
                 told.contains(QStringLiteral("was lost")) &&
                 told.contains(QStringLiteral("nothing is half done")),
             qPrintable(told));

    QVERIFY2(server.start(&why), qPrintable(why));
    QCOMPARE(server.psql(url, QStringLiteral("SELECT string_agg(email, ',') FROM master")),
             QStringLiteral("kept@x.com"));
    auto again = addressimport::store(db, schema::Master, list);
    QVERIFY2(again, qPrintable(again ? QString() : again.error().message()));
    QCOMPARE(again->added, qint64(5000));
    QCOMPARE(column(db, QStringLiteral("SELECT count(*) FROM master")), QStringList{QStringLiteral("5001")});
}

QTEST_GUILESS_MAIN(ListOperationsTest)
#include "test_list_operations.moc"
