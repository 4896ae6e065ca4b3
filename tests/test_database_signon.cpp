// Signing on to a PostgreSQL database: a password asked once per database and
// user and kept in memory for the run (never in a setting or a file).
#include "database/Database.h"
#include "platform/SessionPasswords.h"
#include "support/PostgresServer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace pelnar;

class DatabaseSignOnTest : public QObject {
    Q_OBJECT
  private slots:
    void askedOncePerDatabaseAndUser();
    void serverSignOnAsksAndForgetsARefusal();
    void passwordFileSignsOnWithoutAsking();
};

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

// A server that wants a password: the installed passwords are asked when
// libpq's own give none; a refused one is forgotten and asked for again; a
// given one serves the next sign-on without a question.
void DatabaseSignOnTest::serverSignOnAsksAndForgetsARefusal() {
    test::PostgresServer server({QStringLiteral("right horse")});
    QString why;
    QVERIFY2(server.start(&why), qPrintable(why));
    const QString url = server.newDatabase();
    qputenv("PGPASSFILE", "/nonexistent/pgpass");
    QStringList asked;
    QString answer = QStringLiteral("wrong");
    SessionPasswords passwords([&](const QString& at, const QString& user) -> std::optional<Secret> {
        asked << at + u' ' + user;
        return Secret(answer);
    });
    Database::usePasswords(&passwords);
    auto refused = Database::open(url);
    QVERIFY(!refused);
    QVERIFY(!refused.error().message().contains(QStringLiteral("wrong")));
    QCOMPARE(asked, QStringList{url + u' ' + server.user()});
    QVERIFY(!passwords.remembered(url, server.user()));

    answer = QStringLiteral("right horse");
    auto first = Database::open(url);
    QVERIFY2(first, qPrintable(first ? QString() : first.error().message()));
    auto second = Database::open(url);
    QVERIFY(second);
    QCOMPARE(asked.size(), 2);
    Database::usePasswords(nullptr);

    auto none = Database::open(server.newDatabase());
    QVERIFY(!none); // nobody to ask
    qunsetenv("PGPASSFILE");
}

void DatabaseSignOnTest::passwordFileSignsOnWithoutAsking() {
    test::PostgresServer server({QStringLiteral("s3cret")});
    QString why;
    QVERIFY2(server.start(&why), qPrintable(why));
    const QString url = server.newDatabase();
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("pgpass")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("127.0.0.1:%1:*:%2:s3cret\n").arg(server.port()).arg(server.user()).toUtf8());
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    qputenv("PGPASSFILE", file.fileName().toLocal8Bit());
    int asked = 0;
    SessionPasswords passwords([&](const QString&, const QString&) -> std::optional<Secret> {
        ++asked;
        return std::nullopt;
    });
    Database::usePasswords(&passwords);
    auto db = Database::open(url);
    Database::usePasswords(nullptr);
    qunsetenv("PGPASSFILE");
    QVERIFY2(db, qPrintable(db ? QString() : db.error().message()));
    QCOMPARE(asked, 0);
}

QTEST_GUILESS_MAIN(DatabaseSignOnTest)
#include "test_database_signon.moc"
