// Signing on to a PostgreSQL database: a password asked once per database and
// user and kept in memory for the run (never in a setting or a file).
#include "platform/SessionPasswords.h"

#include <QTest>

using namespace pelnar;

class DatabaseSignOnTest : public QObject {
    Q_OBJECT
  private slots:
    void askedOncePerDatabaseAndUser();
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

QTEST_GUILESS_MAIN(DatabaseSignOnTest)
#include "test_database_signon.moc"
