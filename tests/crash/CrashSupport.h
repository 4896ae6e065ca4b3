#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariant>

struct sqlite3;

namespace pelnar::crashtest {

QString driverPath();

// A connection of the test's own on a database file, beside the program's.
class SqliteFile {
  public:
    SqliteFile(const QString& path, bool readOnly);
    ~SqliteFile();
    SqliteFile(const SqliteFile&) = delete;
    SqliteFile& operator=(const SqliteFile&) = delete;
    bool ok() const { return db_ != nullptr; }
    QString error() const { return error_; }
    bool exec(const QByteArray& sql);
    // The first column of the first row; invalid on error.
    QVariant scalar(const QByteArray& sql);
    // True while another connection holds the write lock.
    bool writerActive();

  private:
    sqlite3* db_ = nullptr;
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
