// The two engines side by side on the same machine: the same list in an SQLite
// file and in a PostgreSQL database (the tests' server, with fsync and
// synchronous commits switched back on so that both engines make their commits
// durable; its shared_buffers stay the fixture's 32 MB), and the same commands on each, every run its own
// process:
//   - start-up of the whole window to the first painted master grid (1,000,000 addresses);
//   - "Search Email" for the text of one address;
//   - "Add To Master" of 100,000 system rows (half of them new addresses);
//   - File > Import of a file of 1,000,000 addresses (a tenth repeated);
//   - the replay of a deletion log of 1,000 keys;
//   - "Get Emails" of an Inbox of 10,000 messages from the tests' Dovecot (IMAP, STARTTLS).
// It also times the move of the whole list between the engines (File > "Move
// list to another database…", without the window) both ways.
//
//   bench_engines [rounds=3] [master rows=1000000] [system rows=100000] [messages=10000] [import
//   lines=1000000] [commands=startup,search,addtomaster,import,replay,getemails]
//
// Prints each command's median and range over the rounds, the peak resident
// memory of its process, the ratio PostgreSQL / SQLite, and the load average.
#include "app/Kestrane.h"
#include "app/commands/MenuCommands.h"
#include "app/commands/TableCommands.h"
#include "app/pages/MasterPage.h"
#include "app/pages/SystemPage.h"
#include "bench_mail_support.h"
#include "bench_spawn.h"
#include "bench_support.h"
#include "database/DataView.h"
#include "database/Database.h"
#include "database/PreparedStatement.h"
#include "database/listmove.h"
#include "intake/deletionlog.h"
#include "intake/replay.h"
#include "platform/Clock.h"
#include "platform/SettingsStorage.h"
#include "platform/mail/MailSystem.h"
#include "platform/paths.h"
#include "settings/SettingsStore.h"
#include "support/DovecotServer.h"
#include "support/PostgresServer.h"
#include "support/inboxgenerator.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <map>

using namespace pelnar;

namespace {

QString address(qint64 k) {
    return QStringLiteral("user%1@domain%2.example").arg(k, 7, 10, QLatin1Char('0')).arg(k % 997);
}

// The list both engines start from: `master` addresses spread over the key
// space, `system` messages of which half come from addresses not in master.
void fill(Database& db, qint64 masterRows, qint64 systemRows) {
    bench::mustSucceed(db.beginTransaction(), "begin");
    auto m = PreparedStatement::prepare(db, QStringLiteral("INSERT INTO master (email, name) VALUES (?, ?)"),
                                        QStringLiteral("fill"));
    if (!m)
        qFatal("%s", qPrintable(m.error().message()));
    for (qint64 i = 0; i < masterRows; ++i) {
        const qint64 k = (i * 7919) % masterRows;
        bench::mustSucceed(m->bind(1, address(k)), "bind");
        bench::mustSucceed(m->bind(2, QStringLiteral("Person %1").arg(k)), "bind");
        bench::mustSucceed(m->run(), "fill master");
        m->reset();
    }
    auto s = PreparedStatement::prepare(
        db, QStringLiteral("INSERT INTO system (email, name, subject, date, text) VALUES (?, ?, ?, ?, ?)"),
        QStringLiteral("fill"));
    if (!s)
        qFatal("%s", qPrintable(s.error().message()));
    for (qint64 i = 0; i < systemRows; ++i) {
        bench::mustSucceed(
            s->bindAll({i % 2 ? QStringLiteral("new%1@fresh.example").arg(i) : address(i),
                        QStringLiteral("Sender %1").arg(i), QStringLiteral("Subject line %1").arg(i),
                        QStringLiteral("18/12/2026 10:%1:00").arg(i % 60, 2, 10, QLatin1Char('0')),
                        QStringLiteral("A short message body of a few words, number %1.").arg(i)}),
            "bind");
        bench::mustSucceed(s->run(), "fill system");
        s->reset();
    }
    bench::mustSucceed(db.commitTransaction(QStringLiteral("fill")), "commit");
}

// The import file: every 10th address repeats an earlier one.
void writeImportFile(const QString& path, qint64 lines) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    QByteArray block;
    for (qint64 i = 0; i < lines; ++i) {
        block += "imported" + QByteArray::number(i % 10 == 9 ? i - 5 : i) + "@import.example\r\n";
        if (block.size() > (1 << 20)) {
            f.write(block);
            block.clear();
        }
    }
    f.write(block);
}

// --- The children: one command each, on the database of $HOME's settings ---

class PaintWatch : public QObject {
  public:
    bool painted = false;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            painted = true;
        return QObject::eventFilter(o, e);
    }
};

void writeSeconds(double seconds) {
    QFile out(QDir::homePath() + QStringLiteral("/seconds"));
    out.open(QIODevice::WriteOnly);
    out.write(QByteArray::number(seconds, 'f', 3));
}

int windowChild(int argc, char** argv, const QString& what, qint64 masterRows) {
    QApplication app(argc, argv);
    SettingsStorage storage(platform::configFolder());
    SettingsStore settings(storage);
    bench::mustSucceed(settings.write(keys::Profile, QStringLiteral("Bench")), "store the profile");
    bench::AnsweringUi ui;
    bool failed = false;
    ui.answer = [&failed](const QString& text, Buttons buttons, Icon icon) -> std::optional<Answer> {
        if (icon == Icon::Exclamation || icon == Icon::Stop) {
            std::fprintf(stderr, "message: %s\n", qPrintable(text.left(300)));
            failed = true;
        }
        // Get Emails without the filters.
        if (buttons == Buttons::OkCancel && text.startsWith(QStringLiteral("Do you want delete")))
            return Answer::Cancel;
        return std::nullopt;
    };
    mail::MailSystem mail(platform::configFolder(), nullptr);
    SystemClock clock;
    QElapsedTimer t;
    t.start();
    auto window = std::make_unique<Kestrane>(Services{settings, ui, mail, clock});
    PaintWatch watch;
    window->master()->MSFlexGrid5->viewport()->installEventFilter(&watch);
    window->show();
    while (!watch.painted && t.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const double startup = t.nsecsElapsed() / 1e9;
    if (!watch.painted || window->Data2()->recordCount() < masterRows) {
        std::fprintf(stderr, "start-up: painted %d, %lld rows\n", int(watch.painted),
                     window->Data2()->recordCount());
        return 1;
    }
    TableCommands& tables = *window->tables();
    t.restart();
    if (what == u"startup") {
        writeSeconds(startup);
    } else if (what == u"search") {
        window->master()->Text23->setText(QStringLiteral("user0424242@"));
        tables.Command19_Click();
        writeSeconds(t.nsecsElapsed() / 1e9);
        if (window->Data2()->recordCount() != 1)
            failed = true;
    } else if (what == u"addtomaster") {
        tables.Command44_Click();
        writeSeconds(t.nsecsElapsed() / 1e9);
    } else if (what == u"import") {
        ui.paths = {QDir::homePath() + QStringLiteral("/import.txt")};
        window->menus()->Import_Click();
        writeSeconds(t.nsecsElapsed() / 1e9);
    } else if (what == u"getemails") {
        const qint64 before = window->Data1()->recordCount();
        window->systemPage()->Command2->click();
        writeSeconds(t.nsecsElapsed() / 1e9);
        if (window->Data1()->recordCount() <= before)
            failed = true;
    }
    std::fprintf(stderr, "%s: master %lld rows, system %lld rows\n", qPrintable(what),
                 window->Data2()->recordCount(), window->Data1()->recordCount());
    window.reset();
    return failed ? 1 : 0;
}

int replayChild(int argc, char** argv, qint64 masterRows) {
    QCoreApplication app(argc, argv);
    SettingsStorage storage(platform::configFolder());
    SettingsStore settings(storage);
    auto db = Database::open(settings.read(keys::Database));
    if (!db)
        return 1;
    QStringList lines;
    QRandomGenerator rng(11);
    for (int k = 0; k < 1000; ++k)
        lines << (k % 10 == 9 ? QStringLiteral("gone%1@nowhere.example").arg(k)
                              : address(qint64(rng.bounded(quint32(masterRows)))));
    const intake::DeletionKeys keys = intake::keysOfLines(lines);
    QElapsedTimer t;
    t.start();
    const Status s = intake::replayKeys(**db, keys);
    writeSeconds(t.nsecsElapsed() / 1e9);
    if (!s)
        std::fprintf(stderr, "replay: %s\n", qPrintable(s.error().message()));
    return s ? 0 : 1;
}

// --- The parent ---

double loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').value(0).toDouble() : -1;
}

double median(QList<double> v) {
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QString summary(QList<double> v) {
    if (v.isEmpty())
        return QStringLiteral("failed");
    std::sort(v.begin(), v.end());
    return QStringLiteral("%1 (%2-%3)")
        .arg(median(v), 0, 'f', 2)
        .arg(v.first(), 0, 'f', 2)
        .arg(v.last(), 0, 'f', 2);
}

struct Line {
    QList<double> seconds;
    long rssKb = 0;
};

} // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && qstrcmp(argv[1], "--child") == 0) {
        const QString what = QString::fromLatin1(argv[2]);
        const qint64 masterRows = QByteArray(argv[3]).toLongLong();
        return what == u"replay" ? replayChild(argc, argv, masterRows)
                                 : windowChild(argc, argv, what, masterRows);
    }
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int rounds = std::max(1, args.value(1, QStringLiteral("3")).toInt());
    const qint64 masterRows = args.value(2, QStringLiteral("1000000")).toLongLong();
    const qint64 systemRows = args.value(3, QStringLiteral("100000")).toLongLong();
    const int messages = args.value(4, QStringLiteral("10000")).toInt();
    const qint64 importLines = args.value(5, QStringLiteral("1000000")).toLongLong();
    std::printf("load average at the start: %.1f\n", loadAverage());

    test::PostgresServer postgres;
    QString why;
    if (!postgres.start(&why))
        qFatal("PostgreSQL: %s", qPrintable(why));
    // The fixture runs without durability; the comparison wants it on, as SQLite has it.
    const QString admin = postgres.newDatabase(QStringLiteral("admin"));
    postgres.psql(admin, QStringLiteral("ALTER SYSTEM SET fsync = on"));
    postgres.psql(admin, QStringLiteral("ALTER SYSTEM SET synchronous_commit = on"));
    postgres.psql(admin, QStringLiteral("ALTER SYSTEM SET full_page_writes = on"));
    postgres.psql(admin, QStringLiteral("SELECT pg_reload_conf()"));
    std::printf("PostgreSQL: fsync %s, synchronous_commit %s\n",
                qPrintable(postgres.psql(admin, QStringLiteral("SHOW fsync"))),
                qPrintable(postgres.psql(admin, QStringLiteral("SHOW synchronous_commit"))));

    test::DovecotServer dovecot;
    if (!dovecot.start())
        qFatal("Dovecot: %s", qPrintable(dovecot.error()));
    test::InboxShape shape;
    shape.messages = messages;
    const qint64 inboxBytes = test::generateInbox(dovecot.maildir(), shape);
    dovecot.fixOwnership();
    {
        // One untimed sync, so that Dovecot has indexed the Inbox before anyone is timed.
        const QString folder = QDir::tempPath() + QStringLiteral("/bench-engines-warm-up");
        QDir().mkpath(folder + QStringLiteral("/near"));
        bench::spawn({QStringLiteral("mbsync"), QStringLiteral("-q"), QStringLiteral("-c"),
                      bench::writeMbsyncConfig(folder, dovecot, false), QStringLiteral("-a")});
        QDir(folder).removeRecursively();
    }

    QTemporaryDir work;
    const QString seedFile = work.path() + QStringLiteral("/seed.db");
    const QString importFile = work.path() + QStringLiteral("/import.txt");
    QElapsedTimer t;
    t.start();
    {
        auto seed = Database::open(seedFile);
        if (!seed)
            qFatal("%s", qPrintable(seed.error().message()));
        fill(**seed, masterRows, systemRows);
    }
    writeImportFile(importFile, importLines);
    std::printf(
        "list: master %lld rows, system %lld rows (built in %.1f s); import file %lld lines; Inbox %d "
        "messages, %.0f MB\n",
        masterRows, systemRows, t.elapsed() / 1000.0, importLines, messages, inboxBytes / 1e6);

    // The move both ways, which also makes the PostgreSQL seed.
    std::map<QString, Line> lines;
    const QString seedUrl = postgres.newDatabase(QStringLiteral("seed"));
    auto move = [&](const QString& from, const QString& to, const QString& name) {
        QElapsedTimer mt;
        mt.start();
        auto source = Database::open(from);
        auto target = Database::open(to);
        const Result<listmove::Counts> copied =
            !source   ? Result<listmove::Counts>(tl::unexpected(source.error()))
            : !target ? Result<listmove::Counts>(tl::unexpected(target.error()))
                      : listmove::copy(**source, **target);
        if (!copied) {
            std::printf("%s failed: %s\n", qPrintable(name), qPrintable(copied.error().message()));
            return false;
        }
        lines[name].seconds.append(mt.nsecsElapsed() / 1e9);
        return true;
    };
    // Without the PostgreSQL list only the SQLite half runs.
    const bool withPostgres = move(seedFile, seedUrl, QStringLiteral("move list SQLite → PostgreSQL"));
    if (withPostgres) {
        for (int r = 0; r < rounds; ++r)
            move(seedUrl, work.path() + QStringLiteral("/back%1.db").arg(r),
                 QStringLiteral("move list PostgreSQL → SQLite"));
        // The database statistics, as a server's autovacuum would have them after such a load.
        postgres.psql(seedUrl, QStringLiteral("VACUUM ANALYZE"));
    }

    const QString self = QCoreApplication::applicationFilePath();
    const QByteArray realHome = qgetenv("HOME");
    // Some of them only: the sixth argument, e.g. "import,replay".
    const QStringList commands =
        args.value(6, QStringLiteral("startup,search,addtomaster,import,replay,getemails")).split(u',');
    const std::map<QString, QString> titles = {
        {QStringLiteral("startup"), QStringLiteral("start-up to first paint")},
        {QStringLiteral("search"), QStringLiteral("Search Email")},
        {QStringLiteral("addtomaster"), QStringLiteral("Add To Master")},
        {QStringLiteral("import"), QStringLiteral("File > Import")},
        {QStringLiteral("replay"), QStringLiteral("replay of 1,000 keys")},
        {QStringLiteral("getemails"), QStringLiteral("Get Emails")}};
    int databases = 0;
    for (int r = 0; r < rounds; ++r) {
        for (const QString& command : commands) {
            for (const QString& engine : {QStringLiteral("SQLite"), QStringLiteral("PostgreSQL")}) {
                if (engine == u"PostgreSQL" && !withPostgres)
                    continue;
                const QString home = work.path() + QStringLiteral("/home-%1").arg(++databases);
                QDir().mkpath(home + QStringLiteral("/Pelnar"));
                QString location;
                if (engine == u"SQLite") {
                    location = home + QStringLiteral("/Pelnar/Pelnar.db");
                    QFile::copy(seedFile, location);
                } else {
                    const QString name = QStringLiteral("run%1").arg(databases);
                    postgres.psql(admin, QStringLiteral("CREATE DATABASE %1 TEMPLATE seed").arg(name));
                    location = seedUrl.section(u'/', 0, -2) + u'/' + name;
                }
                if (command == u"import")
                    QFile::copy(importFile, home + QStringLiteral("/import.txt"));
                qputenv("HOME", home.toLocal8Bit());
                qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toLocal8Bit());
                {
                    SettingsStorage storage(platform::configFolder());
                    SettingsStore settings(storage);
                    bench::mustSucceed(settings.write(keys::Database, location), "store the database");
                }
                if (command == u"getemails")
                    bench::writeProfile(platform::configFolder(), dovecot, QStringLiteral("imap"));
                const bench::Run run =
                    bench::spawn({self, QStringLiteral("--child"), command, QString::number(masterRows)});
                QFile f(home + QStringLiteral("/seconds"));
                const double seconds = f.open(QIODevice::ReadOnly) ? f.readAll().toDouble() : -1;
                Line& line = lines[titles.at(command) + u' ' + engine];
                if (run.status == 0 && seconds >= 0)
                    line.seconds.append(seconds);
                else
                    std::printf("%s on %s failed (exit %d)\n", qPrintable(command), qPrintable(engine),
                                run.status);
                line.rssKb = std::max(line.rssKb, run.maxRssKb);
                qputenv("HOME", realHome);
                QDir(home).removeRecursively();
            }
        }
        std::printf("round %d done, load average %.1f\n", r + 1, loadAverage());
        std::fflush(stdout);
    }

    std::printf("\n%-28s %24s %9s %24s %9s %8s\n", "", "SQLite s: median (range)", "peak MB",
                "PostgreSQL s: median", "peak MB", "PG / SQL");
    for (const QString& command : commands) {
        const Line& s = lines[titles.at(command) + QStringLiteral(" SQLite")];
        const Line& p = lines[titles.at(command) + QStringLiteral(" PostgreSQL")];
        const double ratio = median(s.seconds) > 0 ? median(p.seconds) / median(s.seconds) : 0;
        std::printf("%-28s %24s %9.0f %24s %9.0f %8.2f\n", qPrintable(titles.at(command)),
                    qPrintable(summary(s.seconds)), s.rssKb / 1024.0, qPrintable(summary(p.seconds)),
                    p.rssKb / 1024.0, ratio);
    }
    for (const QString& name :
         {QStringLiteral("move list SQLite → PostgreSQL"), QStringLiteral("move list PostgreSQL → SQLite")})
        std::printf("%-32s %s s\n", qPrintable(name), qPrintable(summary(lines[name].seconds)));
    std::printf("load average at the end: %.1f\n", loadAverage());
    dovecot.stop();
    postgres.stop();
    return 0;
}
