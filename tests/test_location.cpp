#include "database/location.h"

#include <QTest>

using namespace pelnar;
using location::Engine;

// What the "Database Location" box may hold: a file path, or a PostgreSQL URL
// in libpq's form, never with a password.
class TestLocation : public QObject {
    Q_OBJECT
  private slots:
    void parse_data();
    void parse();
};

void TestLocation::parse_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("postgres");
    QTest::addColumn<QString>("kept"); // the path or the URL; for a refusal, a word of its message

    const QString path = QStringLiteral("/home/ann/.local/share/Pelnar/Pelnar.db");
    QTest::newRow("absolute path") << path << true << false << path;
    QTest::newRow("relative path") << "lists/Pelnar.db" << true << false << "lists/Pelnar.db";
    QTest::newRow("path kept with its spaces") << " My List.db" << true << false << " My List.db";
    QTest::newRow("empty: no file set") << "" << true << false << "";
    QTest::newRow("file named after the engine") << "postgresql.db" << true << false << "postgresql.db";
    QTest::newRow("scheme without slashes is a file") << "postgres:list" << true << false << "postgres:list";

    const QString url = QStringLiteral("postgresql://ann@db.example.org:5433/pelnar?sslmode=verify-full");
    QTest::newRow("postgresql URL") << url << true << true << url;
    QTest::newRow("postgres URL") << "postgres://ann@127.0.0.1/pelnar" << true << true
                                  << "postgres://ann@127.0.0.1/pelnar";
    QTest::newRow("IPv6 host") << "postgresql://[::1]:5432/pelnar" << true << true
                               << "postgresql://[::1]:5432/pelnar";
    QTest::newRow("only defaults") << "postgresql://" << true << true << "postgresql://";
    QTest::newRow("spaces around") << "  postgresql://ann@host/pelnar \n"
                                   << true << true << "postgresql://ann@host/pelnar";
    QTest::newRow("scheme in capitals")
        << "PostgreSQL://ann@host/pelnar" << true << true << "postgresql://ann@host/pelnar";
    QTest::newRow("password file named") << "postgresql://ann@host/pelnar?passfile=/home/ann/pgpass" << true
                                         << true << "postgresql://ann@host/pelnar?passfile=/home/ann/pgpass";

    QTest::newRow("password in the authority")
        << "postgresql://ann:secret@host/pelnar" << false << true << "~/.pgpass";
    QTest::newRow("empty password in the authority")
        << "postgres://ann:@host/pelnar" << false << true << "~/.pgpass";
    QTest::newRow("password parameter")
        << "postgresql://ann@host/pelnar?sslmode=require&password=secret" << false << true << "~/.pgpass";
    QTest::newRow("percent-encoded password parameter")
        << "postgresql://ann@host/pelnar?p%61ssword=secret" << false << true << "~/.pgpass";
    QTest::newRow("key password parameter")
        << "postgresql://ann@host/pelnar?sslpassword=secret" << false << true << "~/.pgpass";
    QTest::newRow("password beside a fault")
        << "postgresql://ann@host/pelnar?password=secret&bogus=1" << false << true << "cannot be read";
    QTest::newRow("unknown parameter") << "postgresql://host/pelnar?colour=blue" << false << true << "colour";
    QTest::newRow("parameter without value")
        << "postgresql://host/pelnar?sslmode" << false << true << "cannot be read";
    QTest::newRow("unclosed IPv6 host") << "postgresql://[::1/pelnar" << false << true << "cannot be read";
    QTest::newRow("bad percent code") << "postgresql://host/pel%zznar" << false << true << "cannot be read";
}

void TestLocation::parse() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(bool, postgres);
    QFETCH(QString, kept);

    const Result<location::Location> parsed = location::parse(text);
    if (!ok) {
        QVERIFY(!parsed);
        QVERIFY2(parsed.error().message().contains(kept), qPrintable(parsed.error().message()));
        // No word of a refusal repeats the secret.
        QVERIFY(!parsed.error().message().contains(u"secret"));
        QVERIFY(!parsed.error().detail.contains(u"secret"));
        return;
    }
    QVERIFY2(parsed, qPrintable(parsed ? QString() : parsed.error().message()));
    QCOMPARE(parsed->engine, postgres ? Engine::Postgres : Engine::Sqlite);
    QCOMPARE(postgres ? parsed->url : parsed->path, kept);
    QVERIFY(postgres ? parsed->path.isEmpty() : parsed->url.isEmpty());
    QCOMPARE(location::shown(*parsed), kept);
}

QTEST_GUILESS_MAIN(TestLocation)
#include "test_location.moc"
