// Two people on one PostgreSQL list at once, as the README sets it up: a role
// each (ann, ben) acting as the list's role, a home each with its own settings
// and ~/.pgpass, and real Pelnar processes: the window (the driver that runs its
// commands) and the command line. Each sees the other's saved rows at its next
// Refresh; writing at the same time loses no row and stores no address twice;
// a deletion removes only the row it showed.
#include "platform/SettingsStorage.h"
#include "platform/mail/Profile.h"
#include "settings/SettingsStore.h"
#include "support/PostgresServer.h"
#include "support/files.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace pelnar;

namespace {

constexpr int kWaitMs = 240000;

struct Run {
    int exitCode = -1;
    QString out, err;
};

// A person: a home of their own whose settings name the shared database, with
// the role's password in ~/.pgpass (so that no process has anyone to ask).
class Person {
  public:
    Person(const QString& role, const QString& password, quint16 port, const QString& database) : role(role) {
        url = QStringLiteral("postgresql://%1@127.0.0.1:%2/%3").arg(role).arg(port).arg(database);
        SettingsStorage storage(configFolder());
        SettingsStore settings(storage);
        (void)settings.write(keys::Database, url);
        const QString pgpass = home.filePath(QStringLiteral(".pgpass"));
        test::writeFile(
            pgpass,
            QStringLiteral("127.0.0.1:%1:%2:%3:%4\n").arg(port).arg(database, role, password).toUtf8());
        QFile::setPermissions(pgpass, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    QString role;
    QString url;
    QTemporaryDir home;

    QString configFolder() const { return home.filePath(QStringLiteral(".config/Torvane")); }
    QString file(const QString& name) const { return home.filePath(name); }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& key : env.keys())
            if (key.startsWith(QLatin1String("PG")))
                env.remove(key);
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

    // The command line, started (for runs at once) or run to its end.
    std::unique_ptr<QProcess> start(const QStringList& arguments) const {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(environment());
        p->setWorkingDirectory(home.path());
        p->start(QStringLiteral(PELNAR_PROGRAM), arguments);
        return p;
    }
    Run run(const QStringList& arguments) const { return finish(*start(arguments)); }

    // The window, running one command of the driver.
    std::unique_ptr<QProcess> startWindow(const QStringList& arguments) const {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(environment());
        p->setWorkingDirectory(home.path());
        p->start(QStringLiteral(PELNAR_CRASH_DRIVER), arguments);
        return p;
    }

    static Run finish(QProcess& p) {
        if (!p.waitForFinished(kWaitMs)) {
            p.kill();
            p.waitForFinished();
        }
        return Run{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                   QString::fromLocal8Bit(p.readAllStandardOutput()),
                   QString::fromLocal8Bit(p.readAllStandardError())};
    }
};

// A window that stays open in a process of its own and runs one command at a
// time (the driver's "serve"): what it said for each.
class Window {
  public:
    explicit Window(const Person& person) : process_(person.startWindow({QStringLiteral("serve")})) {
        started = readUntil(QStringLiteral("step: started")).contains(QStringLiteral("step: started"));
    }
    ~Window() {
        if (process_->state() != QProcess::NotRunning) {
            process_->write("quit\n");
            if (!process_->waitForFinished(30000)) {
                process_->kill();
                process_->waitForFinished();
            }
        }
    }
    bool started = false;

    // Sends the command without waiting; then answer() reads what it said.
    void send(const QString& command) {
        process_->write(command.toUtf8() + '\n');
        process_->waitForBytesWritten(5000);
    }
    QStringList answer() { return readUntil(QStringLiteral("done")); }
    QStringList command(const QString& command) {
        send(command);
        return answer();
    }
    // The master view's row count after a Refresh.
    int refresh() {
        for (const QString& line : command(QStringLiteral("refresh")))
            if (line.startsWith(QLatin1String("rows: ")))
                return line.mid(6).toInt();
        return -1;
    }

  private:
    QStringList readUntil(const QString& last) {
        QStringList lines;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < kWaitMs) {
            while (process_->canReadLine()) {
                const QString line = QString::fromUtf8(process_->readLine()).trimmed();
                if (line == last)
                    return lines << line;
                lines << line;
            }
            if (process_->state() == QProcess::NotRunning)
                break;
            process_->waitForReadyRead(1000);
        }
        lines << QStringLiteral("<no answer>") << QString::fromLocal8Bit(process_->readAllStandardError());
        return lines;
    }
    std::unique_ptr<QProcess> process_;
};

QByteArray addressLines(const QStringList& addresses) {
    return addresses.join(u'\n').toUtf8() + '\n';
}

QStringList numbered(const QString& prefix, int n) {
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << QStringLiteral("%1%2@x.test").arg(prefix).arg(i);
    return out;
}

// A Maildir of one message from each sender.
bool writeSenders(const QString& folder, const QStringList& senders, const QString& tag) {
    for (const char* sub : {"new", "cur", "tmp"})
        if (!QDir().mkpath(folder + u'/' + QLatin1String(sub)))
            return false;
    for (int i = 0; i < senders.size(); ++i) {
        const QByteArray message = "From: Sender " + QByteArray::number(i) + " <" + senders[i].toUtf8() +
                                   ">\r\nTo: list@x.test\r\nSubject: note " + QByteArray::number(i) +
                                   "\r\nDate: Mon, 14 Dec 2026 10:00:00 +0000\r\nMessage-ID: <" +
                                   tag.toUtf8() + QByteArray::number(i) + "@x.test>\r\n\r\nHello.\r\n";
        test::writeFile(
            QStringLiteral("%1/new/17660000%2.%3%2.host").arg(folder).arg(i, 5, 10, QChar(u'0')).arg(tag),
            message);
    }
    return true;
}

} // namespace

class SharedUseTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void savedChangesShowAtTheNextRefresh();
    void writersAtOnceKeepEveryAddressOnce();
    void retrievalsAtOnceStoreEveryMessageOnce();
    void aDeletionRemovesOnlyTheRowItShowed();

  private:
    // A new database as the README makes it: owned by the list's role, each
    // person acting as that role in it.
    QString newListDatabase();
    // Rows of master: "count|distinct count".
    QString masterCounts(const QString& database) const;
    QStringList masterAddresses(const QString& database) const;
    QString adminUrl(const QString& database) const {
        return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3")
            .arg(server_.user())
            .arg(server_.port())
            .arg(database);
    }

    test::PostgresServer server_{test::PostgresServer::Options{QStringLiteral("fixture admin")}};
    int databases_ = 0;
};

void SharedUseTest::initTestCase() {
    QString why;
    QVERIFY2(server_.start(&why), qPrintable(why));
    const QString postgres = adminUrl(QStringLiteral("postgres"));
    server_.psql(postgres, QStringLiteral("CREATE ROLE pelnar_list NOLOGIN"));
    server_.psql(postgres,
                 QStringLiteral("CREATE ROLE ann LOGIN PASSWORD 'ann''s word' IN ROLE pelnar_list"));
    server_.psql(postgres,
                 QStringLiteral("CREATE ROLE ben LOGIN PASSWORD 'ben''s word' IN ROLE pelnar_list"));
    QCOMPARE(server_.psql(postgres,
                          QStringLiteral("SELECT count(*) FROM pg_roles WHERE rolname IN ('ann', 'ben')")),
             QStringLiteral("2"));
}

QString SharedUseTest::newListDatabase() {
    const QString name = QStringLiteral("list%1").arg(++databases_);
    const QString postgres = adminUrl(QStringLiteral("postgres"));
    server_.psql(
        postgres,
        QStringLiteral("CREATE DATABASE %1 OWNER pelnar_list ENCODING 'UTF8' TEMPLATE template0").arg(name));
    for (const char* role : {"ann", "ben"})
        server_.psql(postgres, QStringLiteral("ALTER ROLE %1 IN DATABASE %2 SET role = 'pelnar_list'")
                                   .arg(QLatin1String(role), name));
    return name;
}

QString SharedUseTest::masterCounts(const QString& database) const {
    return server_.psql(adminUrl(database),
                        QStringLiteral("SELECT count(*), count(DISTINCT lower(email)) FROM master"));
}

QStringList SharedUseTest::masterAddresses(const QString& database) const {
    const QString rows =
        server_.psql(adminUrl(database), QStringLiteral("SELECT email FROM master ORDER BY email"));
    return rows.isEmpty() ? QStringList() : rows.split(u'\n');
}

// Ann's and Ben's windows, and Ben's command line: what one saves, the other
// shows after Refresh; the command line counts what the windows added.
void SharedUseTest::savedChangesShowAtTheNextRefresh() {
    const QString db = newListDatabase();
    const Person ann(QStringLiteral("ann"), QStringLiteral("ann's word"), server_.port(), db);
    const Person ben(QStringLiteral("ben"), QStringLiteral("ben's word"), server_.port(), db);
    Window annWindow(ann);
    QVERIFY(annWindow.started);
    Window benWindow(ben);
    QVERIFY(benWindow.started);
    QCOMPARE(annWindow.refresh(), 0);

    annWindow.command(QStringLiteral("add ann1@x.test"));
    QCOMPARE(benWindow.refresh(), 1);
    benWindow.command(QStringLiteral("add ben1@x.test"));
    QCOMPARE(annWindow.refresh(), 2);

    test::writeFile(ben.file(QStringLiteral("more.txt")), addressLines(numbered(QStringLiteral("more"), 3)));
    const Run imported = ben.run({QStringLiteral("import"), ben.file(QStringLiteral("more.txt"))});
    QVERIFY2(imported.exitCode == 0, qPrintable(imported.err));
    QCOMPARE(annWindow.refresh(), 5);
    const Run counted = ann.run({QStringLiteral("count")});
    QVERIFY2(counted.exitCode == 0, qPrintable(counted.err));
    QCOMPARE(counted.out.trimmed(), QStringLiteral("5"));
    // The tables belong to the list's role, not to whoever came first.
    QCOMPARE(server_.psql(adminUrl(db),
                          QStringLiteral("SELECT tableowner FROM pg_tables WHERE tablename = 'master'")),
             QStringLiteral("pelnar_list"));
}

// Adds in two windows, imports from two command lines and "Add To Master" in
// both windows, all at once and overlapping in other spellings: every address
// is there once.
void SharedUseTest::writersAtOnceKeepEveryAddressOnce() {
    const QString db = newListDatabase();
    const Person ann(QStringLiteral("ann"), QStringLiteral("ann's word"), server_.port(), db);
    const Person ben(QStringLiteral("ben"), QStringLiteral("ben's word"), server_.port(), db);
    // First use makes the tables; then messages wait in the system table for "Add To Master".
    QCOMPARE(ann.run({QStringLiteral("count")}).exitCode, 0);
    QStringList system;
    for (int i = 0; i < 200; ++i)
        system << QStringLiteral("('%1', 'sender %2')")
                      .arg(i % 2 ? QStringLiteral("M%1@x.test").arg(i / 2)
                                 : QStringLiteral("m%1@x.test").arg(i / 2))
                      .arg(i);
    server_.psql(adminUrl(db),
                 QStringLiteral("SET role pelnar_list; INSERT INTO system (email, name) VALUES %1")
                     .arg(system.join(u',')));

    test::writeFile(ann.file(QStringLiteral("a.txt")),
                    addressLines(numbered(QStringLiteral("t"), 300) + numbered(QStringLiteral("S"), 150)));
    test::writeFile(ben.file(QStringLiteral("b.txt")), addressLines(numbered(QStringLiteral("T"), 300)));
    Window annWindow(ann);
    Window benWindow(ben);
    QVERIFY(annWindow.started && benWindow.started);

    std::vector<std::unique_ptr<QProcess>> running;
    running.push_back(
        ann.startWindow({QStringLiteral("addall"), QStringLiteral("s"), QStringLiteral("150")}));
    running.push_back(
        ben.startWindow({QStringLiteral("addall"), QStringLiteral("S"), QStringLiteral("150")}));
    running.push_back(ann.start({QStringLiteral("import"), ann.file(QStringLiteral("a.txt"))}));
    running.push_back(ben.start({QStringLiteral("import"), ben.file(QStringLiteral("b.txt"))}));
    annWindow.send(QStringLiteral("addtomaster"));
    benWindow.send(QStringLiteral("addtomaster"));
    for (auto& p : running) {
        const Run r = Person::finish(*p);
        // An import that found every address there already has nothing to do.
        QVERIFY2(r.exitCode == 0 || r.exitCode == 3, qPrintable(r.out + r.err));
    }
    QVERIFY(annWindow.answer().contains(QStringLiteral("done")));
    QVERIFY(benWindow.answer().contains(QStringLiteral("done")));

    QSet<QString> expected;
    for (const QStringList& part : {numbered(QStringLiteral("s"), 150), numbered(QStringLiteral("t"), 300),
                                    numbered(QStringLiteral("m"), 100)})
        for (const QString& a : part)
            expected.insert(a);
    QCOMPARE(masterCounts(db), QStringLiteral("%1|%1").arg(expected.size()));
    QSet<QString> stored;
    for (const QString& a : masterAddresses(db))
        stored.insert(a.toLower());
    QCOMPARE(stored, expected);
}

// Two people's "Get Emails" at once into one list: one retrieves while the
// other is told so; run again, it stores the rest. Every message is stored
// once, every sender is in master once.
void SharedUseTest::retrievalsAtOnceStoreEveryMessageOnce() {
    const QString db = newListDatabase();
    const Person ann(QStringLiteral("ann"), QStringLiteral("ann's word"), server_.port(), db);
    const Person ben(QStringLiteral("ben"), QStringLiteral("ben's word"), server_.port(), db);
    QVERIFY(writeSenders(ann.file(QStringLiteral("Maildir")), numbered(QStringLiteral("r"), 120),
                         QStringLiteral("a")));
    QVERIFY(writeSenders(ben.file(QStringLiteral("Maildir")),
                         numbered(QStringLiteral("R"), 80) + numbered(QStringLiteral("q"), 40),
                         QStringLiteral("b")));
    for (const Person* p : {&ann, &ben}) {
        mail::Profile profile;
        profile.name = QStringLiteral("Local");
        profile.isDefault = true;
        profile.incoming = QStringLiteral("maildir:") + p->file(QStringLiteral("Maildir"));
        QVERIFY(mail::Profiles(p->configFolder()).save(profile));
    }
    QCOMPARE(ann.run({QStringLiteral("count")}).exitCode, 0);

    QList<const Person*> toRun{&ann, &ben};
    for (int round = 0; round < 20 && !toRun.isEmpty(); ++round) {
        std::vector<std::pair<const Person*, std::unique_ptr<QProcess>>> running;
        for (const Person* p : toRun)
            running.emplace_back(p, p->start({QStringLiteral("get-emails")}));
        toRun.clear();
        for (auto& [p, process] : running) {
            const Run r = Person::finish(*process);
            if (r.exitCode == 7) // the other was retrieving
                toRun << p;
            else
                QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        }
    }
    QVERIFY(toRun.isEmpty());
    QCOMPARE(server_.psql(adminUrl(db),
                          QStringLiteral("SELECT count(*), count(DISTINCT subject || email) FROM system")),
             QStringLiteral("240|240"));
    QCOMPARE(masterCounts(db), QStringLiteral("160|160"));
    // Again: nothing new.
    for (const Person* p : {&ann, &ben})
        QCOMPARE(p->run({QStringLiteral("get-emails")}).exitCode, 3);
    QCOMPARE(server_.psql(adminUrl(db), QStringLiteral("SELECT count(*) FROM system")),
             QStringLiteral("240"));
}

// Ben deletes the row both windows show and adds the address back in another
// spelling; Ann's "Delete A Record" of the row she still shows deletes nothing
// and says so: Ben's row stays.
void SharedUseTest::aDeletionRemovesOnlyTheRowItShowed() {
    const QString db = newListDatabase();
    const Person ann(QStringLiteral("ann"), QStringLiteral("ann's word"), server_.port(), db);
    const Person ben(QStringLiteral("ben"), QStringLiteral("ben's word"), server_.port(), db);
    Window annWindow(ann);
    Window benWindow(ben);
    QVERIFY(annWindow.started && benWindow.started);
    annWindow.command(QStringLiteral("add dora@x.test"));
    annWindow.command(QStringLiteral("add kept@x.test"));
    QCOMPARE(annWindow.refresh(), 2);
    QCOMPARE(benWindow.refresh(), 2);

    benWindow.command(QStringLiteral("delete dora@x.test"));
    benWindow.command(QStringLiteral("add Dora@X.test"));
    QCOMPARE(masterAddresses(db),
             (QStringList{QStringLiteral("Dora@X.test"), QStringLiteral("kept@x.test")}));

    const QStringList said = annWindow.command(QStringLiteral("delete dora@x.test"));
    QVERIFY2(said.join(u'\n').contains(
                 QStringLiteral("dora@x.test is no longer in the database; nothing was deleted.")),
             qPrintable(said.join(u'\n')));
    QCOMPARE(masterAddresses(db),
             (QStringList{QStringLiteral("Dora@X.test"), QStringLiteral("kept@x.test")}));
    QCOMPARE(annWindow.refresh(), 2);
}

QTEST_GUILESS_MAIN(SharedUseTest)
#include "test_shared_use.moc"
