// "Get Emails" and the scheduled run against the test Dovecot: over IMAP and
// IMAPS, and every way the server side can fail.
#include "app/Kestrane.h"
#include "app/PleaseWait.h"
#include "app/ResultLine.h"
#include "app/commands/RetrievalCommands.h"
#include "app/commands/ScheduleCommands.h"
#include "app/pages/PropertiesPage.h"
#include "app/pages/SchedulePage.h"
#include "app/pages/SystemPage.h"
#include "database/DataView.h"
#include "platform/datetimetext.h"
#include "platform/mail/Profile.h"
#include "support/DovecotServer.h"
#include "support/TestApp.h"
#include "support/tablerows.h"
#include "support/uiscripts.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace pelnar;
namespace rt = pelnar::retrievaltexts;

namespace {

// A relay on 127.0.0.1 to the server's port that cuts every connection, and
// refuses new ones, once the server has sent `limit` bytes: a connection lost
// in the middle of the fetch.
class CuttingProxy {
  public:
    CuttingProxy(int upstream, qint64 limit) : upstream_(upstream), limit_(limit) {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_, 16);
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { loop(); });
    }
    ~CuttingProxy() {
        stop_ = true;
        thread_.join();
        closeAll();
    }
    int port() const { return port_; }

  private:
    struct Pair {
        int client, server;
    };
    static int connectTo(int port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(quint16(port));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    void closeAll() {
        for (const Pair& p : pairs_) {
            ::close(p.client);
            ::close(p.server);
        }
        pairs_.clear();
        if (listen_ >= 0)
            ::close(listen_);
        listen_ = -1;
    }
    void loop() {
        char buffer[65536];
        while (!stop_) {
            std::vector<pollfd> fds;
            if (listen_ >= 0)
                fds.push_back({listen_, POLLIN, 0});
            for (const Pair& p : pairs_) {
                fds.push_back({p.client, POLLIN, 0});
                fds.push_back({p.server, POLLIN, 0});
            }
            if (::poll(fds.data(), nfds_t(fds.size()), 50) <= 0)
                continue;
            const bool incoming = listen_ >= 0 && (fds[0].revents & POLLIN);
            size_t k = listen_ >= 0 ? 1 : 0;
            std::vector<Pair> alive;
            for (const Pair& p : pairs_) {
                bool open = true;
                for (int dir = 0; dir < 2 && open; ++dir) {
                    const pollfd& f = fds[k + size_t(dir)];
                    if (!(f.revents & (POLLIN | POLLHUP | POLLERR)))
                        continue;
                    const ssize_t n = ::read(f.fd, buffer, sizeof buffer);
                    if (n <= 0) {
                        open = false;
                        break;
                    }
                    // No SIGPIPE when the other side has gone.
                    ::send(dir == 0 ? p.server : p.client, buffer, size_t(n), MSG_NOSIGNAL);
                    if (dir == 1)
                        sent_ += n;
                }
                k += 2;
                if (open) {
                    alive.push_back(p);
                } else {
                    ::close(p.client);
                    ::close(p.server);
                }
            }
            pairs_ = alive;
            if (incoming) {
                const int c = ::accept(listen_, nullptr, nullptr);
                const int up = connectTo(upstream_);
                if (c >= 0 && up >= 0)
                    pairs_.push_back({c, up});
            }
            if (sent_ >= limit_)
                closeAll();
        }
    }

    int upstream_;
    qint64 limit_;
    int listen_ = -1;
    int port_ = 0;
    qint64 sent_ = 0;
    std::vector<Pair> pairs_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Messages of about `size` bytes each, from sender<i>@example.org.
QList<test::TestMessage> bulkMessages(int count, int size) {
    QList<test::TestMessage> out;
    const QDateTime first(QDate(2026, 12, 1), QTime(8, 0));
    for (int i = 0; i < count; ++i) {
        QByteArray raw = "From: Sender " + QByteArray::number(i) + " <sender" + QByteArray::number(i) +
                         "@example.org>\r\nTo: list@example.org\r\nSubject: Bulk " + QByteArray::number(i) +
                         "\r\nDate: Tue, 01 Dec 2026 08:00:00 +0000\r\nMIME-Version: 1.0\r\n"
                         "Content-Type: text/plain; charset=us-ascii\r\n\r\n";
        while (raw.size() < size)
            raw += "Line of the body of a bulk message, long enough to fill it.\r\n";
        out.append(test::TestMessage{QStringLiteral("bulk%1.eml").arg(i), raw, first.addSecs(i)});
    }
    return out;
}

// Adds messages to a Maildir under names of their own (as a delivery does),
// leaving the files there as they are.
bool deliver(const QString& maildir, const QList<test::TestMessage>& messages, int from) {
    for (int i = from; i < messages.size(); ++i) {
        QFile f(maildir + QStringLiteral("/new/%1.M%2P2.pelnar-later").arg(1766000000 + i).arg(i));
        if (!f.open(QIODevice::WriteOnly) || f.write(messages[i].raw) != messages[i].raw.size())
            return false;
        f.close();
        if (!f.open(QIODevice::ReadWrite) ||
            !f.setFileTime(messages[i].received, QFileDevice::FileModificationTime))
            return false;
    }
    return true;
}

qint64 rowCount(const QString& database, const QString& table) {
    DataView view;
    view.setDatabaseName(database);
    view.setRecordSource(Query::wholeTable(table));
    return view.refresh() ? view.recordCount() : -1;
}

} // namespace

class RetrievalServerTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void getEmailsOverImap_data();
    void getEmailsOverImap();
    void connectionLostDuringTheFetch();
    void scheduledRunStoresEveryMessageAndRunsEveryFilter();
    void eachRetrievalStoresOnlyNewMail_data();
    void eachRetrievalStoresOnlyNewMail();
    // Last: Dovecot slows down every later login from 127.0.0.1 after a refused one.
    void serverFailures_data();
    void serverFailures();

  private:
    // A profile "Server" for the test Dovecot; the setting "Profile" names it.
    void useProfile(test::TestApp& app, const QString& incoming, const QString& user, const QString& password,
                    bool trustCa = true);
    // Runs "Get Emails" answering Cancel, Cancel and OK to the profile question;
    // expects a failure message starting so when `failure` is not empty.
    void getEmails(test::TestApp& app, const QString& failure = {});
    std::unique_ptr<test::DovecotServer> dovecot_;
    QList<test::TestMessage> messages_;
};

void RetrievalServerTest::initTestCase() {
    dovecot_ = std::make_unique<test::DovecotServer>();
    QVERIFY2(dovecot_->start(), qPrintable(dovecot_->error()));
    messages_ = test::testMessages();
    QVERIFY(dovecot_->fill(messages_));
}

void RetrievalServerTest::init() {
    QVERIFY(dovecot_->fill(messages_));
}

void RetrievalServerTest::cleanupTestCase() {
    dovecot_.reset();
}

void RetrievalServerTest::useProfile(test::TestApp& app, const QString& incoming, const QString& user,
                                     const QString& password, bool trustCa) {
    mail::Profile p;
    p.name = QStringLiteral("Server");
    p.incoming = incoming;
    p.user = user;
    p.passwordCommand = QStringLiteral("echo ") + password;
    if (trustCa)
        p.caFile = dovecot_->caFile();
    QVERIFY(mail::Profiles(app.home.configFolder()).save(p));
    QVERIFY(app.settings.write(keys::Profile, p.name));
    QVERIFY(app.settings.write(keys::WarningMessages, QStringLiteral("1")));
}

void RetrievalServerTest::getEmails(test::TestApp& app, const QString& failure) {
    Kestrane& w = app.window();
    test::expectFilterQuestions(app.ui);
    app.ui.expect(rt::askProfile(QStringLiteral("Server")), Buttons::OkCancel, Icon::Question, Answer::Ok);
    if (!failure.isEmpty())
        app.ui.expectStartingWith(failure, Buttons::Ok, Icon::Exclamation, Answer::Ok);
    w.systemPage()->Command2->click();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(w.systemPage()->ProgressBar1->value(), 0);
    QVERIFY(!app.ui.waitCursor());
    QVERIFY(!w.pleaseWait()->isVisible());
    QCOMPARE(app.mail.sessionId(), qint64(0)); // signed off
}

void RetrievalServerTest::getEmailsOverImap_data() {
    QTest::addColumn<QString>("scheme");
    QTest::newRow("IMAP with STARTTLS") << QStringLiteral("imap");
    QTest::newRow("IMAPS") << QStringLiteral("imaps");
}

void RetrievalServerTest::getEmailsOverImap() {
    QFETCH(QString, scheme);
    test::TestApp app;
    useProfile(app, dovecot_->url(scheme), dovecot_->user(), dovecot_->password());
    getEmails(app);
    QCOMPARE(rowCount(app.home.databasePath(), schema::System), qint64(messages_.size()));
    QCOMPARE(app.window().Data1()->recordCount(), qint64(messages_.size()));
}

void RetrievalServerTest::eachRetrievalStoresOnlyNewMail_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("wholeInbox");
    for (const char* source : {"imap", "imaps", "pop3", "pop3s", "maildir", "mbox"})
        QTest::addRow("%s", source) << QString::fromLatin1(source) << false;
    QTest::newRow("imap, reading the whole Inbox") << QStringLiteral("imap") << true;
    QTest::newRow("maildir, reading the whole Inbox") << QStringLiteral("maildir") << true;
}

// The first retrieval stores the Inbox; the next ones only the mail that came
// since, each message once; the account option reads all of it every time.
void RetrievalServerTest::eachRetrievalStoresOnlyNewMail() {
    QFETCH(QString, source);
    QFETCH(bool, wholeInbox);
    test::TestApp app;
    const int first = 6;
    const QList<test::TestMessage> before = messages_.mid(0, first);
    QString incoming;
    std::function<bool()> more; // the mail that arrives after the first run
    if (source == u"maildir") {
        const QString folder = app.home.file(QStringLiteral("Maildir"));
        QVERIFY(test::writeMaildir(folder, before));
        incoming = QStringLiteral("maildir:") + folder;
        more = [&, folder] { return deliver(folder, messages_, first); };
    } else if (source == u"mbox") {
        const QString file = app.home.file(QStringLiteral("inbox.mbox"));
        QVERIFY(test::writeMbox(file, before));
        incoming = QStringLiteral("mbox:") + file;
        more = [&, file] { return test::writeMbox(file, messages_); };
    } else {
        QVERIFY(dovecot_->fill(before));
        incoming = dovecot_->url(source);
        more = [&] { return deliver(dovecot_->maildir(), messages_, first) && dovecot_->fixOwnership(); };
    }
    useProfile(app, incoming, dovecot_->user(), dovecot_->password());
    if (wholeInbox) {
        mail::Profiles profiles(app.home.configFolder());
        mail::Profile p = *profiles.find(QStringLiteral("Server"));
        p.readWholeInbox = true;
        QVERIFY(profiles.save(p));
    }
    const QString db = app.home.databasePath();
    const qint64 n = messages_.size();
    const QString subjects = QStringLiteral("SELECT count(DISTINCT subject) FROM system");

    getEmails(app);
    QCOMPARE(rowCount(db, schema::System), qint64(first));
    QVERIFY(app.window().resultLine()->text().startsWith(QStringLiteral("%1 new messages;").arg(first)));

    QVERIFY(more());
    getEmails(app);
    QCOMPARE(rowCount(db, schema::System), wholeInbox ? first + n : n);
    QCOMPARE(test::selectColumn(db, subjects), QStringList{QString::number(n)});
    QVERIFY(app.window().resultLine()->text().startsWith(
        QStringLiteral("%1 new messages;").arg(wholeInbox ? n : n - first)));

    // Nothing new: nothing stored.
    getEmails(app);
    QCOMPARE(rowCount(db, schema::System), wholeInbox ? first + 2 * n : n);
    if (!wholeInbox)
        QVERIFY(app.window().resultLine()->text().startsWith(QStringLiteral("0 new messages;")));
    // Master holds every sender once whatever the runs stored.
    QCOMPARE(
        test::selectColumn(db, QStringLiteral("SELECT count(*) - count(DISTINCT lower(email)) FROM master")),
        QStringList{QStringLiteral("0")});
    QCOMPARE(test::selectColumn(db, QStringLiteral("SELECT count(*) FROM fetched")),
             QStringList{QString::number(n)});
}

void RetrievalServerTest::serverFailures_data() {
    QTest::addColumn<QString>("incoming"); // <imap>, <imaps>, <closed>, <silent> stand for the URLs
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("trustCa");
    QTest::addColumn<QString>("has");     // a pattern the message must match
    QTest::addColumn<int>("timeout");     // seconds; the server delays a refused login by 2
    QTest::addColumn<QString>("opening"); // how the message begins; <url> is the incoming address

    const QString user = QStringLiteral("test"), good = QStringLiteral("secret");
    // A refused sign-on reads as one, naming the server, the user and the account.
    const QString refused = QStringLiteral("The mail server <url> refused the login of user ");
    const QString unread = QStringLiteral("The Inbox of <url> could not be read: ");
    QTest::newRow("wrong password") << "<imap>" << user << "not-the-password-42" << true
                                    << "refused the login of user \"test\" of the account \"Server\"" << 30
                                    << refused;
    QTest::newRow("unknown user refused")
        << "<imaps>"
        << "nobody" << good << true << "\"nobody\" of the account \"Server\"" << 30 << refused;
    QTest::newRow("unreachable server")
        << "<closed>" << user << good << true << "could not be reached" << 30 << unread;
    QTest::newRow("untrusted certificate")
        << "<imaps>" << user << good << false << "certificate" << 30 << unread;
    QTest::newRow("server that never answers")
        << "<silent>" << user << good << true << "did not answer within" << 2 << unread;
}

void RetrievalServerTest::serverFailures() {
    QFETCH(QString, incoming);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, trustCa);
    QFETCH(QString, has);
    QFETCH(int, timeout);
    QFETCH(QString, opening);

    test::SilentServer silent;
    const QString closed = QStringLiteral("imap://127.0.0.1:%1").arg(test::freePort());
    incoming.replace(QStringLiteral("<imaps>"), dovecot_->url(QStringLiteral("imaps")))
        .replace(QStringLiteral("<imap>"), dovecot_->url(QStringLiteral("imap")))
        .replace(QStringLiteral("<closed>"), closed)
        .replace(QStringLiteral("<silent>"), QStringLiteral("imap://127.0.0.1:%1").arg(silent.port()));
    test::TestApp app;
    app.mail.setTimeoutSeconds(timeout);
    useProfile(app, incoming, user, password, trustCa);
    QVERIFY(app.settings.write(keys::GetIsp, QStringLiteral("yes")));
    getEmails(app, opening.replace(QStringLiteral("<url>"), incoming));
    const QString shown = app.ui.shown().last();
    QVERIFY2(shown.contains(QRegularExpression(has)), qPrintable(shown));
    QVERIFY2(!shown.contains(password) || password == QStringLiteral("secret"), qPrintable(shown));
    QCOMPARE(rowCount(app.home.databasePath(), schema::System), qint64(0));
    QCOMPARE(app.settings.read(keys::GetIsp), QStringLiteral("yes")); // no filter ran
}

void RetrievalServerTest::connectionLostDuringTheFetch() {
    const auto bulk = bulkMessages(60, 20000);
    QVERIFY(dovecot_->fill(bulk));
    test::TestApp app;
    app.mail.setTimeoutSeconds(30);
    CuttingProxy proxy(dovecot_->imapPort(), 400000); // about 20 of the 60 messages
    const QString url = QStringLiteral("imap://127.0.0.1:%1").arg(proxy.port());
    useProfile(app, url, dovecot_->user(), dovecot_->password());
    QVERIFY(app.settings.write(keys::GetSubject, QStringLiteral("yes")));
    getEmails(app, QStringLiteral("Message "));
    const QString shown = app.ui.shown().last();
    const auto m =
        QRegularExpression(QStringLiteral("^Message (\\d+) of 60 could not be read from %1: .*\n\nThe (\\d+) "
                                          "messages stored before it stay in the table; the filters were "
                                          "not run\\.$")
                               .arg(QRegularExpression::escape(url)))
            .match(shown);
    QVERIFY2(m.hasMatch(), qPrintable(shown));
    const qint64 stored = m.captured(2).toLongLong();
    QCOMPARE(stored, m.captured(1).toLongLong() - 1);
    QVERIFY(stored < 60);
    // Every row stored before the failure stays, and the grid shows them.
    QCOMPARE(rowCount(app.home.databasePath(), schema::System), stored);
    QCOMPARE(app.window().Data1()->recordCount(), stored);
    QCOMPARE(app.settings.read(keys::GetSubject), QStringLiteral("yes"));
}

void RetrievalServerTest::scheduledRunStoresEveryMessageAndRunsEveryFilter() {
    test::TestApp app;
    useProfile(app, dovecot_->url(QStringLiteral("imaps")), dovecot_->user(), dovecot_->password());
    QVERIFY(app.settings.write(keys::GetIsp, QStringLiteral("yes"))); // left by an interrupted "Get Emails"
    Kestrane& w = app.window();
    SchedulePage* p = w.schedule();
    p->Check8->click();
    p->Text19->setText(QStringLiteral("1"));
    p->Command15->click();
    const QString log = app.settings.read(keys::LogFile);
    // The second run finds an empty Inbox.
    for (int run = 1; run <= 2; ++run) {
        if (run == 2)
            QVERIFY(dovecot_->fill({}));
        app.clock.advanceSecs(60);
        w.scheduler()->Timer1_Timer();
        QCOMPARE(p->List2->count(), run);
        // A clean run leaves only its start time in the run list.
        QCOMPARE(p->List2->item(run - 1)->text(), platform::formatDateTime(app.clock.now()));
        QCOMPARE(rowCount(app.home.databasePath(), schema::System), qint64(messages_.size()));
        QCOMPARE(w.Data1()->recordCount(), qint64(messages_.size()));
        QVERIFY(rowCount(app.home.databasePath(), schema::Master) > 0);
        // Four blocks per run: three returned-mail passes and the subject pass, each
        // with only its date line as no heading is stored.
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        int blocks = 0;
        for (const QString& line : QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n")))
            blocks += platform::parseDateTime(line) ? 1 : 0;
        QCOMPARE(blocks, 4 * run);
        QVERIFY(w.Timer1()->isActive());
        QCOMPARE(w.systemPage()->ProgressBar1->value(), 0);
        QVERIFY(!app.ui.waitCursor());
    }
    VERIFY_UI_DONE(app.ui);
    // The switches of "Get Emails" stay as they were.
    QCOMPARE(app.settings.read(keys::GetIsp), QStringLiteral("yes"));
    QCOMPARE(app.settings.read(keys::GetSubject, QStringLiteral("<missing>")), QStringLiteral("<missing>"));
}

QTEST_MAIN(RetrievalServerTest)
#include "test_retrieval_server.moc"
