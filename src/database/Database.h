#pragma once

#include "platform/Error.h"

#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <memory>

struct sqlite3;

namespace pelnar {

// One SQLite connection on a database file (WAL journal, a busy timeout so a
// second Pelnar on the same file waits instead of failing). Opening a file that
// does not exist creates it with the four tables and the unique index on
// master.email; the program never alters or drops a table.
class Database {
public:
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    static Result<std::unique_ptr<Database>> open(const QString& path);

    const QString& path() const { return path_; }
    QSqlDatabase& connection() { return db_; }
    // The engine's own handle, for reading large row sets without a QVariant per cell.
    sqlite3* handle() const { return handle_; }

    // Runs fn inside one transaction, for bulk loops. When fn fails, what it
    // stored before the failure is committed all the same and fn's error is
    // returned: the user sees what row-by-row commits would have left.
    Status transaction(const std::function<Status()>& fn);

    // A Qt SQL failure as an Error, in one place.
    static Error errorOf(const QString& what, const class QSqlError& error);
    // The engine's last failure on this connection as an Error.
    Error lastError(const QString& what) const;

private:
    Database(QString path, QString connectionName);
    QString path_;
    QString connectionName_;
    QSqlDatabase db_;
    sqlite3* handle_ = nullptr;
};

// The schema, for tests and tools.
namespace schema {
inline const QString System = QStringLiteral("system");
inline const QString Master = QStringLiteral("master");
inline const QString Groups = QStringLiteral("email");
inline const QString Import = QStringLiteral("import");
QStringList createStatements();
} // namespace schema

} // namespace pelnar
