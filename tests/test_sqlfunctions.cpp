// The program's SQL functions on both engines: SQLite's are C++ (registered on
// each connection), PostgreSQL's are SQL functions made with its schema. Both
// must give the same results, so that a search finds the same rows and a sort
// gives the same order whichever engine holds the list.
#include "database/Database.h"
#include "database/PreparedStatement.h"
#include "database/roworder.h"
#include "database/sqlfunctions.h"
#include "support/PostgresServer.h"

#include <QTemporaryDir>
#include <QTest>
#include <map>

using namespace pelnar;
using namespace pelnar::test;

namespace {

// A PostgreSQL literal holding exactly text, whatever its characters.
QString literal(const QString& text) {
    QString s = QStringLiteral("U&'");
    for (char32_t c : text.toUcs4())
        s += c <= 0xFFFF ? QStringLiteral("\\%1").arg(uint(c), 4, 16, QChar(u'0'))
                         : QStringLiteral("\\+%1").arg(uint(c), 6, 16, QChar(u'0'));
    return s + u'\'';
}

// One value of an SQLite function on a text.
QString onSqlite(Database& db, const QString& sql, const QString& text) {
    auto statement = PreparedStatement::prepare(db, sql, {text}, QStringLiteral("test"));
    if (!statement || !statement->step().value_or(false))
        return QStringLiteral("(failed)");
    return statement->isNull(0) ? QStringLiteral("(null)") : statement->text(0);
}

// Texts whose case folding has a catch: letters that fold to two (which the
// simple folding both engines use keeps as they are), letters whose lower
// case depends on the word, letters with no upper case that fold all the same,
// the Turkish dotted and dotless i, scripts that fold to upper case.
const QStringList kFoldTexts = {
    QStringLiteral("Bob@Example.COM"),
    QStringLiteral("ÄRGER äPFEL Ölß"),
    QStringLiteral("Straße STRASSE ẞ"),
    QStringLiteral("ΣΊΣΥΦΟΣ σίσυφος ς"),
    QStringLiteral("ΣΑΣ ΣΑΣ. Σ"),
    QStringLiteral("İstanbul ISTANBUL ıi"),
    QStringLiteral("aİb İİ İ"),
    QStringLiteral("\u212A Kelvin \u212B Ångström \u2126 Ohm"),
    QStringLiteral("µ micro ſ long s ﬁ ligature"),
    QStringLiteral("ǄǅǆǇǈǉ"),
    QStringLiteral("ꭰꭱ ᏸᏹ ᎠᎡ ᏰᏱ"),
    QStringLiteral("ᲀᲁᲂ ẛ ι ͅ"),
    QStringLiteral("ϐϑϕϖϰϱϵ ϴ"),
    QStringLiteral("ＡＢＣ ⅫⅪ ⓐⒶ"),
    QStringLiteral("\U00010400\U00010428 \U0001E900"),
    QStringLiteral("Москва МОСКВА"),
    QStringLiteral("100% a_b a\\b"),
    QStringLiteral("\uFEFFÄrger with a byte order mark"),
};

// Cells for the grid's order: numbers in every form a cell may take, texts
// that look like numbers, and the ties (-0 and 0, 9 and 9.0).
const QStringList kGridCells = {
    QString(),
    QStringLiteral(""),
    QStringLiteral(" "),
    QStringLiteral("0"),
    QStringLiteral("-0"),
    QStringLiteral("+0"),
    QStringLiteral("9"),
    QStringLiteral("9.0"),
    QStringLiteral("10"),
    QStringLiteral("-1"),
    QStringLiteral("1."),
    QStringLiteral(".5"),
    QStringLiteral("-.5"),
    QStringLiteral("1e3"),
    QStringLiteral("1E+3"),
    QStringLiteral("1e-3"),
    QStringLiteral(" 5"),
    QStringLiteral("5 "),
    QStringLiteral("\t5\n"),
    QStringLiteral("\v5\f"),
    QStringLiteral("1e"),
    QStringLiteral("e3"),
    QStringLiteral("."),
    QStringLiteral("+"),
    QStringLiteral("1a"),
    QStringLiteral("0x10"),
    QStringLiteral("1,5"),
    QStringLiteral("1 2"),
    QStringLiteral("--1"),
    QStringLiteral("inf"),
    QStringLiteral("-inf"),
    QStringLiteral("nan"),
    QStringLiteral("Infinity"),
    QStringLiteral("1e308"),
    QStringLiteral("1e309"),
    QStringLiteral("-1e400"),
    QStringLiteral("1e-320"),
    QStringLiteral("4.9e-324"),
    QStringLiteral("2e-324"),
    QStringLiteral("0e999999"),
    QStringLiteral("1e00000000000000000000001"),
    QStringLiteral("1.7976931348623157e308"),
    QStringLiteral("1.7976931348623159e308"),
    QString(400, u'9'),
    QStringLiteral("0.") + QString(330, u'0') + QStringLiteral("1"),
    QString(299, u'9'),
    QString(300, u'9'),
    QStringLiteral("٣"),
    QStringLiteral("x"),
    QStringLiteral("X"),
    QStringLiteral("é"),
    QStringLiteral("\U0001D11E"),
    QStringLiteral("a\\b"),
    QStringLiteral("it's"),
    QStringLiteral("!bang"),
    QStringLiteral(":colon"),
};

// More cells, built from pieces of numbers: every pair and some triples.
QStringList generatedCells() {
    const QStringList pieces = {"0", "1",  "9", ".", "+",  "-",   "e",  "E",
                                " ", "\t", "x", "é", "00", "308", "324"};
    QStringList cells;
    for (const QString& a : pieces)
        for (const QString& b : pieces) {
            cells << a + b;
            for (const QString& c : {QStringLiteral("5"), QStringLiteral("e-3"), QStringLiteral(" ")})
                cells << a + b + c << c + a + b;
        }
    return cells;
}

} // namespace

class SqlFunctionsTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void foldIsTheSameForEveryCharacter();
    void foldIsTheSameForTexts_data();
    void foldIsTheSameForTexts();
    void gridKeyIsTheSame();

  private:
    PostgresServer server_;
    QString url_;
    QTemporaryDir dir_;
    std::unique_ptr<Database> sqlite_;
};

void SqlFunctionsTest::initTestCase() {
    QString why;
    QVERIFY2(server_.start(&why), qPrintable(why));
    url_ = server_.newDatabase();
    QVERIFY(server_.psql(url_, sqlfunctions::postgresFunctions().join(QStringLiteral(";\n"))).isEmpty());
    auto opened = Database::open(dir_.filePath(QStringLiteral("Pelnar.db")));
    QVERIFY(opened);
    sqlite_ = std::move(*opened);
}

// Every character: the ones either engine's fold changes, and to what.
void SqlFunctionsTest::foldIsTheSameForEveryCharacter() {
    std::map<uint, QString> onPostgres, onSqlite;
    const QString out = server_.psql(
        url_, QStringLiteral("SELECT c, pelnar_fold(chr(c)) FROM generate_series(1, 1114111) c "
                             "WHERE (c < 55296 OR c > 57343) AND pelnar_fold(chr(c)) <> chr(c)"));
    for (const QString& line : out.split(u'\n', Qt::SkipEmptyParts))
        onPostgres[line.section(u'|', 0, 0).toUInt()] = line.section(u'|', 1);
    auto statement = PreparedStatement::prepare(
        *sqlite_,
        QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1114111) "
                       "SELECT x, fold(char(x)) FROM c WHERE (x < 55296 OR x > 57343) AND fold(char(x)) <> "
                       "char(x)"),
        QStringLiteral("test"));
    QVERIFY(statement);
    QVERIFY(statement->forEachRow(
        [&](const PreparedStatement& row) { onSqlite[uint(row.integer(0))] = row.text(1); }));
    QVERIFY(onSqlite.size() > 1000); // the check itself must see the folding
    auto shown = [](uint c, const QString& folded) {
        return QStringLiteral("U+%1 %2").arg(c, 4, 16, QChar(u'0')).arg(folded);
    };
    for (const auto& [c, folded] : onSqlite)
        QCOMPARE(shown(c, onPostgres.count(c) ? onPostgres[c] : QStringLiteral("(unchanged)")),
                 shown(c, folded));
    QCOMPARE(onPostgres.size(), onSqlite.size());
}

void SqlFunctionsTest::foldIsTheSameForTexts_data() {
    QTest::addColumn<QString>("text");
    for (const QString& t : kFoldTexts)
        QTest::newRow(qPrintable(t)) << t;
}

void SqlFunctionsTest::foldIsTheSameForTexts() {
    QFETCH(QString, text);
    // As bytes: a byte order mark at the start is a character like any other.
    const QString folded = onSqlite(*sqlite_, QStringLiteral("SELECT lower(hex(fold(?)))"), text);
    QCOMPARE(server_.psql(url_, QStringLiteral("SELECT encode(convert_to(pelnar_fold(%1), 'UTF8'), 'hex')")
                                    .arg(literal(text))),
             folded);
}

// The sort key's bytes, cell by cell: the same bytes give the same order.
void SqlFunctionsTest::gridKeyIsTheSame() {
    const QStringList cells = kGridCells + generatedCells();
    QStringList expected, rows;
    for (int i = 0; i < cells.size(); ++i) {
        const QString& cell = cells[i];
        const QString key = onSqlite(*sqlite_, QStringLiteral("SELECT lower(hex(grid_key(?)))"), cell);
        if (!cell.isNull()) // the bound value is never NULL: a null QString binds as the empty text
            QCOMPARE(key, QString::fromLatin1(gridSortKey(cell.toUtf8(), false).toHex()));
        expected << QStringLiteral("%1|%2").arg(i).arg(key);
        rows << QStringLiteral("(%1, %2)").arg(i).arg(cell.isNull() ? QStringLiteral("''") : literal(cell));
    }
    QString got;
    for (qsizetype first = 0; first < rows.size(); first += 500) {
        const QString part = server_.psql(
            url_, QStringLiteral("SELECT i, encode(pelnar_grid_key(x), 'hex') FROM (VALUES %1) AS v(i, x) "
                                 "ORDER BY i")
                      .arg(rows.mid(first, 500).join(u',')));
        got += (got.isEmpty() ? QString() : QStringLiteral("\n")) + part;
    }
    const QStringList lines = got.split(u'\n');
    QCOMPARE(lines.size(), expected.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        QCOMPARE(lines[i] + QStringLiteral("  ") + cells[i], expected[i] + QStringLiteral("  ") + cells[i]);
    QCOMPARE(server_.psql(url_, QStringLiteral("SELECT pelnar_grid_key(NULL) = '\\x00'::bytea")),
             QStringLiteral("t"));
}

QTEST_MAIN(SqlFunctionsTest)
#include "test_sqlfunctions.moc"
