#pragma once

#include "database/location.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <functional>
#include <memory>
#include <string_view>

namespace pelnar {

// The interface each engine implements (database/sqlite, database/postgres).
// Database and PreparedStatement are its only users: the operations of the
// database layer speak to those two, never to an engine.

// One compiled statement. Parameters count from 1, columns from 0.
class EngineStatement {
  public:
    virtual ~EngineStatement() = default;

    [[nodiscard]] virtual Status bindText(int index, const QString& text) = 0;
    // The text stays alive, unchanged, until the next step or reset.
    [[nodiscard]] virtual Status bindBorrowed(int index, QStringView text) = 0;
    // A text given as UTF-8 bytes (valid UTF-8), borrowed as bindBorrowed's:
    // stored as it is, without a conversion.
    [[nodiscard]] virtual Status bindUtf8(int index, std::string_view text) = 0;
    [[nodiscard]] virtual Status bindInteger(int index, qint64 number) = 0;
    [[nodiscard]] virtual Status bindNull(int index) = 0;

    // True with a row to read, false when the statement is done.
    [[nodiscard]] virtual Result<bool> step() = 0;
    virtual void reset() = 0;
    virtual void clearBindings() = 0;

    virtual int columns() const = 0;
    // The name the statement gives a result column (the grid's headers).
    virtual QString columnName(int column) const = 0;
    virtual bool isNull(int column) const = 0;
    virtual qint64 integer(int column) const = 0;
    // The column's UTF-8 bytes, valid until the next step or reset.
    virtual std::string_view utf8(int column) const = 0;

    // The engine's last failure on this statement's connection.
    virtual Error error() const = 0;
};

// One connection to a database, with the schema in place.
class EngineConnection {
  public:
    virtual ~EngineConnection() = default;

    virtual location::Engine engine() const = 0;

    // persistent: kept for the connection's lifetime, run many times.
    [[nodiscard]] virtual Result<std::unique_ptr<EngineStatement>>
    prepare(const QString& sql, const QString& what, bool persistent) = 0;

    [[nodiscard]] virtual Status begin() = 0;
    // Begins with the write lock taken (see Database::writeTransaction).
    [[nodiscard]] virtual Status beginWrite(const std::function<void(int)>& waiting) = 0;
    // A failed commit rolls back and says why.
    [[nodiscard]] virtual Status commit(const QString& what) = 0;
    virtual bool inTransaction() const = 0;
    [[nodiscard]] virtual Status unit(const std::function<Status()>& fn) = 0;

    // Stops the statement running now (it fails with an error; the
    // connection stays usable). Callable from any thread while the connection
    // is open: the background search stops a search when the next key comes.
    virtual void interrupt() = 0;

    virtual qint64 lastInsertedRowId() = 0;
    virtual qint64 changes() const = 0;

    virtual Error lastError(const QString& what) const = 0;
};

} // namespace pelnar
