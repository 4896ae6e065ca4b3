// The fetch fails with a clear message, naming the server and never the
// password, when the server really refuses: a wrong password, a certificate
// nobody vouches for, no STARTTLS where the address asks for TLS, a connection
// that breaks off, a server that never answers.
#include "platform/mail/MailSystem.h"
#include "support/DovecotServer.h"
#include "support/TestHome.h"
#include "support/mailboxfiles.h"

#include <QTest>

using namespace pelnar;

class MailFailuresTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void refused_data();
    void refused();
    void connectionDroppedDuringFetch();
    void cleanupTestCase();

  private:
    void saveProfile(const QString& incoming, const QString& password, bool trust);

    std::unique_ptr<test::TestHome> home_;
    std::unique_ptr<test::DovecotServer> dovecot_;
    std::unique_ptr<test::DovecotServer> plain_; // offers no STARTTLS
    std::unique_ptr<test::SilentServer> silent_;
};

void MailFailuresTest::initTestCase() {
    home_ = std::make_unique<test::TestHome>();
    dovecot_ = std::make_unique<test::DovecotServer>();
    QVERIFY2(dovecot_->start(), qPrintable(dovecot_->error()));
    QVERIFY(dovecot_->fill(test::testMessages()));
    plain_ = std::make_unique<test::DovecotServer>(test::DovecotServer::Options{false, {}});
    QVERIFY2(plain_->start(), qPrintable(plain_->error()));
    QVERIFY(plain_->fill(test::testMessages()));
    silent_ = std::make_unique<test::SilentServer>();
    QVERIFY(silent_->port() > 0);
}

void MailFailuresTest::cleanupTestCase() {
    dovecot_.reset();
    plain_.reset();
    silent_.reset();
    home_.reset();
}

void MailFailuresTest::saveProfile(const QString& incoming, const QString& password, bool trust) {
    mail::Profile p;
    p.name = QStringLiteral("Test");
    p.incoming = incoming;
    p.user = QStringLiteral("test");
    p.passwordCommand = QStringLiteral("echo ") + password;
    if (trust)
        p.caFile = dovecot_->caFile();
    p.isDefault = true;
    QVERIFY(mail::Profiles(home_->configFolder()).save(p));
}

void MailFailuresTest::refused_data() {
    QTest::addColumn<QString>("incoming");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("trust");
    QTest::addColumn<QString>("expected"); // part of the message the user sees
    QTest::addColumn<int>("timeout");      // Dovecot answers a failed login after 2 seconds
    const QString wrong = QStringLiteral("Wr0ngPassw0rd");
    const QString right = QStringLiteral("secret");
    for (const char* scheme : {"imap", "imaps", "pop3", "pop3s"})
        QTest::addRow("wrong password %s", scheme) << dovecot_->url(QLatin1String(scheme)) << wrong << true
                                                   << QStringLiteral("refused the login") << 10;
    for (const char* scheme : {"imap", "imaps", "pop3", "pop3s"})
        QTest::addRow("untrusted certificate %s", scheme)
            << dovecot_->url(QLatin1String(scheme)) << right << false << QStringLiteral("certificate") << 10;
    for (const char* scheme : {"imap", "pop3"})
        QTest::addRow("no STARTTLS %s", scheme)
            << plain_->url(QLatin1String(scheme)) << right << true << QStringLiteral("does not offer") << 10;
    for (const char* scheme : {"imap", "imaps", "pop3"})
        QTest::addRow("silent server %s", scheme)
            << QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1String(scheme)).arg(silent_->port()) << right
            << true << QStringLiteral("did not answer within 2 seconds") << 2;
}

void MailFailuresTest::refused() {
    QFETCH(QString, incoming);
    QFETCH(QString, password);
    QFETCH(bool, trust);
    QFETCH(QString, expected);
    QFETCH(int, timeout);
    saveProfile(incoming, password, trust);
    mail::MailSystem mail(home_->configFolder(), nullptr);
    mail.setTimeoutSeconds(timeout);
    QVERIFY(mail.signOn());
    mail.setSessionId(mail.sessionId());
    const Status fetched = mail.fetch();
    QVERIFY(!fetched);
    const QString message = fetched.error().message();
    QVERIFY2(message.contains(expected), qPrintable(message));
    QVERIFY2(message.contains(mail.serverName()), qPrintable(message));
    QVERIFY2(!message.contains(password) && !fetched.error().detail.contains(password), qPrintable(message));
    QCOMPARE(mail.count(), 0);
    mail.signOff();
}

// The server goes away in the middle of the Inbox: the messages read before stay
// read, the next one fails with a message, nothing hangs.
void MailFailuresTest::connectionDroppedDuringFetch() {
    test::DovecotServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    // More bytes than the fetch reads ahead (64 MB), in messages large enough to take a while.
    const QList<test::TestMessage> samples = test::testMessages();
    QList<test::TestMessage> many;
    const QByteArray filler = "\n" + QByteArray(76, 'x') + "\n";
    for (int i = 0; i < 400; ++i) {
        test::TestMessage m = samples[0];
        m.raw += filler.repeated(3300);
        many.append(m);
    }
    QVERIFY(server.fill(many));
    mail::Profile p;
    p.name = QStringLiteral("Test");
    p.incoming = server.url(QStringLiteral("imaps"));
    p.user = server.user();
    p.passwordCommand = QStringLiteral("echo ") + server.password();
    p.caFile = server.caFile();
    QVERIFY(mail::Profiles(home_->configFolder()).save(p));
    mail::MailSystem mail(home_->configFolder(), nullptr);
    mail.setTimeoutSeconds(5);
    QVERIFY(mail.signOn());
    QVERIFY(mail.fetch());
    QCOMPARE(mail.count(), 400);
    QVERIFY(mail.select(0));
    QCOMPARE(mail.fields().originatorAddress, QStringLiteral("alice@example.org"));
    server.stop();
    Status failed;
    qint64 i = 1;
    for (; i < mail.count() && failed; ++i)
        failed = mail.select(i);
    QVERIFY2(!failed, "every message arrived although the server had stopped");
    QVERIFY(i < mail.count());
    QVERIFY2(failed.error().message().contains(mail.serverName()), qPrintable(failed.error().message()));
    mail.signOff();
}

QTEST_GUILESS_MAIN(MailFailuresTest)
#include "test_mail_failures.moc"
