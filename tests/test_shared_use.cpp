// One list on one PostgreSQL database, kept by two people at once as the
// README's "A list shared by several people" sets it up: the roles ann and bob
// sign on with their own passwords (each from the ~/.pgpass of an account of
// their own) and work as the list's role. Ann is the window in this process,
// Bob the real program run as further processes. Each sees what the other
// saved at the next Refresh; imports, Add To Master and Get Emails at once
// lose no row and store no address twice, whatever its spelling.
#include "app/Kestrane.h"
#include "app/commands/RetrievalCommands.h"
#include "app/commands/TableCommands.h"
#include "app/pages/MasterPage.h"
#include "commandline/ExitCode.h"
#include "database/DataView.h"
#include "platform/SettingsStorage.h"
#include "platform/mail/Profile.h"
#include "settings/SettingsStore.h"
#include "support/InboxGenerator.h"
#include "support/PostgresServer.h"
#include "support/TestApp.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace pelnar;
using commandline::ExitCode;

namespace {

const QString kAnnPassword = QStringLiteral("ann's secret");
const QString kBobPassword = QStringLiteral("bob's secret");

// An account of its own: a home with settings, mail accounts and ~/.pgpass.
struct Account {
    QTemporaryDir home;
    QString configFolder() const { return home.path() + QStringLiteral("/.config/Torvane"); }
};

bool writePgpass(const QString& home, quint16 port, const QString& role, const QString& password) {
    const QString path = home + QStringLiteral("/.pgpass");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(QStringLiteral("127.0.0.1:%1:*:%2:%3\n").arg(port).arg(role, password).toUtf8());
    f.close();
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

bool writeLines(const QString& path, const QStringList& lines) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write((lines.join(u'\n') + u'\n').toUtf8()) > 0;
}

struct Run {
    int exitCode = -1;
    QString out, err;
};

} // namespace

class SharedUseTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void init();
    void cleanup();
    void eachSeesTheOthersSavedChangesAtRefresh();
    void importsAtOnceStoreEachAddressOnce();
    void addToMasterWhileAnotherImports();
    void getEmailsAtOnceStoresEachMessageOnce();

  private:
    // Bob's program: the real binary on his account, started now.
    std::unique_ptr<QProcess> startBob(const QStringList& arguments);
    static Run finish(QProcess& program);
    Run runBob(const QStringList& arguments) {
        auto program = startBob(arguments);
        return finish(*program);
    }
    QString count(const QString& sql) const { return server_.psql(adminUrl_, sql); }
    // Addresses master holds more than once, in any spelling.
    QString doubles() const {
        return count(QStringLiteral("SELECT count(*) FROM (SELECT lower(email) FROM master GROUP BY 1 "
                                    "HAVING count(*) > 1) d"));
    }

    test::PostgresServer server_{test::PostgresServer::Options{QStringLiteral("admin secret")}};
    QString database_, annUrl_, bobUrl_, adminUrl_;
    std::unique_ptr<test::TestApp> ann_;
    std::unique_ptr<Account> bob_;
    int databases_ = 0;
};

void SharedUseTest::initTestCase() {
    QString why;
    QVERIFY2(server_.start(&why), qPrintable(why));
    // The README's roles.
    server_.psql(server_.newDatabase(QStringLiteral("admin")),
                 QStringLiteral("CREATE ROLE pelnar_list NOLOGIN; "
                                "CREATE ROLE ann LOGIN PASSWORD '%1' IN ROLE pelnar_list; "
                                "CREATE ROLE bob LOGIN PASSWORD '%2' IN ROLE pelnar_list")
                     .arg(QString(kAnnPassword).replace(u'\'', QStringLiteral("''")),
                          QString(kBobPassword).replace(u'\'', QStringLiteral("''"))));
}

// A fresh database for each test, made as the README makes it; Ann's window on
// it, Bob's account pointing at it.
void SharedUseTest::init() {
    database_ = QStringLiteral("shared%1").arg(++databases_);
    const QString admin =
        QStringLiteral("postgresql://%1@127.0.0.1:%2/").arg(server_.user()).arg(server_.port());
    server_.psql(admin + QStringLiteral("admin"),
                 QStringLiteral("CREATE DATABASE %1 OWNER pelnar_list").arg(database_));
    server_.psql(admin + QStringLiteral("admin"),
                 QStringLiteral("ALTER ROLE ann IN DATABASE %1 SET role = 'pelnar_list'; "
                                "ALTER ROLE bob IN DATABASE %1 SET role = 'pelnar_list'")
                     .arg(database_));
    adminUrl_ = admin + database_;
    const QString where = QStringLiteral("@127.0.0.1:%1/%2").arg(server_.port()).arg(database_);
    annUrl_ = QStringLiteral("postgresql://ann") + where;
    bobUrl_ = QStringLiteral("postgresql://bob") + where;

    ann_ = std::make_unique<test::TestApp>();
    QVERIFY(writePgpass(ann_->home.path(), server_.port(), QStringLiteral("ann"), kAnnPassword));
    QVERIFY(ann_->settings.write(keys::Database, annUrl_));
    QVERIFY(ann_->settings.write(keys::WarningMessages, QStringLiteral("1")));

    bob_ = std::make_unique<Account>();
    QVERIFY(QDir().mkpath(bob_->configFolder()));
    QVERIFY(writePgpass(bob_->home.path(), server_.port(), QStringLiteral("bob"), kBobPassword));
    SettingsStorage storage(bob_->configFolder());
    SettingsStore settings(storage);
    QVERIFY(settings.write(keys::Database, bobUrl_));
}

void SharedUseTest::cleanup() {
    ann_.reset();
    bob_.reset();
}

std::unique_ptr<QProcess> SharedUseTest::startBob(const QStringList& arguments) {
    auto program = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), bob_->home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), bob_->home.path() + QStringLiteral("/.config"));
    program->setProcessEnvironment(env);
    program->setWorkingDirectory(bob_->home.path());
    program->start(QStringLiteral(PELNAR_PROGRAM), arguments);
    return program;
}

Run SharedUseTest::finish(QProcess& program) {
    if (!program.waitForFinished(120000)) {
        program.kill();
        program.waitForFinished();
    }
    return Run{program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1,
               QString::fromLocal8Bit(program.readAllStandardOutput()).trimmed(),
               QString::fromLocal8Bit(program.readAllStandardError())};
}

void SharedUseTest::eachSeesTheOthersSavedChangesAtRefresh() {
    Kestrane& w = ann_->window();
    MasterPage* master = w.master();
    QCOMPARE(w.Data2()->recordCount(), 0);

    // Bob imports; Ann's list shows it at her next Refresh.
    const QString file = bob_->home.path() + QStringLiteral("/new.txt");
    QVERIFY(writeLines(file, {QStringLiteral("b1@example.org"), QStringLiteral("b2@example.org")}));
    Run run = runBob({QStringLiteral("import"), file});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(w.Data2()->recordCount(), 0); // not before it
    master->Command20->click();
    QCOMPARE(w.Data2()->recordCount(), 2);

    // Ann adds one by hand; Bob's next run counts it.
    master->Text1->setText(QStringLiteral("ann@example.org"));
    master->cmdADD->click();
    QVERIFY2(ann_->ui.done(), qPrintable(ann_->ui.failure()));
    run = runBob({QStringLiteral("count")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(run.out, QStringLiteral("3"));
    const QString out = bob_->home.path() + QStringLiteral("/out.txt");
    run = runBob({QStringLiteral("export"), out});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QFile exported(out);
    QVERIFY(exported.open(QIODevice::ReadOnly));
    const QByteArray lines = exported.readAll();
    for (const char* address : {"b1@example.org", "b2@example.org", "ann@example.org"})
        QVERIFY2(lines.contains(address), lines.constData());

    // The same address in another spelling is one address for both.
    QVERIFY(writeLines(file, {QStringLiteral("ANN@Example.ORG")}));
    run = runBob({QStringLiteral("import"), file});
    QCOMPARE(count(QStringLiteral("SELECT count(*) FROM master")), QStringLiteral("3"));
}

void SharedUseTest::importsAtOnceStoreEachAddressOnce() {
    // Two files of 3,000 addresses sharing 2,000, the shared ones in other
    // spellings in the second; both imported at once by Ann's and Bob's runs.
    QStringList first, second;
    for (int i = 0; i < 3000; ++i)
        first << QStringLiteral("person%1@example.org").arg(i);
    for (int i = 1000; i < 4000; ++i)
        second << (i < 3000 ? QStringLiteral("Person%1@EXAMPLE.org").arg(i)
                            : QStringLiteral("person%1@example.org").arg(i));
    const QString a = bob_->home.path() + QStringLiteral("/a.txt"),
                  b = bob_->home.path() + QStringLiteral("/b.txt");
    QVERIFY(writeLines(a, first) && writeLines(b, second));
    // Ann's run uses her account: the window's home and settings.
    auto annRun = std::make_unique<QProcess>();
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("HOME"), ann_->home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), ann_->home.path() + QStringLiteral("/.config"));
        annRun->setProcessEnvironment(env);
        annRun->start(QStringLiteral(PELNAR_PROGRAM), {QStringLiteral("import"), a});
    }
    auto bobRun = startBob({QStringLiteral("import"), b});
    const Run annDone = finish(*annRun), bobDone = finish(*bobRun);
    QVERIFY2(annDone.exitCode == 0, qPrintable(annDone.err));
    QVERIFY2(bobDone.exitCode == 0, qPrintable(bobDone.err));
    QCOMPARE(count(QStringLiteral("SELECT count(*) FROM master")), QStringLiteral("4000"));
    QCOMPARE(doubles(), QStringLiteral("0"));
    // The window shows them all at its next Refresh.
    Kestrane& w = ann_->window();
    w.master()->Command20->click();
    QCOMPARE(w.Data2()->recordCount(), 4000);
}

void SharedUseTest::addToMasterWhileAnotherImports() {
    // The system table holds 2,000 senders; Ann copies them into master while
    // Bob imports 2,000 addresses, half of them the same senders in capitals.
    QStringList values, file;
    for (int i = 0; i < 2000; ++i)
        values << QStringLiteral("('sender%1@example.org')").arg(i);
    Kestrane& w = ann_->window(); // its start made the tables
    count(QStringLiteral("INSERT INTO system (email) VALUES ") + values.join(u','));
    for (int i = 1000; i < 3000; ++i)
        file << QStringLiteral("SENDER%1@example.org").arg(i);
    const QString path = bob_->home.path() + QStringLiteral("/senders.txt");
    QVERIFY(writeLines(path, file));
    auto bobRun = startBob({QStringLiteral("import"), path});
    QVERIFY(bobRun->waitForStarted());
    w.master()->Command44->click();
    const Run bobDone = finish(*bobRun);
    QVERIFY2(bobDone.exitCode == 0, qPrintable(bobDone.err));
    QVERIFY2(ann_->ui.done(), qPrintable(ann_->ui.failure()));
    QCOMPARE(count(QStringLiteral("SELECT count(*) FROM master")), QStringLiteral("3000"));
    QCOMPARE(doubles(), QStringLiteral("0"));
}

void SharedUseTest::getEmailsAtOnceStoresEachMessageOnce() {
    // One Inbox that both accounts read (a Maildir both may open).
    QTemporaryDir inbox;
    const QString maildir = inbox.path() + QStringLiteral("/Maildir");
    test::InboxShape shape;
    shape.messages = 600;
    shape.averageBytes = 2048;
    shape.attachmentPercent = 0;
    QVERIFY(test::generateInbox(maildir, shape) > 0);
    mail::Profile p;
    p.name = QStringLiteral("Shared");
    p.isDefault = true;
    p.incoming = QStringLiteral("maildir:") + maildir;
    QVERIFY(mail::Profiles(ann_->home.configFolder()).save(p));
    QVERIFY(mail::Profiles(bob_->configFolder()).save(p));

    auto first = startBob({QStringLiteral("get-emails")});
    auto second = startBob({QStringLiteral("get-emails")});
    const Run a = finish(*first), b = finish(*second);
    // One run retrieves; the other either met it at work (7) or came after it
    // and found nothing new (3).
    const QList<int> codes{a.exitCode, b.exitCode};
    QVERIFY2(codes.contains(0), qPrintable(a.err + b.err));
    QVERIFY2(codes.contains(commandline::code(ExitCode::Busy)) ||
                 codes.contains(commandline::code(ExitCode::NothingToDo)),
             qPrintable(a.err + b.err));
    QCOMPARE(count(QStringLiteral("SELECT count(*) FROM system")), QString::number(shape.messages));
    QCOMPARE(doubles(), QStringLiteral("0"));

    // The window's Get Emails afterwards finds nothing new either.
    Kestrane& w = ann_->window();
    (void)w.retrieval()->retrieve(RetrievalCommands::Road::Scheduled);
    QCOMPARE(count(QStringLiteral("SELECT count(*) FROM system")), QString::number(shape.messages));
}

QTEST_MAIN(SharedUseTest)
#include "test_shared_use.moc"
