#include "support/DovecotServer.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMultiMap>
#include <QThread>
#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pelnar::test {

namespace {

QString run(const QString& program, const QStringList& args, bool* ok) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    const bool done = p.waitForFinished(30000);
    *ok = done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return QString::fromLocal8Bit(p.readAll());
}

int listeningSocket(int* port, int backlog) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

bool canConnect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(quint16(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

QString userName(uid_t uid) {
    const passwd* pw = ::getpwuid(uid);
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

QString groupOf(const QString& user) {
    const passwd* pw = ::getpwnam(user.toLocal8Bit().constData());
    const group* gr = pw ? ::getgrgid(pw->pw_gid) : nullptr;
    return gr ? QString::fromLocal8Bit(gr->gr_name) : QString();
}

struct Proc {
    pid_t pid;
    QByteArray comm;
};

QByteArray commOf(pid_t pid) {
    QFile f(QStringLiteral("/proc/%1/comm").arg(pid));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
}

// Every process below root (its children, theirs, ...), read from /proc.
QList<Proc> descendants(pid_t root) {
    QMultiMap<pid_t, pid_t> children;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const pid_t pid = pid_t(name.toInt(&ok));
        if (!ok)
            continue;
        QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = f.readAll();
        const QList<QByteArray> rest = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1)
            children.insert(pid_t(rest[1].toInt()), pid);
    }
    QList<Proc> out;
    QList<pid_t> todo = {root};
    while (!todo.isEmpty()) {
        const pid_t p = todo.takeFirst();
        for (pid_t c : children.values(p)) {
            out.append(Proc{c, commOf(c)});
            todo.append(c);
        }
    }
    return out;
}

} // namespace

int freePort() {
    int port = 0;
    const int fd = listeningSocket(&port, 1);
    if (fd >= 0)
        ::close(fd);
    return port;
}

SilentServer::SilentServer() {
    fd_ = listeningSocket(&port_, 64);
}
SilentServer::~SilentServer() {
    if (fd_ >= 0)
        ::close(fd_);
}

DovecotServer::DovecotServer() : DovecotServer(Options{}) {}
DovecotServer::DovecotServer(Options options) : options_(options) {}
DovecotServer::~DovecotServer() {
    stop();
}

QString DovecotServer::caFile() const {
    return dir_.path() + QStringLiteral("/cert.pem");
}
QString DovecotServer::maildir() const {
    return dir_.path() + QStringLiteral("/Maildir");
}

QString DovecotServer::url(const QString& scheme) const {
    int port = imap_;
    if (scheme == u"imaps")
        port = imaps_;
    else if (scheme == u"pop3")
        port = pop3_;
    else if (scheme == u"pop3s")
        port = pop3s_;
    return QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(port);
}

QString DovecotServer::log() const {
    QFile f(dir_.path() + QStringLiteral("/dovecot.log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool DovecotServer::writeConfig() {
    const QString d = dir_.path();
    QString internalUser, loginUser;
    if (::getuid() == 0) {
        if (!::getpwnam("vmail")) {
            bool ok = false;
            const QString out =
                run(QStringLiteral("useradd"),
                    {QStringLiteral("--system"), QStringLiteral("--no-create-home"),
                     QStringLiteral("--shell"), QStringLiteral("/usr/sbin/nologin"), QStringLiteral("vmail")},
                    &ok);
            if (!ok && !::getpwnam("vmail")) {
                error_ = QStringLiteral("useradd vmail failed: ") + out;
                return false;
            }
        }
        mailUser_ = QStringLiteral("vmail");
        internalUser = QStringLiteral("dovecot");
        loginUser = QStringLiteral("dovenull");
    } else {
        mailUser_ = internalUser = loginUser = userName(::getuid());
    }
    const passwd* mail = ::getpwnam(mailUser_.toLocal8Bit().constData());
    if (!mail) {
        error_ = QStringLiteral("no user ") + mailUser_;
        return false;
    }
    for (const char* sub : {"Maildir/new", "Maildir/cur", "Maildir/tmp", "home"})
        QDir().mkpath(d + u'/' + QLatin1String(sub));
    // The mail user must reach the Maildir inside the temporary folder.
    QFile::setPermissions(d, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                 QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                 QFileDevice::ExeOther);
    if (options_.tls) {
        bool ok = false;
        const QString out =
            run(QStringLiteral("openssl"),
                {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                 QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                 QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                 QStringLiteral("-addext"), QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1"),
                 QStringLiteral("-keyout"), d + QStringLiteral("/key.pem"), QStringLiteral("-out"), caFile()},
                &ok);
        if (!ok) {
            error_ = QStringLiteral("openssl failed: ") + out;
            return false;
        }
    }
    QFile users(d + QStringLiteral("/users"));
    if (!users.open(QIODevice::WriteOnly))
        return false;
    users.write(QStringLiteral("%1:{PLAIN}%2:%3:%4::%5/home::\n")
                    .arg(user(), password())
                    .arg(mail->pw_uid)
                    .arg(mail->pw_gid)
                    .arg(d)
                    .toUtf8());
    users.close();
    QFile tmpl(QStringLiteral(PELNAR_TEST_SERVERS "/dovecot.conf.in"));
    if (!tmpl.open(QIODevice::ReadOnly)) {
        error_ = QStringLiteral("no configuration template");
        return false;
    }
    imap_ = freePort();
    pop3_ = freePort();
    imaps_ = options_.tls ? freePort() : 0;
    pop3s_ = options_.tls ? freePort() : 0;
    QString conf = QString::fromUtf8(tmpl.readAll());
    conf.replace(QStringLiteral("@DIR@"), d);
    conf.replace(QStringLiteral("@INTERNAL_USER@"), internalUser);
    conf.replace(QStringLiteral("@INTERNAL_GROUP@"), groupOf(internalUser));
    conf.replace(QStringLiteral("@LOGIN_USER@"), loginUser);
    conf.replace(QStringLiteral("@SSL@"), options_.tls ? QStringLiteral("yes") : QStringLiteral("no"));
    conf.replace(QStringLiteral("@SSL_FILES@"),
                 options_.tls ? QStringLiteral("ssl_cert = <%1/cert.pem\nssl_key = <%1/key.pem").arg(d)
                              : QString());
    const bool oauth2 = !options_.bearerTokens.isEmpty();
    conf.replace(QStringLiteral("@OAUTH2_MECHANISMS@"),
                 oauth2 ? QStringLiteral(" xoauth2 oauthbearer") : QString());
    conf.replace(QStringLiteral("@OAUTH2_PASSDB@"),
                 oauth2 ? QStringLiteral("passdb {\n  driver = oauth2\n  mechanisms = xoauth2 oauthbearer\n"
                                         "  args = %1/oauth2.conf.ext\n}\n"
                                         // Refused tokens are answered at once, and later sign-ons
                                         // from 127.0.0.1 are not slowed down (the penalty socket
                                         // is left out, so nobody tracks failures).
                                         "auth_failure_delay = 0\n"
                                         "service anvil {\n  unix_listener anvil-auth-penalty {\n"
                                         "    mode = 0\n  }\n}")
                              .arg(d)
                        : QString());
    // The passwords do not sign on with a token.
    conf.replace(QStringLiteral("@PASSWORD_MECHANISMS@"),
                 oauth2 ? QStringLiteral("mechanisms = plain login") : QString());
    if (oauth2) {
        QFile ext(d + QStringLiteral("/oauth2.conf.ext"));
        if (!ext.open(QIODevice::WriteOnly))
            return false;
        ext.write(QStringLiteral("introspection_url = http://127.0.0.1:%1/introspect\n"
                                 "introspection_mode = auth\n"
                                 "force_introspection = yes\n"
                                 "username_attribute = username\n"
                                 "active_attribute = active\n"
                                 "active_value = true\n")
                      .arg(tokenPort_)
                      .toUtf8());
    }
    conf.replace(QStringLiteral("@IMAP_PORT@"), QString::number(imap_));
    conf.replace(QStringLiteral("@IMAPS_PORT@"), QString::number(imaps_));
    conf.replace(QStringLiteral("@POP3_PORT@"), QString::number(pop3_));
    conf.replace(QStringLiteral("@POP3S_PORT@"), QString::number(pop3s_));
    QFile out(d + QStringLiteral("/dovecot.conf"));
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(conf.toUtf8());
    return fixOwnership();
}

bool DovecotServer::waitUntilListening(int port, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        if (process_->state() == QProcess::NotRunning)
            return false;
        if (canConnect(port))
            return true;
        QThread::msleep(20);
    }
    return false;
}

bool DovecotServer::start() {
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary folder");
        return false;
    }
    if (!options_.bearerTokens.isEmpty() && !startTokenChecker())
        return false;
    // Another test may take a port between choosing and binding it: try again with new ones.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!writeConfig())
            return false;
        process_ = std::make_unique<QProcess>();
        process_->setProcessChannelMode(QProcess::MergedChannels);
        process_->start(QStringLiteral("/usr/sbin/dovecot"), {QStringLiteral("-F"), QStringLiteral("-c"),
                                                              dir_.path() + QStringLiteral("/dovecot.conf")});
        if (!process_->waitForStarted(10000)) {
            error_ = process_->errorString();
            return false;
        }
        bool all = waitUntilListening(imap_, 10000) && waitUntilListening(pop3_, 2000);
        if (all && options_.tls)
            all = waitUntilListening(imaps_, 2000) && waitUntilListening(pop3s_, 2000);
        if (all)
            return true;
        error_ = QString::fromLocal8Bit(process_->readAll()) + log();
        stopDovecot();
    }
    return false;
}

bool DovecotServer::startTokenChecker() {
    QStringList args = {QStringLiteral(PELNAR_TEST_SERVERS "/token_server.py")};
    for (const QString& token : options_.bearerTokens)
        args << QStringLiteral("--token") << user() + u':' + token;
    tokenChecker_ = std::make_unique<QProcess>();
    tokenChecker_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tokenChecker_->start(QStringLiteral("/usr/bin/python3"), args);
    QByteArray out;
    while (!out.contains('\n')) {
        if (!tokenChecker_->waitForReadyRead(10000)) {
            error_ = QStringLiteral("the token checker did not start");
            return false;
        }
        out += tokenChecker_->readAllStandardOutput();
    }
    const QList<QByteArray> words = out.trimmed().split(' ');
    tokenPort_ = words.size() == 2 && words[0] == "ready" ? words[1].toInt() : 0;
    if (tokenPort_ <= 0)
        error_ = QStringLiteral("unexpected start line of the token checker: ") + QString::fromLocal8Bit(out);
    return tokenPort_ > 0;
}

void DovecotServer::stop() {
    stopDovecot();
    if (tokenChecker_ && tokenChecker_->state() != QProcess::NotRunning) {
        tokenChecker_->terminate(); // our own child, by its id
        if (!tokenChecker_->waitForFinished(5000)) {
            tokenChecker_->kill();
            tokenChecker_->waitForFinished(5000);
        }
    }
    tokenChecker_.reset();
}

void DovecotServer::stopDovecot() {
    if (!process_)
        return;
    if (process_->state() != QProcess::NotRunning) {
        // The master leaves its client processes running when it ends: note them
        // first and end them by their ids, so their connections drop at once.
        const QList<Proc> children = descendants(pid_t(process_->processId()));
        process_->terminate();
        if (!process_->waitForFinished(10000)) {
            process_->kill();
            process_->waitForFinished(5000);
        }
        for (const Proc& c : children)
            if (commOf(c.pid) == c.comm)
                ::kill(c.pid, SIGKILL);
    }
    process_.reset();
}

bool DovecotServer::running() const {
    return process_ && process_->state() == QProcess::Running;
}

bool DovecotServer::fill(const QList<TestMessage>& messages, const QList<int>& seen) {
    QDir(maildir()).removeRecursively();
    if (!writeMaildir(maildir(), messages, seen))
        return false;
    return fixOwnership();
}

bool DovecotServer::fillMany(const QList<QByteArray>& raws) {
    QDir(maildir()).removeRecursively();
    for (const char* sub : {"new", "cur", "tmp"})
        if (!QDir().mkpath(maildir() + u'/' + QLatin1String(sub)))
            return false;
    const QByteArray cur = QFile::encodeName(maildir() + QStringLiteral("/cur/"));
    const qint64 base = 1765000000;
    for (qsizetype i = 0; i < raws.size(); ++i) {
        const QByteArray& raw = raws[i];
        const qint64 virtualSize = raw.size() + raw.count('\n') - raw.count("\r\n");
        const QByteArray path = cur + QByteArray::number(base + i) + ".M" + QByteArray::number(i) +
                                "P1.pelnar-test,S=" + QByteArray::number(raw.size()) +
                                ",W=" + QByteArray::number(virtualSize) + ":2,";
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0)
            return false;
        const bool written = ::write(fd, raw.constData(), size_t(raw.size())) == raw.size();
        ::close(fd);
        if (!written)
            return false;
    }
    return fixOwnership();
}

bool DovecotServer::fixOwnership() {
    if (::getuid() != 0)
        return true;
    // A session that is still closing may move a message from new/ to cur/
    // while chown walks the folder, which fails the walk: walk again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        bool ok = false;
        run(QStringLiteral("chown"),
            {QStringLiteral("-R"), mailUser_ + u':' + groupOf(mailUser_), maildir(),
             dir_.path() + QStringLiteral("/home")},
            &ok);
        if (ok)
            return true;
        QThread::msleep(50);
    }
    return false;
}

QList<bool> DovecotServer::seenFlags() const {
    // Dovecot keeps the flags in the file names (":2,S"); the files in delivery order.
    QList<std::pair<QString, bool>> files;
    for (const char* sub : {"new", "cur"}) {
        QDir dir(maildir() + u'/' + QLatin1String(sub));
        for (const QString& name : dir.entryList(QDir::Files)) {
            const qsizetype info = name.indexOf(QStringLiteral(":2,"));
            files.append({name, info >= 0 && name.mid(info + 3).contains(u'S')});
        }
    }
    std::sort(files.begin(), files.end());
    QList<bool> out;
    for (const auto& f : files)
        out.append(f.second);
    return out;
}

} // namespace pelnar::test
