// "Get Emails" of generated Inboxes (1,000 / 10,000 / 30,000 messages, about
// 20 KB each, a tenth with attachments) from the test Dovecot over IMAP
// (STARTTLS) and IMAPS, through the real window (offscreen) on a database whose
// `system` holds 100,000 rows and `master` 1,000,000, with the two filter
// questions answered Cancel and OK; side by side, interleaved round by round,
// with "pelnar get-emails" (with and without --filters) on the same database,
// with mbsync (FSync no) syncing the same Inbox and with the floor: the bytes
// of the whole Inbox fetched by one FETCH per connection and not looked at.
// Every run is its own process, so its time and peak resident memory are its own.
//   bench_getemails [sizes, comma-separated] [rounds] [system rows] [master rows]
#include "app/Kestrane.h"
#include "app/pages/SystemPage.h"
#include "bench_getemails_child.h"
#include "bench_mail_support.h"
#include "bench_spawn.h"
#include "bench_support.h"
#include "database/Database.h"
#include "platform/Clock.h"
#include "platform/SettingsStorage.h"
#include "platform/Ui.h"
#include "platform/mail/MailSystem.h"
#include "platform/mail/MailUrl.h"
#include "platform/mail/StreamConnection.h"
#include "platform/paths.h"
#include "settings/SettingsStore.h"
#include "support/DovecotServer.h"
#include "support/InboxGenerator.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <thread>

using namespace pelnar;

namespace {

using bench::Run;
using bench::spawn;
using bench::writeMbsyncConfig;
using bench::writeProfile;

// Child: one press of "Get Emails" (bench_getemails_child.h). Without the
// filters every message is a row; the filters may remove some.
int getEmails(int argc, char** argv, qint64 expectedSystemRows, bool filters) {
    const qint64 rows = bench::pressGetEmails(argc, argv, filters);
    if (filters ? rows <= 0 : rows != expectedSystemRows) {
        std::fprintf(stderr, "system rows: %lld, expected %lld\n", rows, expectedSystemRows);
        return 1;
    }
    return 0;
}

// Child: the floor, what the server itself needs to hand the whole Inbox over:
// `connections` connections signed on by libcurl, each sending one FETCH of its
// share of the messages (BODY.PEEK[] and INTERNALDATE) and reading the bytes
// without looking at them.
int floorFetch(const QString& scheme, int connections, int port, const QString& caFile) {
    mail::ServerAccess access;
    access.url = mail::parseMailUrl(QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(port));
    access.user = QStringLiteral("test");
    access.password = Secret(QStringLiteral("secret"));
    access.caFile = caFile;
    const QByteArray ca = QFile::encodeName(caFile);
    std::atomic<bool> stop{false};
    std::atomic<qint64> total{0};
    std::atomic<bool> failed{false};
    auto readUntil = [&](mail::StreamConnection& c, const QByteArray& end) {
        QByteArray buffer(1 << 20, Qt::Uninitialized), tail;
        for (;;) {
            Result<qsizetype> got = c.receive(std::span<char>(buffer.data(), size_t(buffer.size())), 1000,
                                              QStringLiteral("floor"));
            if (!got) {
                failed = true;
                return;
            }
            total += *got;
            tail = (tail + QByteArray(buffer.constData(), *got)).right(256);
            if (tail.contains(end))
                return;
        }
    };
    // The message count, from one EXAMINE.
    qint64 exists = 0;
    {
        mail::StreamConnection c(access, ca, stop);
        if (!c.open(QStringLiteral("floor")) || !c.send("f1 EXAMINE INBOX\r\n", QStringLiteral("floor")))
            return 1;
        QByteArray reply;
        QByteArray buffer(65536, Qt::Uninitialized);
        while (!reply.contains("f1 OK")) {
            Result<qsizetype> got = c.receive(std::span<char>(buffer.data(), size_t(buffer.size())), 1000,
                                              QStringLiteral("floor"));
            if (!got)
                return 1;
            reply += QByteArray(buffer.constData(), *got);
        }
        const auto m =
            QRegularExpression(QStringLiteral("\\* (\\d+) EXISTS")).match(QString::fromLatin1(reply));
        exists = m.captured(1).toLongLong();
    }
    QElapsedTimer t;
    t.start();
    std::vector<std::thread> lanes;
    for (int i = 0; i < connections; ++i)
        lanes.emplace_back([&, i] {
            const qint64 first = 1 + exists * i / connections, last = exists * (i + 1) / connections;
            mail::StreamConnection c(access, ca, stop);
            if (!c.open(QStringLiteral("floor")) ||
                !c.send("f1 EXAMINE INBOX\r\nf2 FETCH " + QByteArray::number(first) + ':' +
                            QByteArray::number(last) + " (UID INTERNALDATE BODY.PEEK[])\r\n",
                        QStringLiteral("floor"))) {
                failed = true;
                return;
            }
            readUntil(c, "\r\nf2 OK");
        });
    for (std::thread& l : lanes)
        l.join();
    QFile out(QDir::homePath() + QStringLiteral("/seconds"));
    out.open(QIODevice::WriteOnly);
    out.write(QByteArray::number(t.nsecsElapsed() / 1e9, 'f', 3));
    return failed ? 1 : 0;
}

// The starting database: `system` rows of earlier retrievals with short bodies,
// `master` addresses of which the Inbox's senders are partly new.
bool makeDatabase(const QString& path, qint64 systemRows, qint64 masterRows) {
    auto opened = Database::open(path);
    if (!opened)
        return false;
    Database& db = **opened;
    return bool(db.transaction([&]() -> Status {
        QSqlQuery q(db.connection());
        q.prepare(
            QStringLiteral("INSERT INTO system (email, subject, date, name, text) VALUES (?, ?, ?, ?, ?)"));
        const QString body = QStringLiteral("An earlier message body of a few lines.\r\n").repeated(7);
        for (qint64 i = 0; i < systemRows; ++i) {
            q.addBindValue(QStringLiteral("old%1@earlier.example").arg(i % 50000));
            q.addBindValue(QStringLiteral("Earlier subject %1").arg(i));
            q.addBindValue(QStringLiteral("01/12/2026 08:00:00"));
            q.addBindValue(QStringLiteral("Old Sender %1").arg(i % 50000));
            q.addBindValue(body);
            if (!q.exec())
                return fail(QStringLiteral("fill"), QStringLiteral("system"));
        }
        q.prepare(QStringLiteral("INSERT INTO master (email, name) VALUES (?, ?)"));
        for (qint64 i = 0; i < masterRows; ++i) {
            q.addBindValue(QStringLiteral("member%1@list.example").arg(i));
            q.addBindValue(QStringLiteral("Member %1").arg(i));
            if (!q.exec())
                return fail(QStringLiteral("fill"), QStringLiteral("master"));
        }
        return {};
    }));
}

// The median of the runs and its spread ("1.23 (1.20-1.31)").
QString summary(QList<double> v) {
    if (v.isEmpty())
        return QStringLiteral("-");
    std::sort(v.begin(), v.end());
    return QStringLiteral("%1 (%2-%3)")
        .arg(v[v.size() / 2], 0, 'f', 2)
        .arg(v.first(), 0, 'f', 2)
        .arg(v.last(), 0, 'f', 2);
}

double middle(QList<double> v) {
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').value(0).toDouble() : -1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && qstrcmp(argv[1], "--child") == 0)
        return getEmails(argc, argv, QByteArray(argv[2]).toLongLong(), qstrcmp(argv[3], "filters") == 0);
    if (argc >= 6 && qstrcmp(argv[1], "--floor") == 0) {
        QCoreApplication app(argc, argv);
        return floorFetch(QString::fromLatin1(argv[2]), QByteArray(argv[3]).toInt(),
                          QByteArray(argv[4]).toInt(), QString::fromLocal8Bit(argv[5]));
    }

    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QList<int> sizes;
    for (const QString& n : args.value(1, QStringLiteral("1000,10000,30000")).split(u','))
        sizes.append(n.toInt());
    const int rounds = std::max(1, args.value(2, QStringLiteral("3")).toInt());
    const qint64 systemRows = args.value(3, QStringLiteral("100000")).toLongLong();
    const qint64 masterRows = args.value(4, QStringLiteral("1000000")).toLongLong();

    test::DovecotServer server;
    if (!server.start()) {
        std::fprintf(stderr, "Dovecot: %s\n", qPrintable(server.error()));
        return 1;
    }
    QTemporaryDir work;
    const QString seed = work.path() + QStringLiteral("/seed.db");
    QElapsedTimer t;
    t.start();
    if (!makeDatabase(seed, systemRows, masterRows)) {
        std::fprintf(stderr, "could not build the database\n");
        return 1;
    }
    std::printf("Database: system %lld rows, master %lld rows, built in %.1f s\n", systemRows, masterRows,
                t.elapsed() / 1000.0);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString self = QCoreApplication::applicationFilePath();
    const QString perfFolder = qEnvironmentVariable("PELNAR_BENCH_PERF");
    const QByteArray realHome = qgetenv("HOME");
    // PELNAR_BENCH_PERF=<folder>: each Get Emails, the window's and the command
    // line's, runs under perf record, one file a run.
    auto underPerf = [&perfFolder](const QStringList& command, const QString& name) {
        if (perfFolder.isEmpty())
            return command;
        return QStringList{QStringLiteral("perf"), QStringLiteral("record"),
                           QStringLiteral("-q"),   QStringLiteral("-F"),
                           QStringLiteral("250"),  QStringLiteral("--call-graph=dwarf,16384"),
                           QStringLiteral("-o"),   QStringLiteral("%1/%2.data").arg(perfFolder, name),
                           QStringLiteral("--")} +
               command;
    };

    for (int messages : sizes) {
        QDir(server.maildir()).removeRecursively();
        test::InboxShape shape;
        shape.messages = messages;
        const qint64 bytes = test::generateInbox(server.maildir(), shape);
        server.fixOwnership();
        std::printf("\nInbox: %d messages, %.1f MB (average %.1f KB); load average %.1f\n", messages,
                    bytes / 1e6, bytes / 1024.0 / std::max(1, messages), loadAverage());
        // One untimed sync first, so that Dovecot has indexed the new Inbox before
        // anyone is timed.
        {
            const QString folder = work.path() + QStringLiteral("/warm-up");
            QDir().mkpath(folder + QStringLiteral("/near"));
            spawn({QStringLiteral("mbsync"), QStringLiteral("-q"), QStringLiteral("-c"),
                   writeMbsyncConfig(folder, server, false), QStringLiteral("-a")});
            QDir(folder).removeRecursively();
        }
        // PELNAR_BENCH_HOLD=<folder>: the seed database and a profile for each
        // scheme are left there, with the server running, until a line is read
        // from the input (for timing and profiling by hand).
        if (const QString hold = qEnvironmentVariable("PELNAR_BENCH_HOLD"); !hold.isEmpty()) {
            QDir().mkpath(hold);
            QFile::remove(hold + QStringLiteral("/seed.db"));
            QFile::copy(seed, hold + QStringLiteral("/seed.db"));
            for (const char* scheme : {"imap", "imaps"})
                writeProfile(hold + QStringLiteral("/config-%1").arg(QLatin1String(scheme)), server,
                             QLatin1String(scheme));
            std::printf("Held in %s (seed.db, config-imap, config-imaps); press Enter to go on\n",
                        qPrintable(hold));
            std::fflush(stdout);
            std::getchar();
        }
        struct Line {
            QList<double> seconds, cpu;
            long rssKb = 0;
        };
        // Keyed "<what> <scheme>"; every round runs each once, one after the other.
        std::map<QString, Line> lines;
        const QStringList order = {QStringLiteral("Get Emails"),
                                   QStringLiteral("Get Emails, filters"),
                                   QStringLiteral("mbsync"),
                                   QStringLiteral("floor, 1 connection"),
                                   QStringLiteral("floor, 3 connections"),
                                   QStringLiteral("pelnar get-emails"),
                                   QStringLiteral("pelnar get-emails --filters")};
        auto record = [&](const QString& key, const Run& run, double seconds) {
            Line& l = lines[key];
            l.seconds.append(seconds);
            l.cpu.append(run.cpuSeconds);
            l.rssKb = std::max(l.rssKb, run.maxRssKb);
        };
        for (int r = 0; r < rounds; ++r) {
            for (const char* scheme : {"imap", "imaps"}) {
                const QString s = QLatin1String(scheme);
                for (bool filters : {false, true}) {
                    const QString home = work.path() + QStringLiteral("/home-%1-%2").arg(s).arg(r);
                    QDir().mkpath(home + QStringLiteral("/Pelnar"));
                    QFile::copy(seed, home + QStringLiteral("/Pelnar/Pelnar.db"));
                    writeProfile(home + QStringLiteral("/.config/Torvane"), server, s);
                    qputenv("HOME", home.toLocal8Bit());
                    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toLocal8Bit());
                    QStringList child = {self, QStringLiteral("--child"),
                                         QString::number(systemRows + messages),
                                         filters ? QStringLiteral("filters") : QStringLiteral("none")};
                    const QString tag = QStringLiteral("%1-%2-%3-%4")
                                            .arg(QString::number(messages), s,
                                                 filters ? QStringLiteral("filters") : QStringLiteral("none"))
                                            .arg(r);
                    const Run run = spawn(underPerf(child, QStringLiteral("getemails-") + tag));
                    QFile f(home + QStringLiteral("/seconds"));
                    f.open(QIODevice::ReadOnly);
                    const double command = f.readAll().toDouble();
                    if (run.status != 0)
                        std::printf("Get Emails %s failed (exit %d)\n", scheme, run.status);
                    else
                        record((filters ? order[1] : order[0]) + u' ' + s, run, run.seconds);
                    if (!filters && run.status == 0)
                        record(QStringLiteral("  the command alone ") + s, run, command);
                    QDir(home).removeRecursively();

                    // The same retrieval without the window: pelnar get-emails on the same database.
                    QDir().mkpath(home + QStringLiteral("/Pelnar"));
                    QFile::copy(seed, home + QStringLiteral("/Pelnar/Pelnar.db"));
                    writeProfile(home + QStringLiteral("/.config/Torvane"), server, s);
                    QStringList line = {QStringLiteral(PELNAR_PROGRAM), QStringLiteral("--quiet"),
                                        QStringLiteral("get-emails"), QStringLiteral("--profile"),
                                        QStringLiteral("Bench")};
                    if (filters)
                        line << QStringLiteral("--filters");
                    const Run cli = spawn(underPerf(line, QStringLiteral("cli-") + tag));
                    if (cli.status != 0)
                        std::printf("pelnar get-emails %s failed (exit %d)\n", scheme, cli.status);
                    else
                        record((filters ? order[6] : order[5]) + u' ' + s, cli, cli.seconds);
                    QDir(home).removeRecursively();
                }
                {
                    const QString folder = work.path() + QStringLiteral("/mbsync-") + s;
                    QDir(folder).removeRecursively();
                    QDir().mkpath(folder + QStringLiteral("/near"));
                    const QString config = writeMbsyncConfig(folder, server, s == QStringLiteral("imaps"));
                    const Run run = spawn({QStringLiteral("mbsync"), QStringLiteral("-q"),
                                           QStringLiteral("-c"), config, QStringLiteral("-a")});
                    if (run.status != 0)
                        std::printf("mbsync %s failed (exit %d)\n", scheme, run.status);
                    else
                        record(order[2] + u' ' + s, run, run.seconds);
                    QDir(folder).removeRecursively();
                }
                for (int connections : {1, 3}) {
                    const QString home = work.path() + QStringLiteral("/floor");
                    QDir().mkpath(home);
                    qputenv("HOME", home.toLocal8Bit());
                    const Run run = spawn({self, QStringLiteral("--floor"), s, QString::number(connections),
                                           QString::number(s == QStringLiteral("imaps") ? server.imapsPort()
                                                                                        : server.imapPort()),
                                           server.caFile()});
                    QFile f(home + QStringLiteral("/seconds"));
                    f.open(QIODevice::ReadOnly);
                    if (run.status != 0)
                        std::printf("floor %s failed (exit %d)\n", scheme, run.status);
                    else
                        record((connections == 1 ? order[3] : order[4]) + u' ' + s, run,
                               f.readAll().toDouble());
                    QDir(home).removeRecursively();
                }
            }
        }
        qputenv("HOME", realHome);
        std::printf("%-34s %22s %7s %9s %10s %10s\n", "", "seconds: median (range)", "CPU s", "peak MB",
                    "/ mbsync", "/ floor");
        for (const char* scheme : {"imap", "imaps"}) {
            const QString s = QLatin1String(scheme);
            const double reference = middle(lines[order[2] + u' ' + s].seconds);
            const double floor = middle(lines[order[4] + u' ' + s].seconds);
            for (const QString& what : {order[0], QStringLiteral("  the command alone"), order[1], order[5],
                                        order[6], order[2], order[3], order[4]}) {
                const QString key = what + u' ' + s;
                if (!lines.count(key))
                    continue;
                const Line& l = lines[key];
                const double m = middle(l.seconds);
                // The command's own CPU is not measured apart from its process's.
                const QString cpu =
                    what.startsWith(u' ') ? QStringLiteral("-") : QString::number(middle(l.cpu), 'f', 2);
                std::printf("%-34s %22s %7s %9.1f %10.2f %10.2f\n", qPrintable(key),
                            qPrintable(summary(l.seconds)), qPrintable(cpu), l.rssKb / 1024.0,
                            reference > 0 ? m / reference : 0.0, floor > 0 ? m / floor : 0.0);
            }
        }
        std::printf("load average after: %.1f\n", loadAverage());
        std::fflush(stdout);
    }
    server.stop();
    return 0;
}
