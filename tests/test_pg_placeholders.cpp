// The program's "?" parameters as the server's "$n": only outside quotes,
// identifiers, dollar-quoted bodies and comments.
#include "database/postgres/placeholders.h"

#include <QTest>

using namespace pelnar;

class PgPlaceholdersTest : public QObject {
    Q_OBJECT
  private slots:
    void numbered_data();
    void numbered();
};

void PgPlaceholdersTest::numbered_data() {
    QTest::addColumn<QByteArray>("sql");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("parameters");
    QTest::newRow("none") << QByteArray("SELECT 1") << QByteArray("SELECT 1") << 0;
    QTest::newRow("in order") << QByteArray("SELECT ? , ?") << QByteArray("SELECT $1 , $2") << 2;
    QTest::newRow("cast after") << QByteArray("unnest(?::bigint[], ?::text[])")
                                << QByteArray("unnest($1::bigint[], $2::text[])") << 2;
    QTest::newRow("numbered") << QByteArray("SELECT ?2, ?1, ?") << QByteArray("SELECT $2, $1, $3") << 3;
    QTest::newRow("in a string") << QByteArray("SELECT '?', 'it''s ?', ?")
                                 << QByteArray("SELECT '?', 'it''s ?', $1") << 1;
    QTest::newRow("escape string") << QByteArray("SELECT E'\\'?', ?") << QByteArray("SELECT E'\\'?', $1")
                                   << 1;
    QTest::newRow("backslash in a plain string") << QByteArray("x LIKE ? ESCAPE '\\' AND y = ?")
                                                 << QByteArray("x LIKE $1 ESCAPE '\\' AND y = $2") << 2;
    QTest::newRow("identifier") << QByteArray("SELECT \"a?\" FROM t WHERE b = ?")
                                << QByteArray("SELECT \"a?\" FROM t WHERE b = $1") << 1;
    QTest::newRow("line comment") << QByteArray("SELECT ? -- why?\n, ?")
                                  << QByteArray("SELECT $1 -- why?\n, $2") << 2;
    QTest::newRow("block comment") << QByteArray("SELECT /* a /* ? */ ? */ ?")
                                   << QByteArray("SELECT /* a /* ? */ ? */ $1") << 1;
    QTest::newRow("dollar quote") << QByteArray("SELECT $$ ? $$, $tag$ ?$$ $tag$, ?")
                                  << QByteArray("SELECT $$ ? $$, $tag$ ?$$ $tag$, $1") << 1;
    QTest::newRow("unclosed string") << QByteArray("SELECT ?, 'open ?") << QByteArray("SELECT $1, 'open ?")
                                     << 1;
}

void PgPlaceholdersTest::numbered() {
    QFETCH(QByteArray, sql);
    QFETCH(QByteArray, expected);
    QFETCH(int, parameters);
    const postgres::Numbered n = postgres::numberedParameters(sql);
    QCOMPARE(n.sql, expected);
    QCOMPARE(n.parameters, parameters);
}

QTEST_GUILESS_MAIN(PgPlaceholdersTest)
#include "test_pg_placeholders.moc"
