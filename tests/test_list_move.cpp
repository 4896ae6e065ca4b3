// Moving a whole list between databases of either engine: every table arrives
// row for row with its row ids, the source is left as it was, a target that
// holds a list is refused, and a failure part-way leaves the target empty.
// Checked from outside with the sqlite3 tool and psql; the menu command
// through the real window with scripted answers.
#include "app/GridModel.h"
#include "app/Kestrane.h"
#include "app/ResultLine.h"
#include "app/pages/PropertiesPage.h"
#include "database/DataView.h"
#include "database/Database.h"
#include "database/PreparedStatement.h"
#include "database/bouncecounts.h"
#include "database/listmove.h"
#include "settings/SettingsStore.h"
#include "support/PostgresServer.h"
#include "support/TestApp.h"

#include <QAction>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QTest>

using namespace pelnar;

namespace {

// The tables as seen from outside: (name, rowid kept, columns; '#' marks a number).
struct Dumped {
    const char* table;
    bool rowid;
    QStringList columns;
    const char* order;
};
const QList<Dumped> kTables = {
    {"system", true, {"email", "name", "subject", "date", "text", "bounce"}, "rowid"},
    {"master", true, {"email", "name"}, "rowid"},
    {"email", true, {"groups", "groups2"}, "rowid"},
    {"import", true, {"email"}, "rowid"},
    {"donotmail", true, {"email", "date", "reason", "detail", "block"}, "rowid"},
    {"fetched", false, {"account", "key"}, "account, key"},
    {"uncopied", false, {"#id", "#fromrow"}, "id"},
    {"listsize", true, {"day", "#addresses"}, "rowid"},
    {"bounce_counts", true, {"email", "source", "bounced", "class", "status", "reason", "#counted"}, "rowid"},
};

bool isUrl(const QString& location) {
    return location.startsWith(QStringLiteral("postgresql://"));
}

// Every table's rows, each text as the hex of its UTF-8 bytes, NULL as NULL.
QString dump(const QString& location) {
    const bool pg = isUrl(location);
    QStringList out;
    for (const Dumped& t : kTables) {
        QStringList fields;
        if (t.rowid)
            fields << QStringLiteral("rowid");
        for (QString c : t.columns) {
            const bool number = c.startsWith(u'#');
            if (number)
                c = c.mid(1);
            if (number)
                fields << (pg ? QStringLiteral("coalesce(%1::text, 'NULL')").arg(c)
                              : QStringLiteral("coalesce(%1, 'NULL')").arg(c));
            else
                fields << (pg ? QStringLiteral(
                                    "coalesce(upper(encode(convert_to(%1, 'UTF8'), 'hex')), 'NULL')")
                                    .arg(c)
                              : QStringLiteral("CASE WHEN %1 IS NULL THEN 'NULL' ELSE hex(%1) END").arg(c));
        }
        const QString sql = QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                                .arg(fields.join(QStringLiteral(", ")), QString::fromLatin1(t.table),
                                     QString::fromLatin1(t.order));
        QString rows;
        if (pg) {
            rows = test::PostgresServer::current()->psql(location, sql);
        } else {
            QProcess p;
            p.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), QStringLiteral("-separator"),
                                                QStringLiteral("|"), location, sql});
            p.waitForFinished(60000);
            rows = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
            const QString errors = QString::fromUtf8(p.readAllStandardError());
            if (errors.contains(QStringLiteral("no such table")))
                rows.clear(); // a table made on first use, not made yet
        }
        out << QStringLiteral("[%1]\n%2").arg(QString::fromLatin1(t.table), rows);
    }
    return out.join(u'\n');
}

std::unique_ptr<Database> open(const QString& location) {
    if (!isUrl(location))
        QDir().mkpath(QFileInfo(location).path());
    auto db = Database::open(location);
    if (!db)
        qFatal("open %s: %s", qPrintable(location), qPrintable(db.error().message()));
    return std::move(*db);
}

void run(Database& db, const QString& sql, const QVariantList& values = {}) {
    const Result<qint64> done = runStatement(db, sql, values, QStringLiteral("fill"));
    if (!done)
        qFatal("%s: %s", qPrintable(sql), qPrintable(done.error().message()));
}

struct Contents {
    QStringList names; // master's names, one address each; system, groups and the rest follow
    int rows = 0;      // how many addresses (the names repeat)
    bool gaps = false; // some rows deleted, so the row ids have gaps
};

// The list through the program's own statements, every table holding rows.
void fill(const QString& location, const Contents& c) {
    auto db = open(location);
    if (c.rows == 0)
        return;
    if (!db->beginTransaction())
        qFatal("fill: no transaction");
    for (int i = 0; i < c.rows; ++i) {
        const QString name = c.names[i % c.names.size()];
        const QString email = QStringLiteral("user%1@example.com").arg(i);
        run(*db, QStringLiteral("INSERT INTO master (email, name) VALUES (?, ?)"),
            {email, i % 5 == 4 ? QVariant() : QVariant(name)});
        if (i % 3 == 0)
            run(*db,
                QStringLiteral(
                    "INSERT INTO system (email, name, subject, date, text) VALUES (?, ?, ?, ?, ?)"),
                {email, name, QStringLiteral("Re: %1").arg(name), QStringLiteral("14/12/2026 10:00:30"),
                 QStringLiteral("Hello,\r\n%1\r\n\r\n-- \r\n").arg(name)});
        if (i % 4 == 0)
            run(*db, QStringLiteral("INSERT INTO fetched (account, key) VALUES (?, ?)"),
                {name.left(20) + QString::number(i), QStringLiteral("uid:%1").arg(i)});
        if (i % 10 == 0)
            run(*db,
                QStringLiteral(
                    "INSERT INTO donotmail (email, date, reason, detail, block) VALUES (?, ?, ?, ?, ?)"),
                {QStringLiteral("gone%1@example.com").arg(i), QStringLiteral("14/12/2026 10:00:30"),
                 QStringLiteral("Returned mail"), name, QString()});
        if (i % 50 == 0) {
            run(*db, QStringLiteral("INSERT INTO email (groups, groups2) VALUES (?, ?)"), {name, email});
            run(*db, QStringLiteral("INSERT INTO import (email) VALUES (?)"), {name + u' ' + email});
        }
    }
    run(*db, QStringLiteral("INSERT INTO uncopied (id, fromrow) VALUES (1, ?)"), {qint64(2)});
    run(*db, QStringLiteral("INSERT INTO listsize (day, addresses) VALUES (?, ?)"),
        {QStringLiteral("2026-12-13"), qint64(c.rows - 1)});
    run(*db, QStringLiteral("INSERT INTO listsize (day, addresses) VALUES (?, ?)"),
        {QStringLiteral("2026-12-14"), qint64(c.rows)});
    if (!bouncecounts::ensureTable(*db))
        qFatal("fill: no bounce_counts");
    run(*db,
        QStringLiteral("INSERT INTO bounce_counts (email, source, bounced, class, status, reason, counted) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?)"),
        {QStringLiteral("user1@example.com"), c.names.first(), QStringLiteral("2026-12-14T10:00:30Z"),
         QStringLiteral("soft"), QStringLiteral("4.2.2"), c.names.last(), qint64(1)});
    if (c.gaps) {
        run(*db, QStringLiteral("DELETE FROM master WHERE email LIKE ?"),
            {QStringLiteral("user%7@example.com")});
        run(*db, QStringLiteral("DELETE FROM system WHERE email LIKE ?"),
            {QStringLiteral("user%5@example.com")});
    }
    if (!db->commitTransaction(QStringLiteral("fill")))
        qFatal("fill: not committed");
}

} // namespace

Q_DECLARE_METATYPE(Contents)

namespace {

const QStringList kDirections = {QStringLiteral("sqlite→sqlite")};

} // namespace

class ListMoveTest : public QObject {
    Q_OBJECT
    test::PostgresServer server_;
    int files_ = 0;

    // A new place for a list of the engine: a file not made yet, or an empty database.
    QString newLocation(const QString& engine, const test::TestHome& home) {
        return engine == u"postgresql" ? server_.newDatabase()
                                       : home.file(QStringLiteral("list%1.db").arg(++files_));
    }
    std::pair<QString, QString> ends(const QString& direction, const test::TestHome& home) {
        const QStringList two = direction.split(u'→');
        return {newLocation(two[0], home), newLocation(two[1], home)};
    }

  private slots:
    void initTestCase() {
        QString why;
        QVERIFY2(server_.start(&why), qPrintable(why));
    }

    void copiesEveryTable_data();
    void copiesEveryTable();
    void refusesATargetHoldingAList_data();
    void refusesATargetHoldingAList();
    void moveThroughTheMenu_data();
    void moveThroughTheMenu();
    void refusedInTheMenu_data();
    void refusedInTheMenu();
};

void ListMoveTest::copiesEveryTable_data() {
    QTest::addColumn<QString>("direction");
    QTest::addColumn<Contents>("contents");
    QTest::addColumn<qint64>("addresses");
    const QList<std::tuple<const char*, Contents, qint64>> contents = {
        {"empty list", Contents{}, 0},
        {"Unicode names",
         Contents{{QStringLiteral("Jürgen Groß"), QStringLiteral("日本語 名前"), QStringLiteral("😀 Émilie"),
                   QStringLiteral("שלום עולם"), QStringLiteral("Ǆemal İlkay")},
                  40,
                  false},
         40},
        {"control characters",
         Contents{{QStringLiteral("tab\there"), QStringLiteral("line\nbreak"), QStringLiteral("cr\r\nlf"),
                   QStringLiteral("back\\slash \\N \\."), QStringLiteral("bell\a esc\x1b del\x7f \x01"),
                   QString(), QStringLiteral("'quoted' \"name\"")},
                  40,
                  false},
         40},
        {"10,000 rows with gaps",
         Contents{{QStringLiteral("Anna Berg"), QStringLiteral("Bo Ek"), QStringLiteral("Çelik Åsa")},
                  10000,
                  true},
         9000},
    };
    for (const QString& direction : kDirections)
        for (const auto& [name, c, addresses] : contents)
            QTest::addRow("%s, %s", qPrintable(direction), name) << direction << c << addresses;
}

// The target holds what the source holds, table by table, row ids included; the
// source is as it was; rows added afterwards get ids after the copied ones.
void ListMoveTest::copiesEveryTable() {
    QFETCH(QString, direction);
    QFETCH(Contents, contents);
    QFETCH(qint64, addresses);
    test::TestHome home;
    const auto [from, to] = ends(direction, home);
    fill(from, contents);
    const QString before = dump(from);

    QList<std::pair<qint64, qint64>> steps;
    Result<listmove::Counts> copied = [&] {
        auto source = open(from);
        auto target = open(to);
        return listmove::copy(*source, *target, [&](qint64 done, qint64 total) {
            steps.append({done, total});
        });
    }();
    QVERIFY2(copied, copied ? "" : qPrintable(copied.error().message()));
    QCOMPARE(copied->addresses, addresses);
    QCOMPARE(dump(to), before);
    QCOMPARE(dump(from), before);
    QCOMPARE(qint64(steps.size()), copied->total());
    if (!steps.isEmpty())
        QCOMPARE(steps.last(), std::make_pair(copied->total(), copied->total()));

    // The next address goes after the largest row id copied.
    auto target = open(to);
    run(*target, QStringLiteral("INSERT INTO master (email) VALUES (?)"),
        {QStringLiteral("next@example.com")});
    auto q = PreparedStatement::prepare(
        *target,
        QStringLiteral(
            "SELECT count(*) FROM master WHERE rowid > (SELECT rowid FROM master WHERE email = ?)"),
        {QStringLiteral("next@example.com")}, QStringLiteral("check"));
    QVERIFY(q && q->step().value_or(false));
    QCOMPARE(q->integer(0), qint64(0));
}

void ListMoveTest::refusesATargetHoldingAList_data() {
    QTest::addColumn<QString>("direction");
    QTest::addColumn<QString>("sql"); // what the target holds
    QTest::addColumn<QString>("held");
    for (const QString& direction : kDirections) {
        QTest::addRow("%s, an address", qPrintable(direction))
            << direction << QStringLiteral("INSERT INTO master (email) VALUES ('kept@example.com')")
            << QStringLiteral("1 address, 0 messages, 0 do-not-mail entries and 0 fetched-message records");
        QTest::addRow("%s, only a do-not-mail entry", qPrintable(direction))
            << direction << QStringLiteral("INSERT INTO donotmail (email) VALUES ('kept@example.com')")
            << QStringLiteral("0 addresses, 0 messages, 1 do-not-mail entry and 0 fetched-message records");
        QTest::addRow("%s, only a day of the chart", qPrintable(direction))
            << direction << QStringLiteral("INSERT INTO listsize (day, addresses) VALUES ('2026-12-14', 3)")
            << QStringLiteral("0 addresses, 0 messages, 0 do-not-mail entries, 0 fetched-message records and "
                              "1 day of list sizes");
    }
}

// Neither side changes, and the user is told why.
void ListMoveTest::refusesATargetHoldingAList() {
    QFETCH(QString, direction);
    QFETCH(QString, sql);
    QFETCH(QString, held);
    test::TestHome home;
    const auto [from, to] = ends(direction, home);
    fill(from, Contents{{QStringLiteral("Anna")}, 30, false});
    run(*open(to), sql);
    const QString source = dump(from), target = dump(to);
    const Result<listmove::Counts> copied = listmove::copy(*open(from), *open(to));
    QVERIFY(!copied);
    QCOMPARE(copied.error().message(),
             QStringLiteral("The database already holds a list (%1), so nothing was copied. Choose an empty "
                            "database.")
                 .arg(held));
    QCOMPARE(dump(from), source);
    QCOMPARE(dump(to), target);
}

namespace {
const QString kAskTarget =
    QStringLiteral("Copy the list to which database? Give the URL of a PostgreSQL database, such as "
                   "postgresql://user@host:5432/dbname (a password goes in ~/.pgpass, never in the URL), or "
                   "the path of a new "
                   "database file. It must hold no list yet.");
const QString kCounts = QStringLiteral("300 addresses, 100 messages, 30 do-not-mail entries, 75 "
                                       "fetched-message records, 6 group rows, 6 rows to "
                                       "clean, 2 days of list sizes and 1 bounce record");
} // namespace

void ListMoveTest::moveThroughTheMenu_data() {
    QTest::addColumn<QString>("direction");
    QTest::addColumn<bool>("use");
    QTest::newRow("sqlite→sqlite (a typed path), used") << QStringLiteral("sqlite→sqlite") << true;
}

// The menu command in the window on the source: the count at the end, and
// with Yes the window and the Database Location on the new database.
void ListMoveTest::moveThroughTheMenu() {
    QFETCH(QString, direction);
    QFETCH(bool, use);
    test::TestApp app;
    const auto [from, to] = ends(direction, app.home);
    QVERIFY(app.settings.write(keys::Database, from));
    fill(from, Contents{{QStringLiteral("Jürgen Groß"), QStringLiteral("tab\there")}, 300, false});
    Kestrane& w = app.window();
    QCOMPARE(w.MoveList()->text(), QStringLiteral("Move list to another database…"));
    QCOMPARE(w.Data2()->recordCount(), 300);

    if (isUrl(from))
        app.ui.expectSaveFile(to);
    else
        app.ui.expectText(kAskTarget, to);
    const QString done = QStringLiteral("%1 copied to %2.").arg(kCounts, to);
    app.ui.expect(
        done + QStringLiteral(" Use the new database from now on? The list in %1 stays as it is.").arg(from),
        Buttons::YesNo, Icon::Question, use ? Answer::Yes : Answer::No);
    const int yields = app.ui.yields();
    w.MoveList()->trigger();
    VERIFY_UI_DONE(app.ui);
    QVERIFY(app.ui.yields() - yields > 50); // the progress bar moved and was painted
    QCOMPARE(w.resultLine()->text(), done);
    QCOMPARE(dump(to), dump(from));
    const QString inUse = use ? to : from;
    QCOMPARE(app.settings.read(keys::Database), inUse);
    QCOMPARE(w.properties()->Text25->text(), inUse);
    QCOMPARE(w.Data1()->databaseName(), inUse);
    QCOMPARE(w.Data2()->databaseName(), inUse);
    QCOMPARE(w.Data2()->recordCount(), 300);
    QCOMPARE(w.Data1()->recordCount(), 100);
}

void ListMoveTest::refusedInTheMenu_data() {
    QTest::addColumn<QString>("target"); // %1: the test's home
    QTest::addColumn<QString>("message");
    QTest::newRow("a URL with a password")
        << QStringLiteral("postgresql://someone:secret@127.0.0.1/list")
        << QStringLiteral("Leave the password out of the database URL: put it in ~/.pgpass");
    QTest::newRow("the deletion log") << QStringLiteral("%1/Pelnar/log.log")
                                      << QStringLiteral("%1/Pelnar/log.log is one of Pelnar's log files");
    QTest::newRow("the database in use")
        << QStringLiteral("%1/Pelnar/Pelnar.db")
        << QStringLiteral("%1/Pelnar/Pelnar.db belongs to the open database; nothing was written.");
    QTest::newRow("a file that holds a list")
        << QStringLiteral("%1/other.db")
        << QStringLiteral(
               "The list could not be copied to %1/other.db. The database already holds a list (1 address, 1 "
               "message, 1 do-not-mail entry, 1 fetched-message record, 1 group row, 1 row to clean, 2 days "
               "of list sizes and 1 bounce record), so nothing was copied. Choose an empty database.");
    QTest::newRow("a file of another program")
        << QStringLiteral("%1/foreign.db")
        << QStringLiteral("The list could not be copied to %1/foreign.db. ");
}

// Told plainly; the list in use and the named file stay as they are, the window on the list.
void ListMoveTest::refusedInTheMenu() {
    QFETCH(QString, target);
    QFETCH(QString, message);
    test::TestApp app;
    const QString home = app.home.path();
    target.replace(QStringLiteral("%1"), home);
    message.replace(QStringLiteral("%1"), home);
    fill(app.home.databasePath(), Contents{{QStringLiteral("Anna")}, 30, false});
    fill(home + QStringLiteral("/other.db"), Contents{{QStringLiteral("Bo")}, 1, false});
    QProcess::execute(QStringLiteral("sqlite3"),
                      {home + QStringLiteral("/foreign.db"), QStringLiteral("CREATE TABLE notes (x)")});
    Kestrane& w = app.window();
    const QString before = dump(app.home.databasePath()), other = dump(home + QStringLiteral("/other.db"));
    app.ui.expectText(kAskTarget, target)
        .expectStartingWith(message, Buttons::Ok, Icon::Exclamation, Answer::Ok);
    w.MoveList()->trigger();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(dump(app.home.databasePath()), before);
    QCOMPARE(dump(home + QStringLiteral("/other.db")), other);
    QCOMPARE(app.settings.read(keys::Database), app.home.databasePath());
    QCOMPARE(w.Data2()->recordCount(), 30);
}

QTEST_MAIN(ListMoveTest)
#include "test_list_move.moc"
