#include "support/tablerows.h"

#include "database/Database.h"
#include "database/PreparedStatement.h"
#include "database/location.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

namespace pelnar::test {

namespace {

// Runs the statement with the values bound (on either engine); the failure's text, or nothing.
QString run(Database& db, const QString& sql, const Values& values) {
    const Result<qint64> done = runStatement(db, sql, values, QStringLiteral("test"));
    return done ? QString() : sql + QStringLiteral(": ") + done.error().detail;
}

QString describe(const Values& values) {
    QStringList texts;
    for (const QVariant& v : values)
        texts << (v.isNull() ? QStringLiteral("NULL") : v.toString().left(60));
    return texts.join(QStringLiteral(", "));
}

} // namespace

void execSql(Database& db, const QString& sql, const Values& values) {
    const QString failed = run(db, sql, values);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

void execSql(const QString& database, const QString& sql, const Values& values) {
    auto db = Database::open(database);
    QVERIFY2(db.has_value(), qPrintable(db ? QString() : db.error().message()));
    execSql(**db, sql, values);
}

void insertRows(Database& db, const QString& table, const QStringList& fields, const QList<Values>& rows) {
    const QStringList marks(fields.size(), QStringLiteral("?"));
    const QString sql =
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, fields.join(u','), marks.join(u','));
    QString failed;
    auto insert = [&]() -> Status {
        for (const Values& row : rows) {
            failed = run(db, sql, row);
            if (!failed.isEmpty()) {
                failed += QStringLiteral(" (row ") + describe(row) + u')';
                return fail(QStringLiteral("insertRows"), failed);
            }
        }
        return {};
    };
    // Inside the caller's transaction the rows are part of it.
    const Status stored = db.inTransaction() ? insert() : db.transaction(insert);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY2(stored.has_value(), qPrintable(stored ? QString() : stored.error().message()));
}

void insertRows(const QString& database, const QString& table, const QStringList& fields,
                const QList<Values>& rows) {
    const auto where = location::parse(database);
    if (where && where->engine == location::Engine::Sqlite)
        QVERIFY(QDir().mkpath(QFileInfo(database).absolutePath()));
    auto db = Database::open(database);
    QVERIFY2(db.has_value(), qPrintable(db ? QString() : db.error().message()));
    insertRows(**db, table, fields, rows);
}

QList<Values> rowsOf(const QStringList& values, const Values& rest) {
    QList<Values> rows;
    rows.reserve(values.size());
    for (const QString& v : values)
        rows.append(Values{v} + rest);
    return rows;
}

QStringList selectColumn(Database& db, const QString& sql) {
    auto q = PreparedStatement::prepare(db, sql, QStringLiteral("test"));
    if (!q)
        return {QStringLiteral("<query failed: %1>").arg(q.error().detail)};
    QStringList out;
    const Status read = q->forEachRow([&](const PreparedStatement& row) { out << row.text(0); });
    if (!read)
        return {QStringLiteral("<query failed: %1>").arg(read.error().detail)};
    return out;
}

QStringList selectColumn(const QString& database, const QString& sql) {
    auto db = Database::open(database);
    if (!db)
        return {QStringLiteral("<no database: %1>").arg(db.error().message())};
    return selectColumn(**db, sql);
}

} // namespace pelnar::test
