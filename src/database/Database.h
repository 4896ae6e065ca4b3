#pragma once

#include "platform/Error.h"

#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <memory>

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

    // Runs fn inside one transaction; rolls back when fn fails.
    Status transaction(const std::function<Status()>& fn);

    // A Qt SQL failure as an Error, in one place.
    static Error errorOf(const QString& what, const class QSqlError& error);

private:
    Database(QString path, QString connectionName);
    QString path_;
    QString connectionName_;
    QSqlDatabase db_;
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
