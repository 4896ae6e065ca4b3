#include "support/PostgresServer.h"

#include "support/DovecotServer.h"
#include "support/TestHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pelnar::test {

namespace {

const QString bin = QStringLiteral("/usr/lib/postgresql/15/bin/");
PostgresServer* latest = nullptr;

// The environment of the server's tools: none of the caller's PG* settings
// (a PGDATA or PGPORT of the machine must not steer them).
QProcessEnvironment toolEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& key : env.keys())
        if (key.startsWith(QLatin1String("PG")))
            env.remove(key);
    return env;
}

QString processState(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray stat = f.readAll();
    const qsizetype close = stat.lastIndexOf(')');
    return close < 0 ? QString() : QString::fromLatin1(stat.mid(close + 2, 1));
}

QString commOf(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/comm").arg(pid));
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll().trimmed()) : QString();
}

// Gone or a zombie nobody reaps (the postmaster's parent, pg_ctl, ended long ago).
bool ended(qint64 pid) {
    const QString state = processState(pid);
    return state.isEmpty() || state == u"Z" || state == u"X";
}

bool waitUntilEnded(qint64 pid, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!ended(pid)) {
        if (t.elapsed() > timeoutMs)
            return false;
        QThread::msleep(20);
    }
    return true;
}

bool writeFile(const QString& path, const QByteArray& content, bool append = false) {
    QFile f(path);
    if (!f.open(append ? QIODevice::Append : QIODevice::WriteOnly))
        return false;
    return f.write(content) == content.size();
}

// The server of newDatabaseLocation when the test binary started none itself.
std::unique_ptr<PostgresServer>& sharedServer() {
    static std::unique_ptr<PostgresServer> server;
    return server;
}

// The watcher's body, in a child forked from a process with threads: only
// async-signal-safe calls until the exec.
[[noreturn]] void watch(pid_t parent, pid_t postmaster, const char* comm, const char* rm,
                        char* const rmArgs[]) {
    // Nothing of the parent's held open: ctest waits for the test's output
    // pipe to close.
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd)
        ::dup2(null, fd);
    ::close_range(3, ~0U, 0);
    while (::getppid() == parent)
        ::usleep(200 * 1000);
    // Only while the id is still that postgres process.
    const auto isPostgres = [&] {
        char name[32] = {};
        const int fd = ::open(comm, O_RDONLY);
        if (fd < 0)
            return false;
        const ssize_t n = ::read(fd, name, sizeof name - 1);
        ::close(fd);
        return n >= 8 && ::memcmp(name, "postgres", 8) == 0;
    };
    for (int sig : {SIGQUIT, SIGKILL}) {
        if (!isPostgres())
            break;
        ::kill(postmaster, sig);
        for (int i = 0; i < 50 && isPostgres(); ++i)
            ::usleep(100 * 1000);
    }
    ::execv(rm, rmArgs);
    ::_exit(0);
}

} // namespace

void PostgresServer::startWatcher() {
    stopWatcher();
    // Everything the child needs is made before the fork.
    const QByteArray comm = QStringLiteral("/proc/%1/comm").arg(pid_).toLocal8Bit();
    const QByteArray folder = QFile::encodeName(dir_.path());
    const char* rmArgs[] = {"rm", "-rf", "--", folder.constData(), nullptr};
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0)
        watch(parent, pid_t(pid_), comm.constData(), "/bin/rm", const_cast<char* const*>(rmArgs));
    if (child > 0)
        watcher_ = child;
}

void PostgresServer::stopWatcher() {
    if (watcher_ <= 0)
        return;
    ::kill(pid_t(watcher_), SIGKILL);
    ::waitpid(pid_t(watcher_), nullptr, 0);
    watcher_ = 0;
}

PostgresServer::PostgresServer() : PostgresServer(Options{}) {}
PostgresServer::PostgresServer(Options options) : options_(std::move(options)) {}

PostgresServer::~PostgresServer() {
    stop();
}

PostgresServer* PostgresServer::current() {
    return latest;
}

bool PostgresServer::asServer(const QString& program, const QStringList& args, QString* out) const {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setProcessEnvironment(toolEnvironment());
    // The server's user may not enter the caller's working folder.
    p.setWorkingDirectory(dir_.path());
    if (::getuid() == 0)
        p.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("postgres"),
                                                       QStringLiteral("--"), bin + program} +
                                               args);
    else
        p.start(bin + program, args);
    const bool done = p.waitForFinished(60000);
    if (out)
        *out = QString::fromLocal8Bit(p.readAll());
    return done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool PostgresServer::makeCluster(QString* why) {
    const QString d = dir_.path();
    const QString data = d + QStringLiteral("/data");
    const QString sockets = d + QStringLiteral("/sockets");
    // The server's user walks into the temporary folder; the cluster itself is its own (0700).
    QFile::setPermissions(d, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                 QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                 QFileDevice::ExeOther);
    if (!QDir().mkpath(data) || !QDir().mkpath(sockets)) {
        *why = QStringLiteral("cannot make the cluster's folders in ") + d;
        return false;
    }
    QFile::setPermissions(data, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QStringList extra;
    const QString pwfile = d + QStringLiteral("/pwfile");
    if (!options_.password.isEmpty()) {
        if (!writeFile(pwfile, options_.password.toUtf8() + '\n')) {
            *why = QStringLiteral("cannot write the password file");
            return false;
        }
        QFile::setPermissions(pwfile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        extra << QStringLiteral("--pwfile=") + pwfile;
    }
    if (::getuid() == 0) {
        const passwd* pw = ::getpwnam("postgres");
        if (!pw) {
            *why = QStringLiteral("no system user \"postgres\" (the postgresql-15 package makes it)");
            return false;
        }
        for (const QString& path : {data, sockets, pwfile})
            if (QFile::exists(path) &&
                ::chown(QFile::encodeName(path).constData(), pw->pw_uid, pw->pw_gid) != 0) {
                *why = QStringLiteral("cannot hand %1 to the postgres user").arg(path);
                return false;
            }
    }
    QString out;
    // C.UTF-8 sorts by code point on every machine; Debian names it C.UTF-8 (C.utf8 in locale -a).
    if (!asServer(QStringLiteral("initdb"),
                  QStringList{QStringLiteral("--pgdata=") + data, QStringLiteral("--username=") + user(),
                              QStringLiteral("--encoding=UTF8"), QStringLiteral("--locale=C.UTF-8"),
                              QStringLiteral("--auth-local=trust"),
                              QStringLiteral("--auth-host=") + (options_.password.isEmpty()
                                                                    ? QStringLiteral("trust")
                                                                    : QStringLiteral("scram-sha-256")),
                              QStringLiteral("--no-sync"), QStringLiteral("--no-instructions")} +
                      extra,
                  &out)) {
        *why = QStringLiteral("initdb failed: ") + out;
        return false;
    }
    QFile::remove(pwfile);
    const QString method =
        options_.password.isEmpty() ? QStringLiteral("trust") : QStringLiteral("scram-sha-256");
    // Only from this machine; the roles a test makes sign on the same way.
    const QByteArray hba = QStringLiteral("local all all trust\n"
                                          "host all all 127.0.0.1/32 %1\n"
                                          "host all all ::1/128 %1\n")
                               .arg(method)
                               .toUtf8();
    const QByteArray conf = QStringLiteral("\n# The tests' own settings\n"
                                           "listen_addresses = '127.0.0.1'\n"
                                           "unix_socket_directories = '%1'\n"
                                           "fsync = off\n"
                                           "synchronous_commit = off\n"
                                           "full_page_writes = off\n"
                                           "shared_buffers = 32MB\n"
                                           "max_connections = 60\n"
                                           "logging_collector = off\n"
                                           "log_min_messages = warning\n")
                                .arg(sockets)
                                .toUtf8();
    // As root the files belong to postgres; root may still write them.
    if (!writeFile(data + QStringLiteral("/pg_hba.conf"), hba) ||
        !writeFile(data + QStringLiteral("/postgresql.conf"), conf, true)) {
        *why = QStringLiteral("cannot write the server's configuration");
        return false;
    }
    return true;
}

bool PostgresServer::start(QString* why) {
    QString reason;
    if (!why)
        why = &reason;
    if (running())
        return true;
    if (!dir_.isValid()) {
        *why = QStringLiteral("no temporary folder");
        return false;
    }
    if (!QFile::exists(dir_.path() + QStringLiteral("/data/PG_VERSION")) && !makeCluster(why))
        return false;
    const QString data = dir_.path() + QStringLiteral("/data");
    const QString logFile = dir_.path() + QStringLiteral("/server.log");
    if (::getuid() == 0 && !QFile::exists(logFile)) {
        writeFile(logFile, {});
        if (const passwd* pw = ::getpwnam("postgres"))
            (void)::chown(QFile::encodeName(logFile).constData(), pw->pw_uid, pw->pw_gid);
    }
    // Another test may take the port between choosing and binding it: try
    // again with a new one. A restart listens where the server did before, so
    // that the program's connections find it again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int port = attempt == 0 && port_ != 0 ? port_ : freePort();
        QString out;
        if (asServer(QStringLiteral("pg_ctl"),
                     {QStringLiteral("--pgdata=") + data, QStringLiteral("--log=") + logFile,
                      QStringLiteral("--options=-p %1").arg(port), QStringLiteral("--wait"),
                      QStringLiteral("--timeout=60"), QStringLiteral("start")},
                     &out)) {
            QFile pidFile(data + QStringLiteral("/postmaster.pid"));
            if (pidFile.open(QIODevice::ReadOnly)) {
                pid_ = pidFile.readLine().trimmed().toLongLong();
                port_ = quint16(port);
                latest = this;
                startWatcher();
                return true;
            }
            out = QStringLiteral("no postmaster.pid");
        }
        *why = QStringLiteral("pg_ctl start failed: ") + out + u'\n' + log();
    }
    return false;
}

bool PostgresServer::running() const {
    return pid_ > 0 && !ended(pid_);
}

void PostgresServer::stop() {
    if (latest == this)
        latest = nullptr;
    stopWatcher();
    if (pid_ <= 0)
        return;
    // Fast shutdown (SIGINT), then immediate (SIGQUIT), then SIGKILL; each only
    // while the id is still a postgres process, never another that took the id.
    for (int sig : {SIGINT, SIGQUIT, SIGKILL}) {
        if (ended(pid_) || commOf(pid_) != u"postgres")
            break;
        ::kill(pid_t(pid_), sig);
        if (waitUntilEnded(pid_, 15000))
            break;
    }
    pid_ = 0;
}

QString PostgresServer::newDatabase(const QString& name) {
    QString db = name.isEmpty() ? QStringLiteral("t%1").arg(++databases_) : name;
    static const QRegularExpression plain(QStringLiteral("^[a-z_][a-z0-9_]*$"));
    if (!plain.match(db).hasMatch()) {
        qWarning("PostgresServer::newDatabase: a plain lower-case name, please");
        return {};
    }
    const QString url = QStringLiteral("postgresql://%1@127.0.0.1:%2/").arg(user()).arg(port_);
    psql(url + QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE \"%1\"").arg(db));
    return url + db;
}

QString PostgresServer::psql(const QString& url, const QString& sql) const {
    QProcess p;
    QProcessEnvironment env = toolEnvironment();
    // The fixture's own sign-on; the program under test finds its password elsewhere.
    if (!options_.password.isEmpty())
        env.insert(QStringLiteral("PGPASSWORD"), options_.password);
    env.insert(QStringLiteral("PGPASSFILE"), QStringLiteral("/dev/null"));
    p.setProcessEnvironment(env);
    p.start(bin + QStringLiteral("psql"),
            {QStringLiteral("--no-psqlrc"), QStringLiteral("--quiet"), QStringLiteral("--no-align"),
             QStringLiteral("--tuples-only"), QStringLiteral("--set=ON_ERROR_STOP=1"),
             QStringLiteral("--dbname=") + url, QStringLiteral("--command=") + sql});
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
    }
    const QString err = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        qWarning("psql failed on %s: %s", qPrintable(sql), qPrintable(err));
    QString out = QString::fromUtf8(p.readAllStandardOutput());
    while (out.endsWith(u'\n'))
        out.chop(1);
    return out;
}

QString PostgresServer::log() const {
    QFile f(dir_.path() + QStringLiteral("/server.log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
}

QStringList engines() {
    return {QStringLiteral("sqlite"), QStringLiteral("postgresql")};
}

void addEngineRows() {
    QTest::addColumn<QString>("engine");
    for (const QString& engine : engines())
        QTest::newRow(qPrintable(engine)) << engine;
}

QString newDatabaseLocation(const QString& engine, const TestHome& home) {
    if (engine == u"sqlite") {
        QDir().mkpath(home.defaultFolder()); // so that files beside it can be made
        return home.databasePath();
    }
    PostgresServer* server = PostgresServer::current();
    if (!server) {
        auto& shared = sharedServer();
        if (!shared)
            shared = std::make_unique<PostgresServer>();
        QString why;
        if (!shared->start(&why)) {
            qWarning("the tests' PostgreSQL server did not start: %s", qPrintable(why));
            return {};
        }
        server = shared.get();
    }
    return server->newDatabase();
}

} // namespace pelnar::test
