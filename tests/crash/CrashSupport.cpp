#include "crash/CrashSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QThread>
#include <csignal>
#include <libpq-fe.h>
#include <sqlite3.h>

namespace pelnar::crashtest {

namespace {
constexpr int kWaitMs = 120000; // bounds every wait; the commands take seconds
}

QString driverPath() {
    return QStringLiteral(PELNAR_CRASH_DRIVER);
}

namespace {
bool isUrl(const QString& location) {
    return location.startsWith(QLatin1String("postgres"), Qt::CaseInsensitive);
}
} // namespace

Probe::Probe(const QString& location, bool readOnly) : location_(location) {
    if (isUrl(location)) {
        pg_ = PQconnectdb(location.toUtf8().constData());
        if (PQstatus(pg_) != CONNECTION_OK) {
            error_ = QString::fromUtf8(PQerrorMessage(pg_));
            PQfinish(pg_);
            pg_ = nullptr;
        } else if (readOnly) {
            PQclear(PQexec(pg_, "SET default_transaction_read_only = on"));
        }
        return;
    }
    const int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    if (sqlite3_open_v2(location.toUtf8().constData(), &sqlite_, flags, nullptr) != SQLITE_OK) {
        error_ = QString::fromUtf8(sqlite3_errmsg(sqlite_));
        sqlite3_close(sqlite_);
        sqlite_ = nullptr;
        return;
    }
    sqlite3_busy_timeout(sqlite_, 10000);
}

Probe::~Probe() {
    sqlite3_close(sqlite_);
    if (pg_)
        PQfinish(pg_);
}

bool Probe::exec(const QByteArray& sql) {
    if (pg_) {
        PGresult* r = PQexec(pg_, sql.constData());
        const ExecStatusType status = PQresultStatus(r);
        const bool done = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
        if (!done)
            error_ = QString::fromUtf8(PQresultErrorMessage(r));
        PQclear(r);
        return done;
    }
    char* message = nullptr;
    const bool done = sqlite3_exec(sqlite_, sql.constData(), nullptr, nullptr, &message) == SQLITE_OK;
    if (!done)
        error_ = QString::fromUtf8(message);
    sqlite3_free(message);
    return done;
}

QVariant Probe::scalar(const QByteArray& sql) {
    if (pg_) {
        PGresult* r = PQexec(pg_, sql.constData());
        QVariant out;
        if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0) {
            const QByteArray text(PQgetvalue(r, 0, 0));
            bool number = false;
            const qint64 n = text.toLongLong(&number);
            out = number ? QVariant(n) : QVariant(QString::fromUtf8(text));
        } else {
            error_ = QString::fromUtf8(PQresultErrorMessage(r));
        }
        PQclear(r);
        return out;
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(sqlite_, sql.constData(), -1, &st, nullptr) != SQLITE_OK) {
        error_ = QString::fromUtf8(sqlite3_errmsg(sqlite_));
        return {};
    }
    QVariant out;
    if (sqlite3_step(st) == SQLITE_ROW) {
        if (sqlite3_column_type(st, 0) == SQLITE_INTEGER)
            out = qint64(sqlite3_column_int64(st, 0));
        else
            out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    } else {
        error_ = QString::fromUtf8(sqlite3_errmsg(sqlite_));
    }
    sqlite3_finalize(st);
    return out;
}

bool Probe::writerActive() {
    if (pg_)
        return scalar("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                      "AND pid <> pg_backend_pid() AND backend_xid IS NOT NULL")
                   .toLongLong() > 0;
    sqlite3_busy_timeout(sqlite_, 0);
    const int rc = sqlite3_exec(sqlite_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        sqlite3_exec(sqlite_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_busy_timeout(sqlite_, 10000);
    return rc == SQLITE_BUSY;
}

qint64 Probe::logBytes() {
    if (pg_)
        return scalar("SELECT (pg_current_wal_insert_lsn() - '0/0'::pg_lsn)::bigint").toLongLong();
    return QFileInfo(location_ + QStringLiteral("-wal")).size();
}

Driver::Driver(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::MergedChannels);
}

Driver::~Driver() {
    if (process_.state() != QProcess::NotRunning) {
        ::kill(pid_t(process_.processId()), SIGKILL);
        process_.waitForFinished(kWaitMs);
    }
}

bool Driver::start(const QStringList& args) {
    process_.start(driverPath(), args);
    return process_.waitForStarted(kWaitMs);
}

QString Driver::output() {
    output_ += QString::fromUtf8(process_.readAll());
    return output_ + notes_;
}

bool Driver::waitForStep(const QString& name) {
    const QString line = QStringLiteral("step: ") + name + u'\n';
    QDeadlineTimer deadline(kWaitMs);
    while (!output().contains(line)) {
        if (deadline.hasExpired() || process_.state() == QProcess::NotRunning)
            return output().contains(line);
        process_.waitForReadyRead(100);
    }
    return true;
}

bool Driver::killWhen(KillWhen when, const QString& database, const QString& table, qint64 rowsBefore) {
    const qint64 logBefore =
        isUrl(database) || QFile::exists(database) ? Probe(database, true).logBytes() : 0;
    QDeadlineTimer deadline(kWaitMs);
    std::unique_ptr<Probe> server; // one connection for the whole wait
    while (process_.state() == QProcess::Running) {
        if (deadline.hasExpired())
            return false;
        bool now = false;
        std::unique_ptr<Probe> file;
        if (isUrl(database) && !server)
            server = std::make_unique<Probe>(database, when == KillWhen::RowsAppear);
        else if (!isUrl(database) && QFile::exists(database))
            file = std::make_unique<Probe>(database, when == KillWhen::RowsAppear);
        Probe* probe = server ? server.get() : file.get();
        if (probe && probe->ok()) {
            switch (when) {
            case KillWhen::Started:
                now = probe->writerActive();
                break;
            case KillWhen::WalGrows:
                now = probe->writerActive() && probe->logBytes() > logBefore + 64 * 1024;
                break;
            case KillWhen::RowsAppear:
                now = probe->scalar(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table).toUtf8())
                          .toLongLong() > rowsBefore;
                break;
            }
        }
        if (now) {
            ::kill(pid_t(process_.processId()), SIGKILL);
            process_.waitForFinished(kWaitMs);
            notes_ += QStringLiteral("[killed]\n");
            return process_.exitStatus() == QProcess::CrashExit;
        }
        QThread::msleep(2);
        output();
    }
    notes_ += QStringLiteral("[ended before the kill]\n");
    return true;
}

bool Driver::finish() {
    process_.waitForFinished(kWaitMs);
    output();
    return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
}

bool Driver::runToEnd(const QString& home, const QStringList& args) {
    Driver d(home);
    if (!d.start(args))
        return false;
    const bool ok = d.finish();
    if (!ok)
        qWarning("%s", qPrintable(d.output()));
    return ok;
}

bool writeAddressFile(const QString& path, int n, int seeds) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray text;
    text.reserve(qsizetype(n) * 24);
    for (int i = 0; i < n; ++i) {
        text += "user" + QByteArray::number(i) + "@import.test\r\n";
        if (i % 10 == 0 && i / 10 < seeds)
            text += "SEED" + QByteArray::number(i / 10) + "@SEED.TEST\r\n";
    }
    return f.write(text) == text.size();
}

bool writeNumberedMaildir(const QString& folder, int n) {
    for (const char* sub : {"new", "cur", "tmp"})
        if (!QDir().mkpath(folder + u'/' + QLatin1String(sub)))
            return false;
    // Long enough that reading the Inbox takes a few seconds, so the kill comes in its middle.
    const QByteArray filler = (QByteArray(76, 'x') + "\r\n").repeated(300);
    for (int i = 0; i < n; ++i) {
        const QByteArray k = QByteArray::number(i);
        const QByteArray raw = "Received: from x by y; Mon, 14 Dec 2026 10:00:00 +0000\r\n"
                               "From: Sender " +
                               k + " <sender" + k +
                               "@mail.test>\r\n"
                               "To: me@mail.test\r\n"
                               "Subject: Message " +
                               k +
                               "\r\n"
                               "Date: Mon, 14 Dec 2026 10:00:00 +0000\r\n"
                               "Message-ID: <" +
                               k +
                               "@mail.test>\r\n"
                               "Content-Type: text/plain; charset=utf-8\r\n\r\n"
                               "Body " +
                               k + " end.\r\n" + filler;
        QFile f(folder + QStringLiteral("/new/%1.M%2.crash").arg(1700000000 + i).arg(i));
        if (!f.open(QIODevice::WriteOnly) || f.write(raw) != raw.size())
            return false;
    }
    return true;
}

namespace {
qint64 count(Probe& db, const QByteArray& sql) {
    return db.scalar(sql).toLongLong();
}

// The file's own check; the server keeps its tables sound itself.
QString integrity(Probe& db) {
    return db.onServer() ? QStringLiteral("ok") : db.scalar("PRAGMA integrity_check").toString();
}

// A text matching a pattern of GLOB's: the server's regular expressions.
QByteArray matches(const Probe& db, const char* field, const char* glob, const char* regex) {
    return QByteArray(field) + (db.onServer() ? QByteArray(" ~ '") + regex : QByteArray(" GLOB '") + glob) +
           '\'';
}
} // namespace

MasterCheck checkMaster(const QString& database) {
    MasterCheck c;
    Probe db(database, true);
    if (!db.ok()) {
        c.error = db.error();
        return c;
    }
    c.integrity = integrity(db);
    c.rows = count(db, "SELECT count(*) FROM master");
    c.duplicates =
        count(db, "SELECT count(*) FROM (SELECT 1 FROM master GROUP BY lower(email) HAVING count(*) > 1) d");
    c.seedsWhole =
        count(db, "SELECT count(*) FROM master WHERE " + matches(db, "name", "name [0-9]*", "^name [0-9]") +
                      " AND email = 'seed' || substr(name, 6) || '@seed.test'");
    c.importedWhole =
        count(db, "SELECT count(*) FROM master WHERE " +
                      matches(db, "email", "user[0-9]*@import.test", "^user[0-9]+@import\\.test$") + " AND " +
                      (db.onServer() ? QByteArray("TRUE")
                                     : QByteArray("email NOT GLOB 'user*[^0-9]*@import.test'")) +
                      " AND name IS NULL");
    return c;
}

SystemCheck checkSystem(const QString& database) {
    SystemCheck c;
    Probe db(database, true);
    if (!db.ok()) {
        c.error = db.error();
        return c;
    }
    c.integrity = integrity(db);
    c.rows = count(db, "SELECT count(*) FROM system");
    c.whole = count(db, "SELECT count(*) FROM system WHERE " +
                            matches(db, "subject", "Message [0-9]*", "^Message [0-9]") +
                            " AND email = 'sender' || substr(subject, 9) || '@mail.test' "
                            "AND name = 'Sender ' || substr(subject, 9) "
                            "AND " +
                            (db.onServer()
                                 ? QByteArray("starts_with(text, 'Body ' || substr(subject, 9) || ' end.')")
                                 : QByteArray("text GLOB 'Body ' || substr(subject, 9) || ' end.*'")));
    c.distinctMessages = count(db, "SELECT count(DISTINCT subject) FROM system WHERE " +
                                       matches(db, "subject", "Message [0-9]*", "^Message [0-9]"));
    c.recorded = count(db, "SELECT count(*) FROM fetched");
    c.masterRows = count(db, "SELECT count(*) FROM master");
    c.masterDuplicates =
        count(db, "SELECT count(*) FROM (SELECT 1 FROM master GROUP BY lower(email) HAVING count(*) > 1) d");
    return c;
}

} // namespace pelnar::crashtest
