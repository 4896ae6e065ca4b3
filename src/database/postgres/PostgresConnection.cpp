#include "database/postgres/PostgresConnection.h"

#include "database/Database.h"
#include "database/pgsignon.h"
#include "database/postgres/PostgresStatement.h"
#include "database/postgres/pgerror.h"
#include "database/postgres/pgschema.h"
#include "database/postgres/placeholders.h"

#include <QThread>
#include <libpq-fe.h>

namespace pelnar {

namespace {

// Pelnar's advisory locks: two-number keys in the space 0x50454c4e ("PELN").
// 1: the writers' lock (beginWrite), 2: making the schema, 3: retrieval
// (database/RetrievalLock.cpp).
constexpr const char* kWriteLock = "SELECT pg_try_advisory_xact_lock(1346718798, 1)";
constexpr const char* kSchemaLock = "SELECT pg_advisory_lock(1346718798, 2)";
constexpr const char* kSchemaUnlock = "SELECT pg_advisory_unlock(1346718798, 2)";

struct ResultFree {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Owned = std::unique_ptr<PGresult, ResultFree>;

void quiet(void*, const char*) {} // the server's notices are not the user's concern

} // namespace

PostgresConnection::PostgresConnection(pg_conn* conn) : conn_(conn), cancel_(PQgetCancel(conn)) {
    PQsetNoticeProcessor(conn_, quiet, nullptr);
}

PostgresConnection::~PostgresConnection() {
    std::lock_guard lock(cancelMutex_);
    if (cancel_)
        PQfreeCancel(cancel_);
    PQfinish(conn_);
}

Result<std::unique_ptr<PostgresConnection>> PostgresConnection::open(const QString& url,
                                                                     SessionPasswords* passwords) {
    // libpq's own password sources first, then the user, once (database/pgsignon.h).
    Result<pg_conn*> signedOn = pgsignon::connect(url, passwords);
    if (!signedOn)
        return tl::unexpected(signedOn.error());
    pg_conn* conn = *signedOn;
    std::unique_ptr<PostgresConnection> c(new PostgresConnection(conn));
    if (Status made = c->ensureSchema(); !made)
        return tl::unexpected(made.error());
    return c;
}

Status PostgresConnection::ensureSchema() {
    const QString what = QStringLiteral("prepare database");
    auto complete = column(pgschema::completeCheck(), what);
    if (!complete)
        return tl::unexpected(complete.error());
    if (complete->value(0) == u"1")
        return {};
    // Two programs making the schema of a new database at once would meet in
    // the catalogue: one makes it while the other waits, then finds it made.
    if (Status locked = exec(kSchemaLock, what); !locked)
        return locked;
    Status made;
    for (const QString& sql : pgschema::statements()) {
        made = exec(sql.toUtf8(), what);
        if (!made)
            break;
    }
    (void)exec(kSchemaUnlock, what);
    return made;
}

bool PostgresConnection::noteResult(const pg_result* result, const QString& what) {
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
        const char* tuples = PQcmdTuples(const_cast<pg_result*>(result));
        changes_ = tuples && *tuples ? QByteArray(tuples).toLongLong() : 0;
        if (changes_ > 0 && qstrncmp(PQcmdStatus(const_cast<pg_result*>(result)), "INSERT", 6) == 0)
            inserted_ = true;
        return true;
    }
    noteError(postgres::pgError(conn_, result, what));
    return false;
}

void PostgresConnection::noteError(Error error) {
    if (PQtransactionStatus(conn_) == PQTRANS_INERROR && !abortedBy_)
        abortedBy_ = error;
    lastError_ = std::move(error);
}

Status PostgresConnection::exec(const QByteArray& sql, const QString& what) {
    Owned result(PQexec(conn_, sql.constData()));
    if (!noteResult(result.get(), what))
        return tl::unexpected(*lastError_);
    return {};
}

Result<QStringList> PostgresConnection::column(const QByteArray& sql, const QString& what) {
    Owned result(PQexec(conn_, sql.constData()));
    if (!noteResult(result.get(), what))
        return tl::unexpected(*lastError_);
    QStringList values;
    for (int row = 0; row < PQntuples(result.get()); ++row)
        values << QString::fromUtf8(PQgetvalue(result.get(), row, 0));
    return values;
}

Error PostgresConnection::lastError(const QString& what) const {
    if (postgres::connectionLost(conn_))
        return postgres::pgError(conn_, nullptr, what);
    Error e = lastError_.value_or(Error{what, QStringLiteral("no failure"), {}});
    e.what = what;
    return e;
}

void PostgresConnection::release(const QByteArray& name) {
    unreleased_ << name;
    if (PQtransactionStatus(conn_) != PQTRANS_INERROR)
        deallocatePending();
}

void PostgresConnection::deallocatePending() {
    if (unreleased_.isEmpty() || postgres::connectionLost(conn_))
        return;
    QByteArray sql;
    for (const QByteArray& name : unreleased_)
        sql += "DEALLOCATE " + name + ';';
    unreleased_.clear();
    Owned result(PQexec(conn_, sql.constData()));
}

Result<std::unique_ptr<EngineStatement>> PostgresConnection::prepare(const QString& sql, const QString& what,
                                                                     bool) {
    if (PQtransactionStatus(conn_) != PQTRANS_INERROR)
        deallocatePending();
    const postgres::Numbered numbered = postgres::numberedParameters(sql.toUtf8());
    const QByteArray name = "pelnar_" + QByteArray::number(++statements_);
    if (Status prepared = prepareOnServer(name, numbered.sql, what); !prepared)
        return tl::unexpected(prepared.error());
    return std::unique_ptr<EngineStatement>(
        new PostgresStatement(*this, name, numbered.sql, numbered.parameters, what));
}

Status PostgresConnection::prepareOnServer(const QByteArray& name, const QByteArray& sql,
                                           const QString& what) {
    reconnect();
    Owned result(PQprepare(conn_, name.constData(), sql.constData(), 0, nullptr));
    if (!noteResult(result.get(), what))
        return tl::unexpected(*lastError_);
    return {};
}

Status PostgresConnection::begin() {
    abortedBy_.reset();
    reconnect();
    if (Status begun = exec("BEGIN", QStringLiteral("begin transaction")); !begun)
        return begun;
    transactionOpen_ = true;
    return {};
}

void PostgresConnection::rollback(const QString& what) {
    if (!postgres::connectionLost(conn_))
        (void)exec("ROLLBACK", what);
    abortedBy_.reset();
    transactionOpen_ = false;
}

void PostgresConnection::reconnect() {
    // Inside a transaction the loss must reach its commit, which reports it:
    // a new session would run the rest of the work outside the transaction.
    if (!postgres::connectionLost(conn_) || transactionOpen_)
        return;
    PQreset(conn_);
    if (postgres::connectionLost(conn_))
        return;
    PQsetNoticeProcessor(conn_, quiet, nullptr);
    {
        std::lock_guard lock(cancelMutex_);
        if (cancel_)
            PQfreeCancel(cancel_);
        cancel_ = PQgetCancel(conn_);
    }
    ++session_; // the statements prepared before are gone with the old session
    inserted_ = false;
    unreleased_.clear();
}

Status PostgresConnection::beginWrite(const std::function<void(int)>& waiting) {
    if (Status begun = begin(); !begun)
        return begun;
    const QString what = QStringLiteral("begin transaction");
    for (int waited = 0;; waited += 100) {
        auto taken = column(kWriteLock, what);
        if (!taken) {
            rollback(what);
            return tl::unexpected(taken.error());
        }
        if (taken->value(0) == u"t")
            return {};
        if (waited >= Database::kWriteWaitMs) {
            rollback(what);
            return fail(
                what, QStringLiteral("the write lock is held by another connection"),
                QStringLiteral("Another program kept the database busy for %1 seconds; try again later.")
                    .arg(Database::kWriteWaitMs / 1000));
        }
        if (waiting)
            waiting(waited);
        QThread::msleep(100);
    }
}

Status PostgresConnection::commit(const QString& what) {
    if (PQtransactionStatus(conn_) == PQTRANS_INERROR) {
        // The server ended the transaction at a failure: COMMIT would only roll it back.
        Error e = abortedBy_.value_or(lastError(what));
        rollback(what);
        return tl::unexpected(e);
    }
    Owned result(PQexec(conn_, "COMMIT"));
    const bool done = noteResult(result.get(), what);
    abortedBy_.reset();
    transactionOpen_ = false;
    if (!done)
        return tl::unexpected(*lastError_);
    if (qstrcmp(PQcmdStatus(result.get()), "ROLLBACK") == 0)
        return fail(what, QStringLiteral("the transaction was rolled back"),
                    QStringLiteral("The database server undid the transaction; nothing of it was stored."));
    return {};
}

bool PostgresConnection::inTransaction() const {
    const PGTransactionStatusType status = PQtransactionStatus(conn_);
    return transactionOpen_ || status == PQTRANS_INTRANS || status == PQTRANS_INERROR ||
           status == PQTRANS_ACTIVE;
}

Status PostgresConnection::unit(const std::function<Status()>& fn) {
    const QString what = QStringLiteral("store");
    if (!inTransaction()) {
        // No transaction to be part of: the unit is one of its own.
        if (Status begun = begin(); !begun)
            return begun;
        Status done = fn();
        if (!done) {
            rollback(what);
            return done;
        }
        return commit(what);
    }
    if (Status saved = exec("SAVEPOINT pelnar_unit", what); !saved)
        return saved;
    ++units_;
    Status done = fn();
    --units_;
    if (!done) {
        if (!postgres::connectionLost(conn_)) {
            (void)exec("ROLLBACK TO SAVEPOINT pelnar_unit", what);
            (void)exec("RELEASE SAVEPOINT pelnar_unit", what);
            if (PQtransactionStatus(conn_) == PQTRANS_INTRANS)
                abortedBy_.reset(); // the failure is undone with the unit
        }
        return done;
    }
    if (Status released = exec("RELEASE SAVEPOINT pelnar_unit", what); !released)
        return released;
    return {};
}

void PostgresConnection::interrupt() {
    std::lock_guard lock(cancelMutex_);
    if (!cancel_)
        return;
    char why[256];
    (void)PQcancel(cancel_, why, sizeof why);
}

qint64 PostgresConnection::lastInsertedRowId() {
    // Every table whose rows have a number takes one from its sequence
    // with each insert.
    if (!inserted_ || PQtransactionStatus(conn_) == PQTRANS_INERROR)
        return 0;
    Owned result(PQexec(conn_, "SELECT pelnar_lastval()"));
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK || PQntuples(result.get()) != 1)
        return 0;
    return QByteArray(PQgetvalue(result.get(), 0, 0)).toLongLong();
}

} // namespace pelnar
