#include "database/Database.h"

#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <sqlite3.h>

namespace pelnar {

namespace {

// fold(text): full Unicode case folding, so contains-matches ignore the case of
// every letter, not only ASCII. NULL stays NULL (a NULL field never matches).
void foldFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int bytes = sqlite3_value_bytes(argv[0]);
    const QByteArray folded = QString::fromUtf8(text, bytes).toCaseFolded().toUtf8();
    sqlite3_result_text(ctx, folded.constData(), int(folded.size()), SQLITE_TRANSIENT);
}

Status exec(QSqlDatabase& db, const QString& sql) {
    QSqlQuery q(db);
    if (!q.exec(sql))
        return tl::unexpected(Database::errorOf(QStringLiteral("prepare database"), q.lastError()));
    return {};
}

} // namespace

QStringList schema::createStatements() {
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS system (email TEXT, name TEXT, subject TEXT, date TEXT, text TEXT)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS master (email TEXT COLLATE NOCASE, name TEXT)"),
        QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS master_email ON master(email)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS email (groups TEXT, groups2 TEXT)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS import (email TEXT)"),
    };
}

Database::Database(QString path, QString connectionName)
    : path_(std::move(path)), connectionName_(std::move(connectionName)) {}

Database::~Database() {
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(connectionName_);
}

Error Database::errorOf(const QString& what, const QSqlError& error) {
    QString detail = error.databaseText();
    if (detail.isEmpty())
        detail = error.text();
    return Error{what, detail, detail};
}

Result<std::unique_ptr<Database>> Database::open(const QString& path) {
    const bool isNew = !QFileInfo::exists(path) || QFileInfo(path).size() == 0;
    std::unique_ptr<Database> d(
        new Database(path, QStringLiteral("pelnar-") + QUuid::createUuid().toString(QUuid::WithoutBraces)));
    d->db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), d->connectionName_);
    d->db_.setDatabaseName(path);
    d->db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    if (!d->db_.open())
        return tl::unexpected(errorOf(QStringLiteral("open database"), d->db_.lastError()));

    // Reading the schema fails here for a file that is not an SQLite database.
    QSqlQuery probe(d->db_);
    if (!probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")))
        return tl::unexpected(errorOf(QStringLiteral("open database"), probe.lastError()));
    probe.next();
    const bool empty = probe.value(0).toLongLong() == 0;
    probe.finish();

    if (auto s = exec(d->db_, QStringLiteral("PRAGMA journal_mode=WAL")); !s)
        return tl::unexpected(s.error());
    exec(d->db_, QStringLiteral("PRAGMA synchronous=NORMAL"));

    if (isNew || empty) {
        for (const QString& sql : schema::createStatements())
            if (auto s = exec(d->db_, sql); !s)
                return tl::unexpected(s.error());
    }

    const QVariant handle = d->db_.driver()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0) {
        sqlite3* h = *static_cast<sqlite3* const*>(handle.data());
        sqlite3_create_function_v2(h, "fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, foldFunction,
                                   nullptr, nullptr, nullptr);
    }
    return d;
}

Status Database::transaction(const std::function<Status()>& fn) {
    if (!db_.transaction())
        return tl::unexpected(errorOf(QStringLiteral("begin transaction"), db_.lastError()));
    Status s = fn();
    if (!s) {
        db_.rollback();
        return s;
    }
    if (!db_.commit()) {
        Error e = errorOf(QStringLiteral("commit"), db_.lastError());
        db_.rollback();
        return tl::unexpected(e);
    }
    return {};
}

} // namespace pelnar
