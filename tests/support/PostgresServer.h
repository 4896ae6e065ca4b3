#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace pelnar::test {

class TestHome;

// A PostgreSQL 15 server of the test's own: initdb into a temporary folder (as
// the unprivileged "postgres" user through runuser when the tests run as root),
// listening only on 127.0.0.1 on a free port with its unix socket inside the
// folder, trust authentication unless a password is asked for (the test user
// is a superuser, and the roles a test makes with psql sign on the same way);
// stopped by the postmaster's process id. Durability is switched off
// (fsync, synchronous_commit): a crash of the machine loses nothing a test needs.
// The system's own cluster, if the package made one, is never touched. A
// watcher process stops the server and removes its folder when the test
// binary dies without doing so (a crash, a timeout's SIGKILL).
class PostgresServer {
  public:
    struct Options {
        // Non-empty: sign-ons over TCP must give a password (scram-sha-256), this
        // one for user(); empty: trust.
        QString password;
    };
    PostgresServer();
    explicit PostgresServer(Options options);
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Makes the cluster and starts it (again after stop(), with its
    // databases, on the same port when that is free); false with why on failure.
    [[nodiscard]] bool start(QString* why = nullptr);
    // Fast shutdown: open connections are ended (a lost connection for their programs).
    void stop();
    bool running() const;

    quint16 port() const { return port_; }
    QString folder() const { return dir_.path(); } // the cluster, its sockets and its log
    QString user() const { return QStringLiteral("pelnar_test"); }
    QString password() const { return options_.password; }
    // A new, empty database on the server; its URL (postgresql://user@127.0.0.1:port/name).
    // An empty name takes the next of t1, t2, ...
    QString newDatabase(const QString& name = {});
    // psql's output for sql on a database (for checks from outside the program):
    // unaligned, tuples only, fields split by '|', rows by newlines, no trailing newline.
    QString psql(const QString& url, const QString& sql) const;
    QString log() const;

    // The server most recently started in this process and still running, or null.
    static PostgresServer* current();

  private:
    bool asServer(const QString& program, const QStringList& args, QString* out) const;
    bool makeCluster(QString* why);
    void startWatcher();
    void stopWatcher();
    Options options_;
    QTemporaryDir dir_;
    quint16 port_ = 0;
    qint64 pid_ = 0;
    qint64 watcher_ = 0; // stops the server should this process die without stopping it
    int databases_ = 0;
};

// Tables of engines: adds the column `QString engine` to a test's _data() and
// the rows "sqlite" and "postgresql". A table that crosses engines with cases of
// its own adds the column itself and walks engines().
void addEngineRows();
QStringList engines();
// Where a test's database lives for an engine: the file <home>/Pelnar/Pelnar.db
// for "sqlite", a fresh database on the PostgreSQL server of this test binary
// for "postgresql" (started on first use and stopped when the binary ends,
// unless the test started its own in initTestCase, which is then used).
// Empty when no server could be started (the test fails with why in the log).
QString newDatabaseLocation(const QString& engine, const TestHome& home);

} // namespace pelnar::test
