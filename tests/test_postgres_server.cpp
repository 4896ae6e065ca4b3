// The tests' own PostgreSQL server: a cluster of its own in a temporary folder,
// run by an unprivileged user, reachable only on 127.0.0.1, a fresh database per
// ask, passwords only when asked for, and gone (process and port) after stop.
#include "support/DovecotServer.h"
#include "support/PostgresServer.h"
#include "support/TestHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pelnar;
using namespace pelnar::test;

namespace {

bool accepts(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// psql run by hand with a given password and no fixture help: exit code and output.
std::pair<int, QString> psqlWithPassword(const QString& url, const QString& password) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGPASSWORD"), password);
    env.insert(QStringLiteral("PGPASSFILE"), QStringLiteral("/dev/null"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("/usr/lib/postgresql/15/bin/psql"),
            {QStringLiteral("-X"), QStringLiteral("-Atq"), QStringLiteral("-w"), QStringLiteral("-d"), url,
             QStringLiteral("-c"), QStringLiteral("SELECT 1")});
    p.waitForFinished(30000);
    return {p.exitCode(), QString::fromLocal8Bit(p.readAll()).trimmed()};
}

QString uidOf(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("Uid:"))
            return QString::fromLatin1(line.mid(4).trimmed().split('\t').value(0));
    return {};
}

} // namespace

class PostgresServerTest : public QObject {
    Q_OBJECT
  private slots:
    void serverOfItsOwn();
    void passwordWhenAsked();
    void goneWithADeadTestBinary();
    void locationPerEngine_data();
    void locationPerEngine();
};

void PostgresServerTest::serverOfItsOwn() {
    PostgresServer server;
    QString why;
    QVERIFY2(server.start(&why), qPrintable(why));
    QVERIFY(server.running());
    QCOMPARE(PostgresServer::current(), &server);
    QVERIFY(server.port() != 5432);
    QVERIFY(accepts(server.port()));

    const QString a = server.newDatabase();
    const QString b = server.newDatabase();
    QVERIFY(a != b);
    QVERIFY(a.startsWith(QStringLiteral("postgresql://pelnar_test@127.0.0.1:%1/").arg(server.port())));
    QCOMPARE(server.psql(a, QStringLiteral("SELECT current_database() = '%1'").arg(a.section(u'/', -1))),
             QStringLiteral("t"));
    QCOMPARE(server.psql(a, QStringLiteral("SHOW server_encoding")), QStringLiteral("UTF8"));
    QCOMPARE(server.psql(a, QStringLiteral("SHOW listen_addresses")), QStringLiteral("127.0.0.1"));
    QCOMPARE(server.psql(a, QStringLiteral("SHOW fsync")), QStringLiteral("off"));
    // Rows come back split by '|' and newlines; text is UTF-8 both ways.
    server.psql(a,
                QStringLiteral("CREATE TABLE t (n int, s text); INSERT INTO t VALUES (1, 'Zoë'), (2, 'b')"));
    QCOMPARE(server.psql(a, QStringLiteral("SELECT n, s FROM t ORDER BY n")), QStringLiteral("1|Zoë\n2|b"));
    // The databases are apart.
    QCOMPARE(server.psql(b, QStringLiteral("SELECT count(*) FROM pg_tables WHERE tablename = 't'")),
             QStringLiteral("0"));

    // As root the server runs as the postgres user.
    const qint64 pid = server.psql(a, QStringLiteral("SELECT pg_backend_pid()")).toLongLong();
    QVERIFY(pid > 0);
    if (::getuid() == 0)
        QVERIFY(uidOf(pid) != QStringLiteral("0"));

    const quint16 port = server.port();
    server.stop();
    QVERIFY(!server.running());
    QVERIFY(!PostgresServer::current());
    QVERIFY(!accepts(port));
}

void PostgresServerTest::passwordWhenAsked() {
    PostgresServer server(PostgresServer::Options{QStringLiteral("s3cret pass")});
    QString why;
    QVERIFY2(server.start(&why), qPrintable(why));
    const QString url = server.newDatabase(QStringLiteral("guarded"));
    QVERIFY(url.endsWith(QStringLiteral("/guarded")));
    QCOMPARE(psqlWithPassword(url, QStringLiteral("s3cret pass")).first, 0);
    const auto [code, out] = psqlWithPassword(url, QStringLiteral("wrong"));
    QVERIFY(code != 0);
    QVERIFY2(out.contains(QStringLiteral("password authentication failed")), qPrintable(out));
    // A second server beside the first has its own port and cluster.
    PostgresServer other;
    QVERIFY2(other.start(&why), qPrintable(why));
    QVERIFY(other.port() != server.port());
    QCOMPARE(PostgresServer::current(), &other);
}

// A test binary killed while its server runs leaves no server and no
// cluster behind: the watcher stops one and removes the other.
void PostgresServerTest::goneWithADeadTestBinary() {
    int fds[2];
    QVERIFY(::pipe(fds) == 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        PostgresServer server;
        const QByteArray said = server.start() ? QByteArray::number(server.port()) + ' ' +
                                                     QFile::encodeName(server.folder()) + '\n'
                                               : QByteArray("failed\n");
        (void)!::write(fds[1], said.constData(), size_t(said.size()));
        ::pause(); // until killed
        ::_exit(0);
    }
    QVERIFY(child > 0);
    ::close(fds[1]);
    QByteArray said;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n')
        said += c;
    ::close(fds[0]);
    const QList<QByteArray> parts = said.split(' ');
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    QCOMPARE(parts.size(), 2);
    const quint16 port = quint16(parts[0].toUInt());
    const QString folder = QFile::decodeName(parts[1]);
    QVERIFY(port > 0);
    QElapsedTimer waited;
    waited.start();
    while ((accepts(port) || QDir(folder).exists()) && waited.elapsed() < 30000)
        QThread::msleep(100);
    QVERIFY(!accepts(port));
    QVERIFY2(!QDir(folder).exists(), qPrintable(folder));
}

void PostgresServerTest::locationPerEngine_data() {
    addEngineRows();
}

void PostgresServerTest::locationPerEngine() {
    QFETCH(QString, engine);
    TestHome home;
    const QString first = newDatabaseLocation(engine, home);
    QVERIFY(!first.isEmpty());
    if (engine == u"sqlite") {
        QCOMPARE(first, home.databasePath());
        return;
    }
    QVERIFY(first.startsWith(QStringLiteral("postgresql://")));
    QVERIFY(newDatabaseLocation(engine, home) != first);
}

QTEST_GUILESS_MAIN(PostgresServerTest)
#include "test_postgres_server.moc"
