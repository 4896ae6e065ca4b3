#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

struct sqlite3;
struct pg_conn;

namespace pelnar::crashtest {

QString driverPath();

// A connection of the test's own on the program's database, beside the
// program's: an SQLite file (a path) or a PostgreSQL database (a URL).
class Probe {
  public:
    Probe(const QString& location, bool readOnly);
    ~Probe();
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;
    bool ok() const { return sqlite_ != nullptr || pg_ != nullptr; }
    bool onServer() const { return pg_ != nullptr; }
    QString error() const { return error_; }
    bool exec(const QByteArray& sql);
    // The first column of the first row; invalid on error.
    QVariant scalar(const QByteArray& sql);
    // True while another connection is in the middle of a write: holds the
    // file's write lock, or on the server has a transaction that wrote.
    bool writerActive();
    // How far the engine's log has grown: the file's write-ahead log, or the
    // server's WAL position, in bytes.
    qint64 logBytes();

  private:
    sqlite3* sqlite_ = nullptr;
    pg_conn* pg_ = nullptr;
    QString location_;
    QString error_;
};

enum class KillWhen {
    Started,    // as soon as the program holds the write lock
    WalGrows,   // while it holds the lock and its write-ahead log has grown
    RowsAppear, // as soon as a reader sees more rows than before
};

// pelnar_crash_driver as a child process on a home folder.
class Driver {
  public:
    explicit Driver(const QString& home);
    ~Driver();
    bool start(const QStringList& args);
    // Waits for the driver's "step: <name>" line.
    bool waitForStep(const QString& name);
    // Waits for the moment, then SIGKILL by the process id. False on a timeout;
    // a command that ended before the moment came is not killed (noted in output()).
    // database: a file path or a PostgreSQL URL.
    bool killWhen(KillWhen when, const QString& database, const QString& table, qint64 rowsBefore);
    // Waits for the end; true when the command ran to its end (exit code 0).
    bool finish();
    QString output();
    static bool runToEnd(const QString& home, const QStringList& args);

  private:
    QProcess process_;
    QString output_;
    QString notes_;
};

// A file of n addresses user<i>@import.test, one a line, plus every tenth of
// the first `seeds` seed addresses again in capitals (already in master).
bool writeAddressFile(const QString& path, int n, int seeds);
// A Maildir whose message i comes from "Sender i" <sender<i>@mail.test>, with
// subject "Message i" and the text "Body i end.".
bool writeNumberedMaildir(const QString& folder, int n);

struct MasterCheck {
    QString error, integrity;
    qint64 rows = 0, duplicates = 0, seedsWhole = 0, importedWhole = 0;
};
MasterCheck checkMaster(const QString& database);

struct SystemCheck {
    QString error, integrity;
    qint64 rows = 0, whole = 0, masterRows = 0, masterDuplicates = 0;
    qint64 distinctMessages = 0; // of the numbered messages, each counted once
    qint64 recorded = 0;         // messages recorded as fetched
};
SystemCheck checkSystem(const QString& database);

} // namespace pelnar::crashtest
