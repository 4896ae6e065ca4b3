// Signing on to a PostgreSQL database: the password from ~/.pgpass (libpq's
// own), or asked once per database and user and kept in memory for the run
// (never in a setting or a file), and short, plain messages for a server that
// cannot be reached or refuses the sign-on.
#include "database/Database.h"
#include "platform/SessionPasswords.h"
#include "support/DovecotServer.h"
#include "support/Files.h"
#include "support/PostgresServer.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace pelnar;
using namespace pelnar::test;

namespace {

const QString kPassword = QStringLiteral("pw with spaces: 1");

// The password source for the time of a test, taken off again at its end.
struct InstalledSource {
    explicit InstalledSource(SessionPasswords& passwords) {
        Database::setPasswordSource(
            [&passwords](const QString& url, const QString& user) { return passwords.password(url, user); });
    }
    ~InstalledSource() { Database::setPasswordSource({}); }
};

bool writePgpass(const TestHome& home, const QString& line) {
    const QString path = home.file(QStringLiteral(".pgpass"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(line.toUtf8() + '\n') <= 0)
        return false;
    f.close();
    // libpq ignores a password file others may read.
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace

class DatabaseSignOnTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void askedOncePerDatabaseAndUser();
    void pgpassNeedsNoQuestion();
    void givenPasswordIsRemembered();
    void refusalsArePlain_data();
    void refusalsArePlain();

  private:
    PostgresServer server_{PostgresServer::Options{kPassword}};
};

void DatabaseSignOnTest::initTestCase() {
    QString why;
    QVERIFY2(server_.start(&why), qPrintable(why));
}

// The memory itself: one question per database and user; nothing given is
// nothing remembered; a refused password is asked for again.
void DatabaseSignOnTest::askedOncePerDatabaseAndUser() {
    QStringList asked;
    std::optional<QString> answer = QStringLiteral("first");
    SessionPasswords passwords([&](const QString& url, const QString& user) -> std::optional<Secret> {
        asked << url + u' ' + user;
        return answer ? std::optional<Secret>(Secret(*answer)) : std::nullopt;
    });
    const QString a = QStringLiteral("postgresql://h/a"), b = QStringLiteral("postgresql://h/b");
    QCOMPARE(QByteArray(passwords.password(a, QStringLiteral("ann"))->data()), QByteArray("first"));
    answer = QStringLiteral("second");
    QCOMPARE(QByteArray(passwords.password(a, QStringLiteral("ann"))->data()), QByteArray("first"));
    QCOMPARE(QByteArray(passwords.password(a, QStringLiteral("bob"))->data()), QByteArray("second"));
    QCOMPARE(QByteArray(passwords.password(b, QStringLiteral("ann"))->data()), QByteArray("second"));
    QCOMPARE(asked.size(), 3);

    answer.reset();
    QVERIFY(!passwords.password(QStringLiteral("postgresql://h/c"), QStringLiteral("ann")));
    QVERIFY(!passwords.password(QStringLiteral("postgresql://h/c"), QStringLiteral("ann")));
    QCOMPARE(asked.size(), 5); // asked each time: no answer is not remembered
    answer = QString();
    QVERIFY(!passwords.password(QStringLiteral("postgresql://h/c"), QStringLiteral("ann")));

    passwords.forget(a, QStringLiteral("ann"));
    QVERIFY(!passwords.remembered(a, QStringLiteral("ann")));
    QVERIFY(passwords.remembered(a, QStringLiteral("bob")));
    QCOMPARE(asked.size(), 6);
}

void DatabaseSignOnTest::pgpassNeedsNoQuestion() {
    TestHome home;
    const QString url = server_.newDatabase();
    QVERIFY(
        writePgpass(home, QStringLiteral("127.0.0.1:%1:*:%2:%3")
                              .arg(server_.port())
                              .arg(server_.user(), QString(kPassword).replace(u':', QStringLiteral("\\:")))));
    int asked = 0;
    SessionPasswords passwords([&asked](const QString&, const QString&) {
        ++asked;
        return std::optional<Secret>();
    });
    InstalledSource installed(passwords);
    Result<std::unique_ptr<Database>> db = Database::open(url);
    QVERIFY2(db, db ? "" : qPrintable(db.error().message()));
    QCOMPARE(asked, 0);
}

void DatabaseSignOnTest::givenPasswordIsRemembered() {
    TestHome home; // no ~/.pgpass
    const QString url = server_.newDatabase();
    QStringList asked;
    SessionPasswords passwords([&asked](const QString& url, const QString& user) {
        asked << url + u' ' + user;
        return std::optional<Secret>(Secret(kPassword));
    });
    InstalledSource installed(passwords);
    for (int i = 0; i < 3; ++i) {
        Result<std::unique_ptr<Database>> db = Database::open(url);
        QVERIFY2(db, db ? "" : qPrintable(db.error().message()));
    }
    QCOMPARE(asked, QStringList{url + u' ' + server_.user()});
    // Nothing of it went to disk.
    QCOMPARE(test::filesHolding(home.path(), kPassword), QStringList());
}

void DatabaseSignOnTest::refusalsArePlain_data() {
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("says");
    QTest::newRow("wrong password") << "server"
                                    << "not it"
                                    << "password";
    QTest::newRow("no password given") << "server" << QString() << "password";
    QTest::newRow("nobody listening") << "closed port" << kPassword << "reach";
    QTest::newRow("no such database") << "missing database" << kPassword << "does not exist";
}

void DatabaseSignOnTest::refusalsArePlain() {
    QFETCH(QString, where);
    QFETCH(QString, given);
    QFETCH(QString, says);
    TestHome home;
    QString url = server_.newDatabase();
    if (where == u"closed port")
        url = QStringLiteral("postgresql://%1@127.0.0.1:%2/x").arg(server_.user()).arg(freePort());
    else if (where == u"missing database")
        url = QStringLiteral("postgresql://%1@127.0.0.1:%2/nowhere").arg(server_.user()).arg(server_.port());
    SessionPasswords passwords([&given](const QString&, const QString&) {
        return given.isEmpty() ? std::optional<Secret>() : std::optional<Secret>(Secret(given));
    });
    InstalledSource installed(passwords);
    Result<std::unique_ptr<Database>> db = Database::open(url);
    QVERIFY(!db);
    const QString message = db.error().message();
    QVERIFY2(message.contains(says, Qt::CaseInsensitive), qPrintable(message));
    // One or two short sentences, never the password.
    QVERIFY2(message.size() < 300 && !message.contains(u'\n'), qPrintable(message));
    QVERIFY(given.isEmpty() || !message.contains(given));
}

QTEST_GUILESS_MAIN(DatabaseSignOnTest)
#include "test_database_signon.moc"
