#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QVariantList>
#include <memory>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace pelnar {

class Database;

// One compiled statement of a connection, owned: it is finalised when the
// object goes. Every call reports the engine's failure as an Error (through
// engineError), never as a code the caller has to read. Only the database
// layer holds these; the layers above ask for operations, not statements.
class PreparedStatement {
public:
    // Compiles sql on the connection; what names the operation in the error.
    static Result<PreparedStatement> prepare(sqlite3* connection, const QByteArray& sql, const QString& what);
    static Result<PreparedStatement> prepare(Database& db, const QString& sql, const QString& what);

    PreparedStatement(PreparedStatement&&) noexcept = default;
    PreparedStatement& operator=(PreparedStatement&&) noexcept = default;

    // Parameters count from 1. Texts are copied unless the call says the
    // caller keeps them alive until the next step (bindBorrowed).
    Status bind(int index, const QString& text);
    Status bindBorrowed(int index, QStringView text);
    Status bind(int index, qint64 number);
    Status bindNull(int index);
    // The values in order from parameter 1: null as NULL, a 64-bit integer as
    // a number (row ids compare as numbers), anything else as text.
    Status bindAll(const QVariantList& values);

    // One step: true with a row to read, false when the statement is done.
    Result<bool> step();
    // Steps until done, for statements that return no rows.
    Status run();
    // Ready to run again with new bindings (the old ones stay until rebound).
    void reset();

    int columns() const;
    bool isNull(int column) const;
    qint64 integer(int column) const;
    QString text(int column) const;
    // The column's UTF-8 bytes, valid until the next step or reset.
    std::string_view utf8(int column) const;

    sqlite3* connection() const { return connection_; }
    Error error() const;

private:
    struct Finalize {
        void operator()(sqlite3_stmt* s) const;
    };
    PreparedStatement(sqlite3* connection, sqlite3_stmt* statement, QString what);
    Status check(int rc);

    sqlite3* connection_ = nullptr;
    std::unique_ptr<sqlite3_stmt, Finalize> statement_;
    QString what_;
};

// The engine's last failure on a connection as an Error: the one place where
// SQLite's error model becomes ours.
Error engineError(sqlite3* connection, const QString& what);

} // namespace pelnar
