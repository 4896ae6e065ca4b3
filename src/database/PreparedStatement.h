#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QVariantList>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

struct sqlite3;

namespace pelnar {

class Database;
class EngineStatement;

// One compiled statement of a connection, owned: it is finalised when the
// object goes. It holds the engine's own statement (database/EngineConnection.h),
// so the same calls serve SQLite and PostgreSQL. Every call reports the
// engine's failure as an Error, never as a code the caller has to read. Only
// the database layer holds these; the layers above ask for operations, not
// statements.
class PreparedStatement {
  public:
    // Compiles sql on the database's connection (SQL written with ? for the
    // parameters, on either engine); what names the operation in the error.
    [[nodiscard]] static Result<PreparedStatement> prepare(Database& db, const QString& sql,
                                                           const QString& what);
    // Compiled with the values bound (see bindAll), ready to step.
    [[nodiscard]] static Result<PreparedStatement> prepare(Database& db, const QString& sql,
                                                           const QVariantList& values, const QString& what);

    // Compiles sql on a raw SQLite connection, for the parts of the layer
    // that work on the file engine only (the file checks, snapshots).
    // persistent: kept for the connection's lifetime (see Database::cachedStatement).
    [[nodiscard]] static Result<PreparedStatement> prepare(sqlite3* connection, const QByteArray& sql,
                                                           const QString& what, bool persistent = false);

    explicit PreparedStatement(std::unique_ptr<EngineStatement> statement);
    ~PreparedStatement();
    PreparedStatement(PreparedStatement&&) noexcept;
    PreparedStatement& operator=(PreparedStatement&&) noexcept;

    // Parameters count from 1. Texts are copied unless the call says the
    // caller keeps them alive until the next step (bindBorrowed). An empty
    // or null text is bound as an empty text; NULL only through bindNull.
    [[nodiscard]] Status bind(int index, const QString& text);
    [[nodiscard]] Status bindBorrowed(int index, QStringView text);
    // UTF-8 bytes (valid UTF-8), borrowed as bindBorrowed's and stored as
    // they are: a text made in UTF-8 is not converted twice on its way in.
    [[nodiscard]] Status bindUtf8(int index, std::string_view text);
    [[nodiscard]] Status bind(int index, qint64 number);
    [[nodiscard]] Status bindNull(int index);
    // The values in order from parameter 1: null (and a null text) as NULL, a whole number (int,
    // 64-bit, bool) as a number (row ids compare as numbers), anything else as text.
    [[nodiscard]] Status bindAll(const QVariantList& values);

    // One step: true with a row to read, false when the statement is done.
    [[nodiscard]] Result<bool> step();
    // Steps until done, for statements that return no rows.
    [[nodiscard]] Status run();
    // Steps through every row, handing each to fn.
    [[nodiscard]] Status forEachRow(const std::function<void(const PreparedStatement& row)>& fn);
    // Ready to run again with new bindings (the old ones stay until rebound
    // or cleared).
    void reset();
    void clearBindings();

    int columns() const;
    // The name the statement gives a result column.
    QString columnName(int column) const;
    bool isNull(int column) const;
    qint64 integer(int column) const;
    QString text(int column) const;
    // The column's UTF-8 bytes, valid until the next step or reset.
    std::string_view utf8(int column) const;

    Error error() const;

  private:
    std::unique_ptr<EngineStatement> statement_;
};

// A statement of the connection's cache, lent for one use: handed out ready
// to bind, and reset with its bindings cleared when the loan ends, so that no
// statement stays active (holding a read) or keeps a borrowed text.
class StatementLoan {
  public:
    explicit StatementLoan(PreparedStatement& statement) : statement_(&statement) {}
    StatementLoan(StatementLoan&& other) noexcept : statement_(std::exchange(other.statement_, nullptr)) {}
    StatementLoan& operator=(StatementLoan&&) = delete;
    ~StatementLoan() {
        if (statement_) {
            statement_->reset();
            statement_->clearBindings();
        }
    }
    PreparedStatement* operator->() const { return statement_; }
    PreparedStatement& operator*() const { return *statement_; }

  private:
    PreparedStatement* statement_;
};

// Prepares sql, binds params (see bindAll) and runs it; the rows it changed.
[[nodiscard]] Result<qint64> runStatement(Database& db, const QString& sql, const QVariantList& params,
                                          const QString& what);

// Prepares sql, binds params and steps it once: the first column of the first
// row as a number, 0 when there is no row.
[[nodiscard]] Result<qint64> selectNumber(Database& db, const QString& sql, const QVariantList& params,
                                          const QString& what);

// SQLite's last failure on a connection as an Error: the one place where
// SQLite's error model becomes ours (PostgreSQL's: database/postgres/pgerror.h).
Error engineError(sqlite3* connection, const QString& what);

} // namespace pelnar
