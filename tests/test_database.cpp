#include "app/GridModel.h"
#include "database/DataView.h"
#include "database/mastertable.h"
#include "database/roworder.h"
#include "support/PostgresServer.h"
#include "support/TestHome.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

using namespace pelnar;

namespace {

using Row = QStringList; // a null QString stores NULL

// Plain SQL with bound values, the same text on both engines.
void exec(Database& db, const QString& sql, const QVariantList& params = {}) {
    auto done = runStatement(db, sql, params, QStringLiteral("test"));
    QVERIFY2(done, qPrintable(sql + QStringLiteral(": ") + (done ? QString() : done.error().message())));
}

// A database of an engine ("sqlite": a file in a temporary home;
// "postgresql": a fresh database on the test's server), filled by plain SQL.
class Fixture {
  public:
    explicit Fixture(const QString& engine = QStringLiteral("sqlite"))
        : location_(test::newDatabaseLocation(engine, home)) {
        QDir().mkpath(QFileInfo(home.databasePath()).path());
        view.setDatabaseName(location_);
    }
    // The database's location (for SQLite the file's path).
    QString path() const { return location_; }

    void insert(const QString& table, const QStringList& fields, const QList<Row>& rows) {
        Database* db = *view.database();
        QStringList marks(fields.size(), QStringLiteral("?"));
        const QString sql =
            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, fields.join(u','), marks.join(u','));
        for (const Row& row : rows) {
            QVariantList values;
            for (const QString& v : row)
                values << (v.isNull() ? QVariant() : QVariant(v));
            exec(*db, sql, values);
        }
    }

    // Every row of the view's set, NULL cells as null QStrings.
    static QList<Row> rows(const DataView& v) {
        QList<Row> out;
        const RowSet& set = v.rowSet();
        for (qint64 r = 0; r < set.rowCount(); ++r) {
            Row row;
            for (int c = 0; c < set.columnCount(); ++c)
                row << (set.isNull(r, c) ? QString() : set.value(r, c));
            out << row;
        }
        return out;
    }

    QList<Row> table(const QString& name) {
        DataView v;
        v.setDatabaseName(path());
        v.setRecordSource(Query::wholeTable(name));
        [&] { QVERIFY(v.refresh()); }();
        return rows(v);
    }

    test::TestHome home;
    QString location_;
    DataView view;
};

const QString kNull; // NULL in a fixture row

// The engines the view tests run on.
QStringList viewEngines() {
    return test::engines();
}

// The view's database opened, or the row fails with why.
#define VERIFY_OPEN(f)                                                                                       \
    do {                                                                                                     \
        auto opened = (f).view.database();                                                                   \
        QVERIFY2(opened, qPrintable(opened ? QString() : opened.error().message()));                         \
    } while (0)

} // namespace

class DatabaseTest : public QObject {
    Q_OBJECT
  private slots:
    void containsMatch_data();
    void containsMatch();
    void newFileHasTheFourTables();
    void notADatabaseLeavesTheViewEmpty();
    void replacingTheQueryKeepsTheOldRowSet();
    void visitsPositionsAndFields();
    void addNewRefusesAKnownAddress_data();
    void addNewRefusesAKnownAddress();
    void deleteRemovesTheCurrentRow();
    void executeSkipsRejectedRows();
    void copyKeepsTheFirstNameAndStoredNames();
    void bulkFailureKeepsEarlierRows();
    void gridModelReadsTheSnapshot_data();
    void gridModelReadsTheSnapshot();
    void longTextsReadWhole_data();
    void longTextsReadWhole();
    void textsReadBackAsStored_data();
    void textsReadBackAsStored();
    void refreshAfterChangesMatchesAFreshRead_data();
    void refreshAfterChangesMatchesAFreshRead();
    void windowsShowTheSnapshotUntilRefresh_data();
    void windowsShowTheSnapshotUntilRefresh();
    void databaseSortIsTheGridOrder_data();
    void databaseSortIsTheGridOrder();
    void logIsCopiedBackWhileTheFileIsOpen_data();
    void logIsCopiedBackWhileTheFileIsOpen();
};

// One stored value against one search text, through the real engine: the
// same rows on both engines.
void DatabaseTest::containsMatch_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("value"); // null: the field holds no value
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("found");
    struct Case {
        const char* name;
        QString value, text;
        bool found;
    };
    const QList<Case> cases = {
        {"quote in value", "o'neil@x.com", "'", true},
        {"quote only itself", "oneil@x.com", "'", false},
        {"quote inside text", "o'neil@x.com", "o'n", true},
        {"star in value", "a*b@x.com", "*", true},
        {"star only itself", "ab@x.com", "*", false},
        {"star is no wildcard", "axxb@x.com", "a*b", false},
        {"percent in value", "100%", "%", true},
        {"percent only itself", "100", "%", false},
        {"percent is no wildcard", "a123b", "a%b", false},
        {"underscore in value", "a_b@x.com", "_", true},
        {"underscore only itself", "ab@x.com", "_", false},
        {"underscore is no wildcard", "axb@x.com", "a_b", false},
        {"backslash in value", "a\\b", "\\", true},
        {"backslash only itself", "ab", "\\", false},
        {"backslash before percent", "a\\%b", "\\%", true},
        {"escaped percent only itself", "a%b", "\\%", false},
        {"ascii case", "Bob@Example.COM", "example.com", true},
        {"umlaut case", "ÄRGER@x.de", "ä", true},
        {"umlaut case other way", "ärger@x.de", "Ä", true},
        {"greek final sigma", "ΣΊΣΥΦΟΣ", "ς", true},
        {"cyrillic case", "Москва", "МОСК", true},
        {"non-ascii text, ascii value", "arger@x.de", "ä", false},
        {"ascii text, non-ascii value", "Äpfel", "PF", true},
        {"empty text, empty value", "", "", true},
        {"empty text, a value", "x", "", true},
        {"empty text, NULL", QString(), "", false},
        {"text, NULL", QString(), "a", false},
        {"non-ascii text, NULL", QString(), "ä", false},
        // Letters beyond ASCII fold as Unicode's simple case folding has them,
        // on both engines: one letter for one letter, whatever the word.
        {"dotted capital I is not i", "İSTANBUL", "ist", false},
        {"dotted capital I finds itself", "İstanbul", "İST", true},
        {"i does not find the dotted capital I", "istanbul", "İst", false},
        {"dotless i is not I", "ılık", "I", false},
        {"Kelvin sign by a Kelvin sign", "\u212Aelvin", "\u212Ael", true},
        {"k finds no Kelvin sign", "\u212Aelvin", "kel", false},
        {"Kelvin sign finds k", "Kelvin", "\u212A", true},
        {"sharp s is not ss", "Straße", "STRASSE", false},
        {"ss is not sharp s", "STRASSE", "ß", false},
        {"capital sharp s", "GROẞ", "groß", true},
        {"sharp s in its own case", "Straße", "STRAßE", true},
        {"final sigma by sigma", "σοφός", "Σ", true},
        {"micro sign and mu", "5 µg", "Μ", true},
        {"long s", "Meſſe", "MESSE", false},
        {"long s by itself", "Meſſe", "ſ", true},
        {"cherokee folds to upper case", "\u13A0\u13A1", "\uAB70", true},
        {"accent kept apart", "cafe", "café", false},
        {"byte order mark at the start", "\uFEFFabc", "\uFEFF", true},
    };
    for (const QString& engine : viewEngines())
        for (const Case& c : cases)
            QTest::newRow(qPrintable(engine + QStringLiteral(": ") + QLatin1String(c.name)))
                << engine << c.value << c.text << c.found;
}

void DatabaseTest::containsMatch() {
    QFETCH(QString, engine);
    QFETCH(QString, value);
    QFETCH(QString, text);
    QFETCH(bool, found);
    Fixture f(engine);
    VERIFY_OPEN(f);
    f.insert(schema::Master, {QStringLiteral("email"), QStringLiteral("name")},
             {{QStringLiteral("k"), value}});
    f.view.setRecordSource(Query::contains(schema::Master, QStringLiteral("name"), text));
    QVERIFY(f.view.refresh());
    QCOMPARE(f.view.recordCount(), found ? 1 : 0);
    // Statements use the same match.
    auto deleted = f.view.execute(Statement::deleteContains(schema::Master, QStringLiteral("name"), text));
    QVERIFY(deleted);
    QCOMPARE(*deleted, found ? 1 : 0);
}

void DatabaseTest::newFileHasTheFourTables() {
    Fixture f;
    QVERIFY(!QFile::exists(f.path()));
    auto db = f.view.database();
    QVERIFY(db);
    QSqlQuery q((*db)->connection());
    QVERIFY(q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")));
    QStringList tables;
    while (q.next())
        tables << q.value(0).toString();
    QCOMPARE(tables,
             QStringList({QStringLiteral("donotmail"), QStringLiteral("email"), QStringLiteral("fetched"),
                          QStringLiteral("import"), QStringLiteral("listsize"), QStringLiteral("master"),
                          QStringLiteral("system"), QStringLiteral("uncopied")}));
    QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("wal"));
    // Another program writing the file makes a view wait, not fail at once.
    QVERIFY(q.exec(QStringLiteral("PRAGMA busy_timeout")) && q.next());
    QVERIFY(q.value(0).toInt() >= 5000);
    // Addresses are unique without regard to case: one unique index on
    // master.email, compared with NOCASE.
    QVERIFY(
        q.exec(QStringLiteral("SELECT il.name FROM pragma_index_list('master') il WHERE il.\"unique\" = 1")));
    QStringList unique;
    while (q.next())
        unique << q.value(0).toString();
    QCOMPARE(unique.size(), 1);
    QVERIFY(q.exec(
        QStringLiteral("SELECT name, coll FROM pragma_index_xinfo('%1') WHERE key = 1").arg(unique[0])));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("email"));
    QCOMPARE(q.value(1).toString(), QStringLiteral("NOCASE"));
    QVERIFY(!q.next());

    const QList<std::pair<QString, QStringList>> fields = {
        {schema::System, {"email", "name", "subject", "date", "text"}},
        {schema::Master, {"email", "name"}},
        {schema::Groups, {"groups", "groups2"}},
        {schema::Import, {"email"}},
    };
    for (const auto& [table, names] : fields) {
        f.view.setRecordSource(Query::wholeTable(table));
        QVERIFY(f.view.refresh());
        QCOMPARE(f.view.rowSet().columnNames(), names);
        QVERIFY(f.view.eof());
    }
}

void DatabaseTest::notADatabaseLeavesTheViewEmpty() {
    Fixture f;
    const QByteArray garbage("This is a text file, not a database.\r\n", 38);
    {
        QFile file(f.path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(garbage.repeated(200));
    }
    f.view.setRecordSource(Query::wholeTable(schema::Master));
    const Status s = f.view.refresh();
    QVERIFY(!s);
    QVERIFY(!s.error().message().isEmpty());
    QCOMPARE(f.view.recordCount(), 0);
    QVERIFY(f.view.eof());
    QVERIFY(!f.view.percentPosition());
    QVERIFY(!f.view.execute(Statement::deleteAll(schema::Master)));
    QVERIFY(!f.view.addNew({{QStringLiteral("email"), QStringLiteral("a@x.com")}}));
    // The user's file is left as it was.
    QFile file(f.path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), garbage.repeated(200));

    DataView none;
    QVERIFY(!none.refresh());
}

void DatabaseTest::replacingTheQueryKeepsTheOldRowSet() {
    Fixture f;
    f.insert(schema::Master, {"email", "name"}, {{"a@x.com", "A"}, {"b@x.com", "B"}, {"c@x.com", "C"}});
    f.view.setRecordSource(Query::wholeTable(schema::Master));
    QVERIFY(f.view.refresh());
    f.view.setAbsolutePosition(1);

    f.view.setRecordSource(Query::contains(schema::Master, QStringLiteral("email"), QStringLiteral("c@")));
    f.insert(schema::Master, {"email", "name"}, {{"d@x.com", "D"}});
    QCOMPARE(f.view.recordCount(), 3);
    QCOMPARE(f.view.absolutePosition(), 1);
    QCOMPARE(f.view.text(QStringLiteral("email")), QStringLiteral("b@x.com"));
    QCOMPARE(*f.view.percentPosition(), 33);
    // Deleting and adding still act on the old row set's table.
    QVERIFY(f.view.deleteCurrent());

    QVERIFY(f.view.refresh());
    QCOMPARE(Fixture::rows(f.view), QList<Row>({{"c@x.com", "C"}}));
    QCOMPARE(f.view.absolutePosition(), 0);
    QCOMPARE(f.table(schema::Master), QList<Row>({{"a@x.com", "A"}, {"c@x.com", "C"}, {"d@x.com", "D"}}));
}

void DatabaseTest::visitsPositionsAndFields() {
    Fixture f;
    f.insert(schema::System, {"email", "name", "subject", "date", "text"},
             {{"a@x.com", "A", "Hi", "1.1.2026 10:00:00", "Body one\r\nline two"},
              {"b@x.com", kNull, "Re", kNull, ""},
              {"c@x.com", "C", "", "", "three"},
              {"d@x.com", "D", "", "", "four"}});
    f.view.setRecordSource(Query::wholeTable(schema::System));
    QVERIFY(f.view.refresh());
    QCOMPARE(f.view.recordCount(), 4);

    QStringList visited;
    QList<int> percents;
    for (f.view.moveFirst(); !f.view.eof(); f.view.moveNext()) {
        visited << f.view.text(QStringLiteral("EMAIL"));
        percents << *f.view.percentPosition();
    }
    QCOMPARE(visited, QStringList({"a@x.com", "b@x.com", "c@x.com", "d@x.com"}));
    QCOMPARE(percents, QList<int>({0, 25, 50, 75}));
    QVERIFY(!f.view.percentPosition()); // past the last row there is no current row

    f.view.setAbsolutePosition(0);
    QCOMPARE(f.view.text(QStringLiteral("Text")), QStringLiteral("Body one\r\nline two"));
    f.view.setAbsolutePosition(1);
    QVERIFY(f.view.field(QStringLiteral("name")).isNull());
    QVERIFY(!f.view.field(QStringLiteral("text")).isNull()); // the empty text is a value
    QVERIFY(f.view.field(QStringLiteral("nosuchfield")).isNull());

    // A distinct list has one row per address and no rows to delete.
    f.insert(schema::System, {"email"}, {{"a@x.com"}});
    f.view.setRecordSource(Query::distinctEmail(schema::System));
    QVERIFY(f.view.refresh());
    QCOMPARE(f.view.rowSet().columnNames(), QStringList({"email"}));
    QCOMPARE(f.view.recordCount(), 4);

    f.view.setRecordSource(Query::contains(schema::System, QStringLiteral("email"), QStringLiteral("zzz")));
    QVERIFY(f.view.refresh());
    QVERIFY(f.view.eof());
    f.view.moveFirst();
    QVERIFY(f.view.eof());
    QVERIFY(!f.view.percentPosition());
    QVERIFY(f.view.field(QStringLiteral("email")).isNull());
}

void DatabaseTest::addNewRefusesAKnownAddress_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("added");
    QTest::newRow("same") << "Known@Example.com" << false;
    QTest::newRow("lower case") << "known@example.com" << false;
    QTest::newRow("upper case") << "KNOWN@EXAMPLE.COM" << false;
    QTest::newRow("other address") << "other@example.com" << true;
    QTest::newRow("with blanks is another text") << " known@example.com" << true;
}

// The address list's unique index ignores letter case (COLLATE NOCASE).
void DatabaseTest::addNewRefusesAKnownAddress() {
    QFETCH(QString, address);
    QFETCH(bool, added);
    Fixture f;
    f.insert(schema::Master, {"email", "name"}, {{"Known@Example.com", "K"}});
    f.view.setRecordSource(Query::wholeTable(schema::Master));
    QVERIFY(f.view.refresh());
    const Status s = f.view.addNew({{QStringLiteral("email"), address}});
    QCOMPARE(bool(s), added);
    const QList<Row> expected = added ? QList<Row>({{"Known@Example.com", "K"}, {address, kNull}})
                                      : QList<Row>({{"Known@Example.com", "K"}});
    QCOMPARE(f.table(schema::Master), expected);
    // The view's own row set is not re-run by AddNew.
    QCOMPARE(f.view.recordCount(), 1);
}

void DatabaseTest::deleteRemovesTheCurrentRow() {
    Fixture f;
    f.insert(schema::Master, {"email", "name"}, {{"a@x.com", "A"}, {"b@x.com", "B"}, {"c@x.com", "C"}});
    f.view.setRecordSource(Query::contains(schema::Master, QStringLiteral("email"), QStringLiteral("@")));
    QVERIFY(f.view.refresh());
    f.view.setAbsolutePosition(2);
    QVERIFY(f.view.deleteCurrent());
    f.view.moveFirst();
    QVERIFY(f.view.deleteCurrent());
    QCOMPARE(f.table(schema::Master), QList<Row>({{"b@x.com", "B"}}));

    f.view.setRecordSource(Query::distinctEmail(schema::Master));
    QVERIFY(f.view.refresh());
    QVERIFY(!f.view.deleteCurrent()); // a distinct list names no row of the table
    QCOMPARE(f.table(schema::Master), QList<Row>({{"b@x.com", "B"}}));
}

void DatabaseTest::executeSkipsRejectedRows() {
    Fixture f;
    f.insert(schema::Master, {"email", "name"},
             {{"a@x.com", "A"}, {"b@y.com", "B"}, {"c@y.com", "C"}, {"d@z.com", "D"}});
    // Giving every address of y.com the same new address: the first row takes
    // it, the second is refused by the unique index and stays as it was.
    auto changed = f.view.execute(
        Statement::updateContains(schema::Master, QStringLiteral("email"), QStringLiteral("new@y.com"),
                                  QStringLiteral("email"), QStringLiteral("Y.COM")));
    QVERIFY(changed);
    QCOMPARE(*changed, 1);
    // An update onto an address known in another letter case is refused too.
    QVERIFY(f.view.execute(Statement::updateEquals(schema::Master, QStringLiteral("email"),
                                                   QStringLiteral("A@X.COM"), QStringLiteral("email"),
                                                   QStringLiteral("D@z.com"))));
    QCOMPARE(f.table(schema::Master),
             QList<Row>({{"a@x.com", "A"}, {"new@y.com", "B"}, {"c@y.com", "C"}, {"d@z.com", "D"}}));

    auto gone = f.view.execute(
        Statement::deleteContains(schema::Master, QStringLiteral("email"), QStringLiteral("y.com")));
    QVERIFY(gone);
    QCOMPARE(*gone, 2);
    QVERIFY(f.view.execute(Statement::deleteAll(schema::Master)));
    QCOMPARE(f.table(schema::Master), QList<Row>());
}

void DatabaseTest::copyKeepsTheFirstNameAndStoredNames() {
    Fixture f;
    f.insert(schema::Master, {"email", "name"}, {{"known@x.com", "Stored"}, {"Hand@x.com", kNull}});
    f.insert(schema::System, {"email", "name"},
             {{"new@x.com", "First"},
              {"KNOWN@x.com", "Other"},
              {"new@x.com", "Second"},
              {"NEW@X.COM", "Third"},
              {"hand@x.com", "Late"},
              {"plain@x.com", kNull},
              {"plain@x.com", "Named later"},
              // messages without a sender are no addresses
              {kNull, "No sender"},
              {kNull, "No sender either"},
              {"", "Empty sender"}});
    QVERIFY(f.view.execute(Statement::copySystemToMaster()));
    QCOMPARE(f.table(schema::Master), QList<Row>({{"known@x.com", "Stored"},
                                                  {"Hand@x.com", kNull},
                                                  {"new@x.com", "First"},
                                                  {"plain@x.com", kNull}}));
    // A second copy adds nothing.
    auto again = f.view.execute(Statement::copySystemToMaster());
    QVERIFY(again);
    QCOMPARE(*again, 0);
}

void DatabaseTest::bulkFailureKeepsEarlierRows() {
    Fixture f;
    Database* db = *f.view.database();
    const Status s = db->transaction([&]() -> Status {
        exec(*db, QStringLiteral("INSERT INTO master(email) VALUES ('a@x.com')"));
        return fail(QStringLiteral("import"), QStringLiteral("stopped"));
    });
    QVERIFY(!s);
    QCOMPARE(s.error().detail, QStringLiteral("stopped"));
    QCOMPARE(f.table(schema::Master), QList<Row>({{"a@x.com", kNull}}));
}

void DatabaseTest::gridModelReadsTheSnapshot_data() {
    QTest::addColumn<QString>("engine");
    for (const QString& engine : viewEngines())
        QTest::newRow(qPrintable(engine)) << engine;
}

void DatabaseTest::gridModelReadsTheSnapshot() {
    QFETCH(QString, engine);
    Fixture f(engine);
    VERIFY_OPEN(f);
    f.insert(schema::Master, {"email", "name"},
             {{"b@x.com", "10"}, {"a@x.com", "9"}, {"c@x.com", kNull}, {"d@x.com", "x"}});
    f.view.setRecordSource(Query::wholeTable(schema::Master));
    GridModel model(f.view);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(f.view.refresh());
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(model.columnCount(), 2);
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("email"));
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("name"));
    QCOMPARE(model.data(model.index(1, 0)).toString(), QStringLiteral("a@x.com"));

    auto column = [&](int c) {
        QStringList out;
        for (int r = 0; r < model.rowCount(); ++r)
            out << model.data(model.index(r, c)).toString();
        return out;
    };
    // Numbers compare as numbers, other cells as text; the row set keeps its order.
    model.sortRows(1, Qt::AscendingOrder);
    QCOMPARE(column(1), QStringList({"", "9", "10", "x"}));
    QCOMPARE(model.rowSetPosition(1), 1);
    QCOMPARE(f.view.rowSet().value(0, 0), QStringLiteral("b@x.com"));
    model.sortRows(0, Qt::DescendingOrder);
    QCOMPARE(column(0), QStringList({"d@x.com", "c@x.com", "b@x.com", "a@x.com"}));
    QCOMPARE(model.rowSetPosition(0), 3);

    f.view.setRecordSource(Query::contains(schema::Master, QStringLiteral("email"), QStringLiteral("a@")));
    QVERIFY(f.view.refresh());
    QCOMPARE(column(0), QStringList({"a@x.com"}));
    f.view.setDatabaseName(f.home.file(QStringLiteral("missing-folder/x.db")));
    QVERIFY(!f.view.refresh());
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 0);
}

void DatabaseTest::longTextsReadWhole_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("body");
    const QList<std::pair<const char*, QString>> bodies = {
        {"short", QString("Short body\r\n")},
        {"at the limit", QString(RowSet::kInlineBytes, u'a')},
        {"one byte over", QString(RowSet::kInlineBytes + 1, u'a')},
        {"two-byte letters", QString(300, u'ä')},
        {"three-byte signs across the cut", QString("a") + QString(200, u'€')},
        {"long lines", QString("Delivery failed for x@y.com\r\n").repeated(500)},
    };
    for (const QString& engine : viewEngines())
        for (const auto& [name, body] : bodies)
            QTest::newRow(qPrintable(engine + QStringLiteral(": ") + QLatin1String(name))) << engine << body;
}

// The grid shows the beginning of a long text; the view's field gives all of it.
void DatabaseTest::longTextsReadWhole() {
    QFETCH(QString, engine);
    QFETCH(QString, body);
    Fixture f(engine);
    VERIFY_OPEN(f);
    f.insert(schema::System, {"email", "text"}, {{"a@x.com", body}, {"b@x.com", body + "!"}});
    f.view.setRecordSource(Query::wholeTable(schema::System));
    GridModel model(f.view);
    QVERIFY(f.view.refresh());
    QCOMPARE(f.view.text(QStringLiteral("text")), body);
    const int column = f.view.rowSet().columnIndex(QStringLiteral("text"));
    const QString shown = model.data(model.index(0, column)).toString();
    QVERIFY(body.startsWith(shown));
    QVERIFY(shown.size() >= qMin<qsizetype>(body.size(), RowSet::kInlineBytes / 3));
    QCOMPARE(model.cellText(1, column), body + "!");

    // A row deleted since the refresh has no value any more.
    QVERIFY(f.view.execute(
        Statement::deleteContains(schema::System, QStringLiteral("email"), QStringLiteral("a@"))));
    const bool partial = f.view.rowSet().isPartial(0, column);
    QCOMPARE(f.view.field(QStringLiteral("text")).isNull(), partial);
    f.view.moveNext();
    QCOMPARE(f.view.text(QStringLiteral("text")), body + "!");
}

// A stored text reads back as it was stored, through every reader: the
// statement's text, the view's field, a long field read on demand, the grid;
// and the copy into master judges the address as stored. A byte order mark
// (U+FEFF) at the start is a character of the cell like any other.
void DatabaseTest::textsReadBackAsStored_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("text");
    const QList<std::pair<const char*, QString>> texts = {
        {"byte order mark first", QStringLiteral("\uFEFFAnn")},
        {"byte order mark alone", QStringLiteral("\uFEFF")},
        {"two byte order marks", QStringLiteral("\uFEFF\uFEFFAnn")},
        {"byte order mark last", QStringLiteral("Ann\uFEFF")},
        {"long text after a byte order mark",
         QStringLiteral("\uFEFF") + QString(RowSet::kInlineBytes + 10, u'a')},
    };
    for (const QString& engine : viewEngines())
        for (const auto& [name, text] : texts)
            QTest::newRow(qPrintable(engine + QStringLiteral(": ") + QLatin1String(name))) << engine << text;
}

void DatabaseTest::textsReadBackAsStored() {
    QFETCH(QString, engine);
    QFETCH(QString, text);
    Fixture f(engine);
    VERIFY_OPEN(f);
    // The sender " a@x.com" behind the mark is no address: the copy leaves it out.
    f.insert(schema::System, {"email", "name", "text"},
             {{"a@x.com", text, text}, {QStringLiteral("\uFEFF b@x.com"), "B", "b"}});
    f.view.setRecordSource(Query::wholeTable(schema::System));
    GridModel model(f.view);
    QVERIFY(f.view.refresh());
    QCOMPARE(f.view.text(QStringLiteral("name")), text);
    QCOMPARE(f.view.text(QStringLiteral("text")), text);
    QCOMPARE(model.cellText(0, f.view.rowSet().columnIndex(QStringLiteral("text"))), text);
    Database* db = *f.view.database();
    auto read =
        PreparedStatement::prepare(*db, QStringLiteral("SELECT name, text FROM system WHERE email = ?"),
                                   {QStringLiteral("a@x.com")}, QStringLiteral("test"));
    QVERIFY(read);
    QVERIFY(read->step().value_or(false));
    QCOMPARE(read->text(0), text);
    QCOMPARE(read->text(1), text);

    QVERIFY(copySystemToMaster(*db));
    QCOMPARE(f.table(schema::Master), QList<Row>({{"a@x.com", text}}));
}

// A refresh may bring the old row set up to date instead of reading it all
// again; whatever was written, and by whom, it must give what a fresh read of
// the same query gives, row ids included.
void DatabaseTest::refreshAfterChangesMatchesAFreshRead_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("search"); // the view's contains-match on email; empty: the whole table
    QTest::addColumn<QString>("change");
    for (const QString& engine : viewEngines()) {
        for (const char* change :
             {"nothing", "add", "add twice then delete the first", "copy from system", "delete current",
              "delete by statement", "change one", "delete all", "delete last then add", "another view adds",
              "another view deletes", "another view changes", "another connection deletes",
              "another connection changes", "rolled back delete", "long text added"})
            QTest::newRow(qPrintable(engine + QStringLiteral(": ") + change))
                << engine << QString() << QString(change);
        for (const char* change : {"add", "copy from system", "delete by statement", "delete current"})
            QTest::newRow(qPrintable(engine + QStringLiteral(": search, ") + change))
                << engine << QString("x.com") << QString(change);
    }
}

void DatabaseTest::refreshAfterChangesMatchesAFreshRead() {
    QFETCH(QString, engine);
    QFETCH(QString, search);
    QFETCH(QString, change);
    Fixture f(engine);
    VERIFY_OPEN(f);
    f.insert(schema::Master, {"email", "name"},
             {{"a@x.com", "A"}, {"b@y.com", kNull}, {"c@x.com", "C"}, {"d@y.com", "D"}, {"e@x.com", "E"}});
    const QString longText = QString("A long line of a message body.\r\n").repeated(40);
    f.insert(schema::System, {"email", "name", "text"},
             {{"new@x.com", "New", longText}, {"b@y.com", "B2", "short"}, {"other@y.com", kNull, longText}});
    const bool onSystem = change == "long text added";
    const QString table = onSystem ? schema::System : schema::Master;
    const Query query =
        search.isEmpty() ? Query::wholeTable(table) : Query::contains(table, QStringLiteral("email"), search);
    f.view.setRecordSource(query);
    QVERIFY(f.view.refresh());

    DataView other;
    other.setDatabaseName(f.path());
    other.setRecordSource(Query::wholeTable(schema::Master));
    QVERIFY(other.refresh());
    auto statement = [&](DataView& v, const Statement& s) { QVERIFY(v.execute(s)); };
    if (change == "add") {
        QVERIFY(f.view.addNew({{"email", "f@x.com"}, {"name", "F"}}));
        QVERIFY(f.view.addNew({{"email", "g@y.com"}}));
    } else if (change == "add twice then delete the first") {
        QVERIFY(f.view.addNew({{"email", "f@x.com"}}));
        QVERIFY(f.view.addNew({{"email", "g@x.com"}}));
        statement(f.view, Statement::deleteContains(schema::Master, "email", "f@x"));
    } else if (change == "copy from system") {
        statement(f.view, Statement::copySystemToMaster());
    } else if (change == "delete current") {
        f.view.setAbsolutePosition(1);
        QVERIFY(f.view.deleteCurrent());
    } else if (change == "delete by statement") {
        statement(f.view, Statement::deleteContains(schema::Master, "email", "c@"));
        statement(f.view, Statement::deleteContains(schema::Master, "email", "d@"));
    } else if (change == "change one") {
        statement(f.view, Statement::updateEquals(schema::Master, "email", "z@x.com", "email", "c@x.com"));
    } else if (change == "delete all") {
        statement(f.view, Statement::deleteAll(schema::Master));
    } else if (change == "delete last then add") {
        // The new row takes the deleted row's id.
        statement(f.view, Statement::deleteContains(schema::Master, "email", "e@"));
        QVERIFY(f.view.addNew({{"email", "f@x.com"}}));
    } else if (change == "another view adds") {
        QVERIFY(other.addNew({{"email", "f@x.com"}}));
    } else if (change == "another view deletes") {
        statement(other, Statement::deleteContains(schema::Master, "email", "a@"));
    } else if (change == "another view changes") {
        statement(other, Statement::updateEquals(schema::Master, "name", "Changed", "email", "e@x.com"));
    } else if (change.startsWith("another connection")) {
        // A second program on the file: its own connection.
        auto second = Database::open(f.path());
        QVERIFY(second);
        exec(**second, change.endsWith("deletes")
                           ? "DELETE FROM master WHERE email = 'a@x.com'"
                           : "UPDATE master SET name = 'Changed' WHERE email = 'e@x.com'");
    } else if (change == "rolled back delete") {
        Database& db = **f.view.database();
        exec(db, QStringLiteral("BEGIN"));
        statement(f.view, Statement::deleteContains(schema::Master, "email", "a@"));
        exec(db, QStringLiteral("ROLLBACK"));
    } else if (change == "long text added") {
        QVERIFY(f.view.addNew({{"email", "n@x.com"}, {"text", longText + "more"}}));
    }
    QVERIFY(f.view.refresh());

    DataView fresh;
    fresh.setDatabaseName(f.path());
    fresh.setRecordSource(query);
    QVERIFY(fresh.refresh());
    QCOMPARE(Fixture::rows(f.view), Fixture::rows(fresh));
    QCOMPARE(f.view.rowSet().rowCount(), fresh.rowSet().rowCount());
    for (qint64 r = 0; r < fresh.rowSet().rowCount(); ++r)
        QCOMPARE(f.view.rowSet().rowId(r), fresh.rowSet().rowId(r));
    QCOMPARE(f.view.absolutePosition(), fresh.absolutePosition());

    // And once more after further changes, from the set brought up to date.
    QVERIFY(f.view.addNew({{"email", "last@x.com"}}));
    QVERIFY(f.view.refresh());
    QVERIFY(fresh.refresh());
    QCOMPARE(Fixture::rows(f.view), Fixture::rows(fresh));
}

namespace {

// The rows of a query as plain SQL reads them now: row id, email, name.
QList<Row> readNow(Database& db, const QString& where) {
    QList<Row> out;
    auto q = PreparedStatement::prepare(
        db, QStringLiteral("SELECT rowid, email, name FROM master %1 ORDER BY rowid").arg(where),
        QStringLiteral("test"));
    if (!q || !q->forEachRow([&](const PreparedStatement& r) {
            out << Row{QString::number(r.integer(0)), r.text(1), r.isNull(2) ? kNull : r.text(2)};
        }))
        qWarning("could not read master");
    return out;
}

Row rowAt(const RowSet& set, qint64 r) {
    return Row{QString::number(set.rowId(r)), set.value(r, 0), set.isNull(r, 1) ? kNull : set.value(r, 1)};
}

} // namespace

// A large set is read in windows long after its refresh: whatever another
// program did meanwhile, and in whatever order the rows are visited, they are
// the rows of the refresh; the next refresh shows the table as it is then.
void DatabaseTest::windowsShowTheSnapshotUntilRefresh_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("search"); // a contains-match on email; empty: the whole table
    QTest::addColumn<QString>("visits"); // forward, backward, jumps
    for (const QString& engine : viewEngines())
        for (const char* visits : {"forward", "backward", "jumps"}) {
            QTest::newRow(qPrintable(engine + QStringLiteral(": whole table, ") + visits))
                << engine << QString() << QString(visits);
            QTest::newRow(qPrintable(engine + QStringLiteral(": search, ") + visits))
                << engine << QStringLiteral("7") << QString(visits);
        }
}

void DatabaseTest::windowsShowTheSnapshotUntilRefresh() {
    QFETCH(QString, engine);
    QFETCH(QString, search);
    QFETCH(QString, visits);
    Fixture f(engine);
    VERIFY_OPEN(f);
    QList<Row> rows;
    for (int i = 0; i < 1500; ++i)
        rows << Row{QStringLiteral("u%1@x.com").arg(i), i % 5 ? QStringLiteral("N%1").arg(i) : kNull};
    QVERIFY((*f.view.database())->transaction([&]() -> Status {
        f.insert(schema::Master, {"email", "name"}, rows);
        return {};
    }));
    Database& db = **f.view.database();
    exec(db, QStringLiteral("DELETE FROM master WHERE rowid % 7 = 3")); // gaps in the ids
    const QString where = search.isEmpty() ? QString() : QStringLiteral("WHERE email LIKE '%7%'");
    f.view.setRecordSource(search.isEmpty()
                               ? Query::wholeTable(schema::Master)
                               : Query::contains(schema::Master, QStringLiteral("email"), search));
    QVERIFY(f.view.refresh());
    const QList<Row> before = readNow(db, where);
    QVERIFY(before.size() > 2 * RowSet::kWindowRows || !search.isEmpty());
    QVERIFY(f.view.rowSet().isWindowed());

    // Another program deletes, adds and changes rows, this view deletes one.
    auto second = Database::open(f.path());
    QVERIFY(second);
    exec(**second, QStringLiteral("DELETE FROM master WHERE rowid % 3 = 0"));
    exec(**second, QStringLiteral("INSERT INTO master (email) VALUES ('late7@x.com')"));
    exec(**second, QStringLiteral("UPDATE master SET name = 'Changed' WHERE rowid % 2 = 0"));
    f.view.setAbsolutePosition(f.view.recordCount() / 2);
    QVERIFY(f.view.deleteCurrent());

    const RowSet& set = f.view.rowSet();
    QCOMPARE(set.rowCount(), qint64(before.size()));
    std::vector<qint64> order;
    for (qint64 r = 0; r < set.rowCount(); ++r)
        order.push_back(visits == "backward" ? set.rowCount() - 1 - r : r);
    if (visits == "jumps")
        for (size_t i = 0; i < order.size(); ++i)
            std::swap(order[i], order[(i * 7919) % order.size()]);
    for (qint64 r : order)
        QCOMPARE(rowAt(set, r), before[r]);
    for (qint64 r : order)
        QCOMPARE(set.positionOf(set.rowId(r)), r);
    // The view's own row visits read the windows in turn.
    f.view.moveFirst();
    for (const Row& row : before) {
        QCOMPARE(f.view.text(QStringLiteral("email")), row[1]);
        f.view.moveNext();
    }
    QVERIFY(f.view.eof());

    QVERIFY(f.view.refresh());
    const QList<Row> after = readNow(db, where);
    QVERIFY(after != before);
    QCOMPARE(f.view.rowSet().rowCount(), qint64(after.size()));
    for (qint64 r = 0; r < qint64(after.size()); ++r)
        QCOMPARE(rowAt(f.view.rowSet(), r), after[r]);
}

// The database sorts a windowed set in the grid's order: empty cells, then
// numbers as numbers, then texts by code point, ties in the order before; the
// windows give the same rows in whatever order the grid visits them.
void DatabaseTest::databaseSortIsTheGridOrder_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<int>>("sorts"); // column + 1, negative for descending, in the order clicked
    QTest::addColumn<QString>("search");   // a contains-match on email; empty: the whole table
    QTest::addColumn<bool>("jumps");       // grid rows visited out of order, far ones first
    const QStringList mixed = {"10",   "9",    kNull,   "",          "x",   "X",          "Zed",
                               "abc",  "-1",   "-0",    "0",         "1e3", " 5",         "nan",
                               "inf",  "1a",   "!bang", ":colon",    "é",   "\U0001D11E", "Same",
                               "Same", "same", "9",     "\uFEFFSame"};
    // Most names empty: their rows, several windows of them, are ordered by
    // the keys clicked before.
    const QStringList mostlyEmpty = {kNull, kNull, "", kNull, "b", "10", kNull, "a"};
    struct Case {
        const char* name;
        QStringList names;
        QList<int> sorts;
        QString search;
    };
    const QList<Case> cases = {
        {"names ascending", mixed, {2}, {}},
        {"names descending", mixed, {-2}, {}},
        {"emails descending, then names: ties keep that order", mixed, {-1, 2}, {}},
        {"names, then emails, then names again", mixed, {2, 1, -2}, {}},
        {"emails descending", mixed, {-1}, {}},
        {"names, then emails", mixed, {2, 1}, {}},
        {"emails, then mostly empty names", mostlyEmpty, {1, 2}, {}},
        {"mostly empty names descending, then emails descending", mostlyEmpty, {-2, -1}, {}},
        {"a search, by names", mixed, {2}, QStringLiteral("1")},
        {"a search, by emails then names descending", mostlyEmpty, {1, -2}, QStringLiteral("3")},
    };
    for (const QString& engine : viewEngines())
        for (const Case& c : cases)
            for (bool jumps : {false, true})
                QTest::newRow(qPrintable(engine + QStringLiteral(": ") + QLatin1String(c.name) +
                                         (jumps ? QStringLiteral(", jumps") : QString())))
                    << engine << c.names << c.sorts << c.search << jumps;
}

void DatabaseTest::databaseSortIsTheGridOrder() {
    QFETCH(QString, engine);
    QFETCH(QStringList, names);
    QFETCH(QList<int>, sorts);
    QFETCH(QString, search);
    QFETCH(bool, jumps);
    Fixture f(engine);
    QList<Row> rows;
    RowSet whole(QStringList{QStringLiteral("email"), QStringLiteral("name")}); // the rows the view shows
    // Enough rows for several windows; emails that may read as numbers, that
    // begin with a digit, or are NULL.
    const int n = jumps ? 3000 : 1300; // jumps: parts larger than the steps from a row read before
    for (int i = 0; i < n; ++i) {
        const QString name = names[i % names.size()];
        const QString email = i % 50 == 7   ? QString::number(i)
                              : i % 97 == 5 ? kNull
                              : i % 11 == 3 ? QStringLiteral("%1m@x.com").arg((i * 37) % n)
                                            : QStringLiteral("m%1@x.com").arg((i * 37) % n);
        rows << Row{email, name};
        if (!search.isEmpty() && !email.contains(search))
            continue;
        whole.appendRowId(i + 1);
        const QByteArray e = email.toUtf8(), na = name.toUtf8();
        whole.appendCell(e, email.isNull());
        whole.appendCell(na, name.isNull());
    }
    QVERIFY((*f.view.database())->transaction([&]() -> Status {
        f.insert(schema::Master, {"email", "name"}, rows);
        return {};
    }));
    f.view.setRecordSource(search.isEmpty()
                               ? Query::wholeTable(schema::Master)
                               : Query::contains(schema::Master, QStringLiteral("email"), search));
    GridModel model(f.view);
    QVERIFY(f.view.refresh());
    QVERIFY(f.view.rowSet().isWindowed());
    QCOMPARE(f.view.rowSet().rowCount(), whole.rowCount());
    std::vector<qint64> expected;
    for (int sort : sorts) {
        const int column = std::abs(sort) - 1;
        model.sortRows(column, sort > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
        expected = sortedRowOrder(whole, column, sort > 0, expected);
    }
    QCOMPARE(qint64(model.rowCount()), whole.rowCount());
    std::vector<int> visits;
    if (jumps) // the middle first: far from any row read
        visits.push_back(model.rowCount() / 2);
    for (int g = 0; g < model.rowCount(); ++g)
        visits.push_back(jumps ? model.rowCount() - 1 - int((qint64(g) * 7919) % model.rowCount()) : g);
    std::vector<qint64> shown(size_t(model.rowCount()), -2);
    for (int g : visits)
        shown[size_t(g)] = model.rowSetPosition(g);
    QCOMPARE(shown, expected);
    for (int g : {0, 1, 255, 256, 300, model.rowCount() - 1})
        QCOMPARE(model.cellText(g, 1), whole.value(expected[size_t(g)], 1));
    const int last = model.rowCount() - 1;
    QCOMPARE(model.data(model.index(last, 0)).toString(),
             QString::fromUtf8(whole.utf8(expected[size_t(last)], 0)));
}

// A commit that leaves a large log has the background checkpointer copy it
// into the file while the program keeps the file open, also when a reader held
// the log's pages at the time of the commit and has let go since.
void DatabaseTest::logIsCopiedBackWhileTheFileIsOpen_data() {
    QTest::addColumn<bool>("readerHeld");
    QTest::newRow("no reader") << false;
    QTest::newRow("a reader until after the commit") << true;
}

void DatabaseTest::logIsCopiedBackWhileTheFileIsOpen() {
    QFETCH(bool, readerHeld);
    Fixture f;
    auto db = f.view.database();
    QVERIFY(db);
    const qint64 before = QFileInfo(f.path()).size();
    auto second = Database::open(f.path());
    QVERIFY(second);
    QSqlQuery reader((*second)->connection());
    if (readerHeld) {
        QVERIFY(reader.exec(QStringLiteral("BEGIN")));
        QVERIFY(reader.exec(QStringLiteral("SELECT count(*) FROM system")) && reader.next());
    }
    // About 12 MB: three times the log that asks for a checkpoint.
    const QString text = QStringLiteral("x").repeated(4000);
    QVERIFY((*db)->transaction([&]() -> Status {
        QSqlQuery q((*db)->connection());
        q.prepare(QStringLiteral("INSERT INTO system (email, text) VALUES (?, ?)"));
        for (int i = 0; i < 3000; ++i) {
            q.addBindValue(QStringLiteral("a%1@x.com").arg(i));
            q.addBindValue(text);
            if (!q.exec())
                return fail(QStringLiteral("fill"), q.lastError().text());
        }
        return {};
    }));
    const qint64 grown = before + 10'000'000;
    if (readerHeld) {
        // Nothing can be copied while the reader needs the file as it was.
        QTest::qWait(300);
        QVERIFY(QFileInfo(f.path()).size() < grown);
        reader.finish();
        QVERIFY(reader.exec(QStringLiteral("COMMIT")));
    }
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(f.path()).size() >= grown, 20000);
}

QTEST_MAIN(DatabaseTest)
#include "test_database.moc"
