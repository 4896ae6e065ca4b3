#pragma once

#include "database/EngineConnection.h"

#include <QByteArray>
#include <QStringList>
#include <memory>
#include <mutex>
#include <optional>

struct pg_conn;
struct pg_cancel;
struct pg_result;

namespace pelnar {

class SessionPasswords;

// One connection to a PostgreSQL database through libpq, with the schema in
// place (database/postgres/pgschema.h: made on first use). The password is
// libpq's own first (~/.pgpass, PGPASSFILE, the service file); when the
// server still asks for one, the SessionPasswords installed with
// Database::usePasswords are asked, and a refused password is forgotten so
// that the next sign-on asks again.
//
// A statement that fails inside a transaction ends it on the server: the
// transaction then commits nothing (commit() says what failed), so a long
// operation is whole or nothing. unit() works with a savepoint, so that a
// failed unit is undone alone and the rest of the transaction stays. A lost
// connection fails what is running (the server undoes the open transaction);
// the next statement outside a transaction signs on again.
class PostgresConnection final : public EngineConnection {
  public:
    [[nodiscard]] static Result<std::unique_ptr<PostgresConnection>> open(const QString& url,
                                                                          SessionPasswords* passwords);
    ~PostgresConnection() override;

    pg_conn* handle() const { return conn_; }

    location::Engine engine() const override { return location::Engine::Postgres; }
    Result<std::unique_ptr<EngineStatement>> prepare(const QString& sql, const QString& what,
                                                     bool persistent) override;
    Status begin() override;
    Status beginWrite(const std::function<void(int)>& waiting) override;
    Status commit(const QString& what) override;
    bool inTransaction() const override;
    Status unit(const std::function<Status()>& fn) override;
    void interrupt() override;
    qint64 lastInsertedRowId() override;
    qint64 changes() const override { return changes_; }
    Error lastError(const QString& what) const override;

    // Runs sql (one or more statements, no parameters) and returns its last
    // result's rows as texts, for the connection's own statements.
    [[nodiscard]] Status exec(const QByteArray& sql, const QString& what);
    [[nodiscard]] Result<QStringList> column(const QByteArray& sql, const QString& what);

    // For PostgresStatement: the outcome of a result (true when it is one
    // of success), noted as the connection's last failure or change count.
    bool noteResult(const pg_result* result, const QString& what);
    void noteError(Error error);
    // A statement's name is given back for DEALLOCATE (at once, or once
    // the transaction can take statements again).
    void release(const QByteArray& name);
    // Prepares sql under name; after a lost connection first signs on again
    // (outside a transaction only).
    [[nodiscard]] Status prepareOnServer(const QByteArray& name, const QByteArray& sql, const QString& what);
    // Grows with each new session: a statement prepared in an earlier one is
    // prepared again before it runs.
    int session() const { return session_; }
    void reconnect();

  private:
    explicit PostgresConnection(pg_conn* conn);
    [[nodiscard]] Status ensureSchema();
    void deallocatePending();
    void rollback(const QString& what);

    pg_conn* conn_ = nullptr;
    pg_cancel* cancel_ = nullptr;
    qint64 changes_ = 0;
    qint64 statements_ = 0; // names given
    bool inserted_ = false; // a row went in: lastval() is defined
    std::optional<Error> lastError_;
    std::optional<Error> abortedBy_; // the failure that ended the transaction on the server
    QByteArrayList unreleased_;
    int units_ = 0; // savepoints open
    int session_ = 0;
    bool transactionOpen_ = false; // begun here and not yet committed or rolled back
    std::mutex cancelMutex_;       // interrupt() comes from other threads
};

} // namespace pelnar
