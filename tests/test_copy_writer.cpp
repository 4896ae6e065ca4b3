// The COPY writer of the PostgreSQL engine: every text reaches the server as
// it was given (tabs, line ends, backslashes and the copy's own markers in it),
// in the text and the binary form, and a copy that fails or is dropped leaves
// no row. Checked from outside with psql on a server of the test's own.
#include "database/postgres/CopyWriter.h"
#include "support/PostgresServer.h"

#include <QTest>
#include <libpq-fe.h>
#include <memory>

using namespace pelnar;
using postgres::CopyWriter;

Q_DECLARE_METATYPE(CopyWriter::Format)

namespace {

struct Closer {
    void operator()(PGconn* c) const { PQfinish(c); }
};
using Connection = std::unique_ptr<PGconn, Closer>;

Connection signOn(const QString& url) {
    // The writer sends UTF-8, as the engine's connections declare.
    Connection c(PQconnectdb((url + QStringLiteral("?client_encoding=UTF8")).toUtf8().constData()));
    if (PQstatus(c.get()) != CONNECTION_OK)
        qFatal("connect %s: %s", qPrintable(url), PQerrorMessage(c.get()));
    return c;
}

void exec(PGconn* c, const char* sql) {
    PGresult* r = PQexec(c, sql);
    const ExecStatusType s = PQresultStatus(r);
    if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK)
        qFatal("%s: %s", sql, PQresultErrorMessage(r));
    PQclear(r);
}

const char* formatName(CopyWriter::Format f) {
    return f == CopyWriter::Format::Text ? "text" : "binary";
}

} // namespace

class CopyWriterTest : public QObject {
    Q_OBJECT
    test::PostgresServer server_;
    QString url_;
    Connection c_;

    // The table t as psql shows it: per row id, then each text as hex of its
    // UTF-8 bytes or NULL, then the number.
    QString outside() const {
        return server_.psql(url_, QStringLiteral("SELECT id, coalesce(encode(convert_to(v, 'UTF8'), 'hex'), "
                                                 "'NULL'), coalesce(n::text, 'NULL') FROM t ORDER BY id"));
    }

  private slots:
    void initTestCase() {
        QString why;
        QVERIFY2(server_.start(&why), qPrintable(why));
        url_ = server_.newDatabase();
        c_ = signOn(url_);
    }
    void init() {
        exec(c_.get(), "DROP TABLE IF EXISTS t");
        exec(c_.get(), "CREATE TABLE t (id bigint, v text, n bigint)");
    }

    void textsArriveAsGiven_data();
    void textsArriveAsGiven();
    void manyRowsInBlocks_data();
    void manyRowsInBlocks();
    void failedCopiesLeaveNothing_data();
    void failedCopiesLeaveNothing();
};

void CopyWriterTest::textsArriveAsGiven_data() {
    QTest::addColumn<CopyWriter::Format>("format");
    QTest::addColumn<QString>("text");
    const QList<std::pair<const char*, QString>> texts = {
        {"plain", QStringLiteral("Anna Berg")},
        {"empty, not NULL", QString()},
        {"tab", QStringLiteral("Anna\tBerg")},
        {"newline", QStringLiteral("Anna\nBerg")},
        {"CRLF", QStringLiteral("Anna\r\nBerg\r\n")},
        {"backslashes", QStringLiteral("C:\\Users\\anna\\")},
        {"the NULL marker as text", QStringLiteral("\\N")},
        {"the end marker on a line", QStringLiteral("first\n\\.\nlast")},
        {"C escapes", QStringLiteral("\b\f\v")},
        {"other controls", QStringLiteral("a\x01z\x1b[31m\x7f")},
        {"quotes", QStringLiteral("O'Brien \"the\" 'x'")},
        {"Unicode", QStringLiteral("Ünïcødé ß 日本語 \U0001F600 \u200B")},
        {"longer than a block", QStringLiteral("a\tb\\c\n").repeated(100000)},
    };
    for (CopyWriter::Format format : {CopyWriter::Format::Text, CopyWriter::Format::Binary})
        for (const auto& [name, text] : texts)
            QTest::addRow("%s, %s", formatName(format), name) << format << text;
}

// Each text twice and a row of NULLs between: the server holds the very bytes.
void CopyWriterTest::textsArriveAsGiven() {
    QFETCH(CopyWriter::Format, format);
    QFETCH(QString, text);
    auto writer = CopyWriter::start(c_.get(), QStringLiteral("t"),
                                    {QStringLiteral("id"), QStringLiteral("v"), QStringLiteral("n")}, format,
                                    QStringLiteral("copy"));
    QVERIFY2(writer, writer ? "" : qPrintable(writer.error().message()));
    writer->add(qint64(1));
    writer->add(text);
    writer->add(qint64(-9000000000));
    QVERIFY(writer->endRow());
    writer->add(qint64(2));
    writer->addNull();
    writer->addNull();
    QVERIFY(writer->endRow());
    writer->add(qint64(3));
    writer->add(text + text);
    writer->add(qint64(0));
    QVERIFY(writer->endRow());
    const Result<qint64> stored = writer->finish();
    QVERIFY2(stored, stored ? "" : qPrintable(stored.error().message()));
    QCOMPARE(*stored, qint64(3));

    const QString hex = QString::fromLatin1(text.toUtf8().toHex());
    const QString twice = QString::fromLatin1((text + text).toUtf8().toHex());
    QCOMPARE(outside(), QStringLiteral("1|%1|-9000000000\n2|NULL|NULL\n3|%2|0").arg(hex, twice));
}

void CopyWriterTest::manyRowsInBlocks_data() {
    QTest::addColumn<CopyWriter::Format>("format");
    QTest::newRow("text") << CopyWriter::Format::Text;
    QTest::newRow("binary") << CopyWriter::Format::Binary;
}

// 10,000 rows cross many blocks; every one arrives once, in order.
void CopyWriterTest::manyRowsInBlocks() {
    QFETCH(CopyWriter::Format, format);
    auto writer =
        CopyWriter::start(c_.get(), QStringLiteral("t"), {QStringLiteral("id"), QStringLiteral("v")}, format,
                          QStringLiteral("copy"));
    QVERIFY(writer);
    for (qint64 i = 1; i <= 10000; ++i) {
        writer->add(i);
        writer->add(QStringLiteral("user%1@example.com\tName %1 with \\ and more text").arg(i));
        QVERIFY(writer->endRow());
    }
    QCOMPARE(writer->finish().value_or(-1), qint64(10000));
    QCOMPARE(server_.psql(url_, QStringLiteral("SELECT count(*), count(DISTINCT id), sum(id), "
                                               "sum(length(v)), max(v) FROM t")),
             server_.psql(url_, QStringLiteral("SELECT 10000, 10000, 50005000, sum(length(v)), max(v) FROM "
                                               "(SELECT 'user' || i || '@example.com' || chr(9) || 'Name ' "
                                               "|| i || ' with \\ and more text' AS v FROM "
                                               "generate_series(1, 10000) i) s")));
}

void CopyWriterTest::failedCopiesLeaveNothing_data() {
    QTest::addColumn<CopyWriter::Format>("format");
    QTest::addColumn<QString>("how");
    for (const char* how : {"NUL in a text", "too few values", "dropped unfinished"})
        for (CopyWriter::Format format : {CopyWriter::Format::Text, CopyWriter::Format::Binary})
            QTest::addRow("%s, %s", how, formatName(format)) << format << QString::fromLatin1(how);
}

// Rows before the failure are not kept either, and the connection goes on.
void CopyWriterTest::failedCopiesLeaveNothing() {
    QFETCH(CopyWriter::Format, format);
    QFETCH(QString, how);
    {
        auto writer =
            CopyWriter::start(c_.get(), QStringLiteral("t"), {QStringLiteral("id"), QStringLiteral("v")},
                              format, QStringLiteral("copy"));
        QVERIFY(writer);
        for (qint64 i = 1; i <= 5000; ++i) {
            writer->add(i);
            writer->add(QStringLiteral("row %1").arg(i));
            QVERIFY(writer->endRow());
        }
        if (how == u"NUL in a text") {
            writer->add(qint64(5001));
            writer->add(QStringLiteral("before") + QChar(u'\0') + QStringLiteral("after"));
            QVERIFY(writer->endRow());
            const Result<qint64> stored = writer->finish();
            QVERIFY(!stored);
            QVERIFY2(
                stored.error().message().startsWith(QStringLiteral("The database server refused the rows")),
                qPrintable(stored.error().message()));
        } else if (how == u"too few values") {
            writer->add(qint64(5001));
            QVERIFY(!writer->endRow());
            QVERIFY(!writer->finish());
        }
        // "dropped unfinished": the writer goes here without finish().
    }
    QCOMPARE(server_.psql(url_, QStringLiteral("SELECT count(*) FROM t")), QStringLiteral("0"));
    exec(c_.get(), "INSERT INTO t (id) VALUES (1)");
    QCOMPARE(server_.psql(url_, QStringLiteral("SELECT count(*) FROM t")), QStringLiteral("1"));
}

QTEST_GUILESS_MAIN(CopyWriterTest)
#include "test_copy_writer.moc"
