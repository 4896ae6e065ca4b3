// The Inbox as a stream: an IMAP or POP3 Inbox of 100,000 messages lists and
// reads; the keys of the listed messages and a narrowed set; servers that
// trickle, stall, or announce a message of 20 GB give one clear message that
// names the server while the caller keeps being called (the window paints),
// and the other messages still arrive; Stop in the waiting window ends "Get
// Emails" with the rows stored so far kept.
#include "app/Kestrane.h"
#include "app/PleaseWait.h"
#include "app/commands/RetrievalCommands.h"
#include "app/pages/SystemPage.h"
#include "database/DataView.h"
#include "platform/mail/IncomingSession.h"
#include "platform/mail/MailUrl.h"
#include "platform/mail/Profile.h"
#include "platform/mail/curlinbox.h"
#include "settings/SettingsStore.h"
#include "support/DovecotServer.h"
#include "support/TestApp.h"
#include "support/TestHome.h"
#include "support/uiscripts.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace pelnar;
namespace rt = pelnar::retrievaltexts;

namespace {

// tests/servers/hostile_imap.py as a child process, ended by its id.
class HostileServer {
  public:
    HostileServer(const QString& protocol, const QString& mode, int messages, int bad,
                  const QString& oauth = {}) {
        QStringList args = {QStringLiteral(PELNAR_TEST_SERVERS "/hostile_imap.py"),
                            QStringLiteral("--dir"),
                            dir_.path(),
                            QStringLiteral("--protocol"),
                            protocol,
                            QStringLiteral("--mode"),
                            mode,
                            QStringLiteral("--messages"),
                            QString::number(messages),
                            QStringLiteral("--bad"),
                            QString::number(bad)};
        if (!oauth.isEmpty())
            args << QStringLiteral("--oauth") << oauth;
        process_.start(QStringLiteral("/usr/bin/python3"), args);
        if (process_.waitForStarted(10000) && process_.waitForReadyRead(30000)) {
            const QByteArray line = process_.readLine().trimmed();
            if (line.startsWith("ready "))
                port_ = line.mid(6).toInt();
        }
        url_ = QStringLiteral("%1s://127.0.0.1:%2").arg(protocol).arg(port_);
    }
    ~HostileServer() {
        process_.kill();
        process_.waitForFinished(10000);
    }
    int port() const { return port_; }
    QString url() const { return url_; }
    QString certificate() const { return dir_.path() + QStringLiteral("/cert.pem"); }

  private:
    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
    QString url_;
};

// Small numbered messages, quick to write and to list.
QList<test::TestMessage> numbered(int count) {
    QList<test::TestMessage> out;
    out.reserve(count);
    const QDateTime when(QDate(2024, 7, 17), QTime(2, 44, 25), Qt::UTC);
    for (int i = 0; i < count; ++i)
        out.append(test::TestMessage{
            QString(),
            QStringLiteral("From: Sender %1 <s%1@example.org>\r\nSubject: message %1\r\n\r\n"
                           "body %1\r\n")
                .arg(i)
                .toLatin1(),
            when});
    return out;
}

// The window's account reads from the scripted server.
bool useHostileServer(test::TestApp& app, const HostileServer& server) {
    mail::Profile p;
    p.name = QStringLiteral("Server");
    p.incoming = server.url();
    p.user = QStringLiteral("test");
    p.passwordCommand = QStringLiteral("echo secret");
    p.caFile = server.certificate();
    return mail::Profiles(app.home.configFolder()).save(p) && app.settings.write(keys::Profile, p.name) &&
           app.settings.write(keys::WarningMessages, QStringLiteral("1"));
}

mail::ServerAccess access(const QString& url, const QString& caFile) {
    mail::ServerAccess a;
    a.url = mail::parseMailUrl(url);
    a.user = QStringLiteral("test");
    a.password = Secret(QStringLiteral("secret"));
    a.caFile = caFile;
    a.timeoutSeconds = 10;
    return a;
}

std::unique_ptr<mail::IncomingSession> open(const mail::ServerAccess& a, mail::KeepGoing keepGoing = {}) {
    return a.url.scheme == mail::MailUrl::Scheme::Imap || a.url.scheme == mail::MailUrl::Scheme::Imaps
               ? mail::openImap(a, std::move(keepGoing))
               : mail::openPop3(a, std::move(keepGoing));
}

} // namespace

class InboxStreamTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void largeInbox_data();
    void largeInbox();
    void keysAndKeep_data();
    void keysAndKeep();
    void bearerTokenSignsOn_data();
    void bearerTokenSignsOn();
    void hostileServer_data();
    void hostileServer();
    void stopKeepsTheRowsStored();
    void manualRunLeavesOutAMessageOverTheLimit();
    void cleanupTestCase();

  private:
    std::unique_ptr<test::DovecotServer> dovecot_;
};

void InboxStreamTest::initTestCase() {
    dovecot_ = std::make_unique<test::DovecotServer>();
    QVERIFY2(dovecot_->start(), qPrintable(dovecot_->error()));
}

void InboxStreamTest::cleanupTestCase() {
    dovecot_.reset();
}

void InboxStreamTest::largeInbox_data() {
    QTest::addColumn<QString>("scheme");
    QTest::newRow("IMAP") << QStringLiteral("imap");
    QTest::newRow("POP3") << QStringLiteral("pop3s");
}

// One listing reply of 100,000 UIDs is larger than libcurl accepts; the
// listing here is read line by line, and every message of it can be read.
void InboxStreamTest::largeInbox() {
    QFETCH(QString, scheme);
    constexpr int kMessages = 100000;
    // A server of its own, in memory where the system has it: creating and
    // removing 100,000 files on a busy disk takes minutes.
    static std::unique_ptr<test::DovecotServer> large;
    if (!large) {
        const QByteArray tmp = qgetenv("TMPDIR");
        if (QFileInfo(QStringLiteral("/dev/shm")).isWritable())
            qputenv("TMPDIR", "/dev/shm");
        large = std::make_unique<test::DovecotServer>();
        if (tmp.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", tmp);
        QVERIFY2(large->start(), qPrintable(large->error()));
        QList<QByteArray> raws;
        for (const test::TestMessage& m : numbered(kMessages))
            raws.append(m.raw);
        QVERIFY(large->fillMany(raws));
    }
    auto inbox = open(access(large->url(scheme), large->caFile()));
    const Status listed = inbox->list();
    QVERIFY2(listed, qPrintable(listed ? QString() : listed.error().message()));
    QCOMPARE(inbox->count(), qint64(kMessages));
    for (qint64 i : {qint64(0), qint64(1), qint64(kMessages / 2), qint64(kMessages - 1)}) {
        Result<mail::MessageFields> m = inbox->message(i);
        QVERIFY2(m, qPrintable(m ? QString() : m.error().message()));
        QCOMPARE(m->subject, QStringLiteral("message %1").arg(i));
    }
    inbox->close();
    if (QTest::currentDataTag() == QLatin1String("POP3"))
        large.reset(); // the last row
}

void InboxStreamTest::keysAndKeep_data() {
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("keyForm");
    QTest::newRow("IMAP") << QStringLiteral("imap") << QStringLiteral("^\\d+:\\d+$");
    // The test Dovecot's UIDL format: %08Xu%08Xv.
    QTest::newRow("POP3") << QStringLiteral("pop3") << QStringLiteral("^[0-9a-fA-F]{16}$");
}

// Keys are known after the listing, unique and the same on every listing; a
// kept set renumbers the messages and their keys.
void InboxStreamTest::keysAndKeep() {
    QFETCH(QString, scheme);
    QFETCH(QString, keyForm);
    QVERIFY(dovecot_->fill(numbered(6)));
    auto first = open(access(dovecot_->url(scheme), dovecot_->caFile()));
    QVERIFY(first->list());
    QStringList keys;
    for (qint64 i = 0; i < first->count(); ++i) {
        QVERIFY2(QRegularExpression(keyForm).match(first->key(i)).hasMatch(), qPrintable(first->key(i)));
        keys.append(first->key(i));
    }
    QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), 6);
    first->close();

    auto again = open(access(dovecot_->url(scheme), dovecot_->caFile()));
    QVERIFY(again->list());
    for (qint64 i = 0; i < again->count(); ++i)
        QCOMPARE(again->key(i), keys[i]);
    again->keep({1, 4, 5});
    QCOMPARE(again->count(), qint64(3));
    const QList<int> kept = {1, 4, 5};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(again->key(i), keys[kept[i]]);
        Result<mail::MessageFields> m = again->message(i);
        QVERIFY(m);
        QCOMPARE(m->subject, QStringLiteral("message %1").arg(kept[i]));
    }
}

void InboxStreamTest::bearerTokenSignsOn_data() {
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("the server's token") << QByteArray("tok-8812") << true;
    QTest::newRow("another token") << QByteArray("tok-0000") << false;
}

// libcurl's sign-on (here SASL XOAUTH2) comes before the stream takes over the
// connection, so a bearer token signs on as it does for any libcurl transfer.
void InboxStreamTest::bearerTokenSignsOn() {
    QFETCH(QByteArray, token);
    QFETCH(bool, accepted);
    HostileServer server(QStringLiteral("imap"), QStringLiteral("plain"), 2, 0, QStringLiteral("tok-8812"));
    QVERIFY(server.port() > 0);
    mail::ServerAccess a = access(server.url(), server.certificate());
    a.password.clear();
    a.method = mail::SignOnMethod::XOAuth2;
    a.token = Secret(token);
    auto inbox = open(a);
    const Status listed = inbox->list();
    QCOMPARE(bool(listed), accepted);
    if (!accepted) {
        QVERIFY2(listed.error().message().contains(a.url.serverBase()), qPrintable(listed.error().message()));
        return;
    }
    QCOMPARE(inbox->count(), qint64(2));
    Result<mail::MessageFields> m = inbox->message(1);
    QVERIFY(m);
    QCOMPARE(m->subject, QStringLiteral("message 2"));
}

void InboxStreamTest::hostileServer_data() {
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("expected"); // the failure of message 2 of 3
    QTest::addColumn<bool>("othersRead");  // messages 1 and 3 still arrive
    QTest::addColumn<bool>("waits");       // the bad message takes its time (a refusal comes at once)
    for (const char* protocol : {"imap", "pop3"}) {
        QTest::addRow("%s 2 bytes a second", protocol)
            << protocol << "trickle" << QStringLiteral("took more than 2 seconds to send one message") << true
            << true;
        QTest::addRow("%s 20 GB announced in the reply", protocol)
            << protocol << "huge" << QStringLiteral("announced a message of ") << true << false;
        QTest::addRow("%s 20 GB announced in the listing", protocol)
            << protocol << "listed"
            << QStringLiteral("announced a message of 20.0 GB, over the limit of 1.0 MB") << true << false;
        QTest::addRow("%s silent from message 2 on", protocol)
            << protocol << "stall" << QStringLiteral("did not answer within 2 seconds") << false << true;
    }
}

// A bad message costs the run at most the limits: the caller keeps being
// called while it waits, the message fails with a message that names the
// server, memory stays small, and the messages after it still come.
void InboxStreamTest::hostileServer() {
    QFETCH(QString, protocol);
    QFETCH(QString, mode);
    QFETCH(QString, expected);
    QFETCH(bool, othersRead);
    QFETCH(bool, waits);
    HostileServer server(protocol, mode, 3, 2);
    QVERIFY(server.port() > 0);
    mail::ServerAccess a = access(server.url(), server.certificate());
    a.timeoutSeconds = 2;
    a.maxMessageSeconds = 2;
    a.maxMessageBytes = 1024 * 1024;
    int calls = 0;
    auto inbox = open(a, [&calls] {
        ++calls;
        return true;
    });
    const Status listed = inbox->list();
    QVERIFY2(listed, qPrintable(listed ? QString() : listed.error().message()));
    QCOMPARE(inbox->count(), qint64(3));
    Result<mail::MessageFields> m1 = inbox->message(0);
    QVERIFY2(m1, qPrintable(m1 ? QString() : m1.error().message()));
    QCOMPARE(m1->subject, QStringLiteral("message 1"));
    calls = 0;
    Result<mail::MessageFields> m2 = inbox->message(1);
    QVERIFY(!m2);
    const QString message = m2.error().message();
    QVERIFY2(message.contains(expected), qPrintable(message));
    QVERIFY2(message.contains(a.url.serverBase()), qPrintable(message));
    if (waits)
        QVERIFY2(calls > 5, qPrintable(QString::number(calls))); // called while it waited
    Result<mail::MessageFields> m3 = inbox->message(2);
    QCOMPARE(bool(m3), othersRead);
    if (othersRead)
        QCOMPARE(m3->subject, QStringLiteral("message 3"));
    QElapsedTimer closing;
    closing.start();
    inbox->close();
    QVERIFY2(closing.elapsed() < 5000, qPrintable(QString::number(closing.elapsed())));
}

// Stop in the waiting window while the server has gone silent: the run ends at
// once with one message, and the rows stored before stay in the table and the grid.
void InboxStreamTest::stopKeepsTheRowsStored() {
    HostileServer server(QStringLiteral("imap"), QStringLiteral("stall"), 40, 31);
    QVERIFY(server.port() > 0);
    test::TestApp app;
    QVERIFY(useHostileServer(app, server));
    app.mail.setTimeoutSeconds(600); // only Stop ends this run
    Kestrane& w = app.window();
    test::expectFilterQuestions(app.ui, Answer::Cancel, Answer::Ok);
    app.ui.expect(rt::askProfile(QStringLiteral("Server")), Buttons::OkCancel, Icon::Question, Answer::Ok);
    app.ui.expect(
        QStringLiteral("The retrieval from %1 was stopped.\n\nThe 30 messages stored before it stay in the "
                       "table; the filters were not run.")
            .arg(server.url()),
        Buttons::Ok, Icon::Exclamation, Answer::Ok);
    // Pressed as a user would, a while after the waiting window showed.
    QTimer presser;
    QElapsedTimer shown;
    bool pressed = false;
    connect(&presser, &QTimer::timeout, &presser, [&] {
        if (!w.pleaseWait()->isVisible() || !w.pleaseWait()->Stop->isVisible() || pressed)
            return;
        if (!shown.isValid())
            shown.start();
        else if (shown.elapsed() > 1500) {
            pressed = true;
            w.pleaseWait()->Stop->click();
        }
    });
    presser.start(50);
    QElapsedTimer run;
    run.start();
    w.systemPage()->Command2->click();
    presser.stop();
    QVERIFY(pressed);
    VERIFY_UI_DONE(app.ui);
    QVERIFY2(run.elapsed() < 30000, qPrintable(QString::number(run.elapsed())));
    QCOMPARE(w.Data1()->recordCount(), qint64(30));
    QVERIFY(!w.pleaseWait()->isVisible());
    QCOMPARE(app.settings.read(keys::GetSubject), QStringLiteral("yes")); // no filter ran
    QCOMPARE(app.mail.sessionId(), qint64(0));
}

// A message over the size limit is left out of a run started by hand, told,
// and the messages after it are stored: otherwise it would end every later run
// at the same message, since it is never recorded as fetched.
void InboxStreamTest::manualRunLeavesOutAMessageOverTheLimit() {
    HostileServer server(QStringLiteral("imap"), QStringLiteral("listed"), 3, 2);
    QVERIFY(server.port() > 0);
    test::TestApp app;
    QVERIFY(useHostileServer(app, server));
    Kestrane& w = app.window();
    test::expectFilterQuestions(app.ui);
    app.ui.expect(rt::askProfile(QStringLiteral("Server")), Buttons::OkCancel, Icon::Question, Answer::Ok);
    app.ui.expectStartingWith(
        QStringLiteral("1 of the 3 messages in %1 could not be read and were left out").arg(server.url()),
        Buttons::Ok, Icon::Exclamation, Answer::Ok);
    w.systemPage()->Command2->click();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(w.Data1()->recordCount(), qint64(2));
}

QTEST_MAIN(InboxStreamTest)
#include "test_inbox_stream.moc"
