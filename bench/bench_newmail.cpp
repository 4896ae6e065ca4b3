// What a retrieval costs once the Inbox has been read: a generated Inbox of
// 10,000 messages in the test Dovecot, a first "Get Emails" over IMAP, then 100
// new messages delivered and a second "Get Emails", which reads only those.
// For comparison the same second retrieval of an account that reads the whole
// Inbox every time, and a first retrieval of an Inbox of 100 messages alone.
// Every run is its own process through the real window (offscreen).
//   bench_newmail [messages] [new messages] [rounds]
#include "app/Kestrane.h"
#include "app/pages/SystemPage.h"
#include "bench_getemails_child.h"
#include "bench_mail_support.h"
#include "bench_spawn.h"
#include "bench_support.h"
#include "database/Database.h"
#include "platform/Clock.h"
#include "platform/SettingsStorage.h"
#include "platform/mail/MailSystem.h"
#include "platform/paths.h"
#include "settings/SettingsStore.h"
#include "support/DovecotServer.h"
#include "support/inboxgenerator.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace pelnar;

namespace {

qint64 scalar(Database& db, const QString& sql) {
    QSqlQuery q(db.connection());
    q.exec(sql);
    return q.next() ? q.value(0).toLongLong() : -1;
}

// Child: one press of "Get Emails" without the filters (bench_getemails_child.h);
// fails unless system then holds the expected rows.
int getEmails(int argc, char** argv, qint64 expectedRows) {
    const qint64 rows = bench::pressGetEmails(argc, argv, false);
    if (rows != expectedRows) {
        std::fprintf(stderr, "system rows: %lld, expected %lld\n", rows, expectedRows);
        return 1;
    }
    return 0;
}

// Moves generated messages into the Inbox's new/ under names of their own, as
// a delivery would.
bool deliver(const QString& from, const QString& maildir, const QString& tag) {
    const QStringList names = QDir(from + QStringLiteral("/new")).entryList(QDir::Files);
    for (const QString& name : names)
        if (!QFile::rename(from + QStringLiteral("/new/") + name,
                           maildir + QStringLiteral("/new/") + name + u'.' + tag))
            return false;
    return true;
}

struct Timed {
    double command = 0, process = 0;
    long rssKb = 0;
    bool ok = false;
};

// One retrieval in a child on the home folder.
Timed retrieve(const QString& home, qint64 expectedRows) {
    qputenv("HOME", home.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toLocal8Bit());
    const bench::Run run = bench::spawn(
        {QCoreApplication::applicationFilePath(), QStringLiteral("--child"), QString::number(expectedRows)});
    Timed t;
    t.ok = run.status == 0;
    t.process = run.seconds;
    t.rssKb = run.maxRssKb;
    QFile f(home + QStringLiteral("/seconds"));
    if (f.open(QIODevice::ReadOnly))
        t.command = f.readAll().toDouble();
    return t;
}

void print(const char* what, const QList<Timed>& runs) {
    QList<double> command, process;
    long rss = 0;
    for (const Timed& t : runs) {
        command << t.command;
        process << t.process;
        rss = std::max(rss, t.rssKb);
    }
    std::sort(command.begin(), command.end());
    std::sort(process.begin(), process.end());
    std::printf("%-44s %10.3f %10.3f %10.3f %10.1f\n", what, command[command.size() / 2],
                process[process.size() / 2], command.front(), rss / 1024.0);
    std::fflush(stdout);
}

// The home's account reads the whole Inbox every time.
void readWholeInbox(const QString& home) {
    mail::Profiles profiles(home + QStringLiteral("/.config/Torvane"));
    mail::Profile p = *profiles.find(QStringLiteral("Bench"));
    p.readWholeInbox = true;
    bench::mustSucceed(profiles.save(p), "save the profile");
}

QString newHome(const QString& work, const QString& name, const test::DovecotServer& server) {
    const QString home = work + u'/' + name;
    QDir(home).removeRecursively();
    QDir().mkpath(home + QStringLiteral("/Pelnar"));
    bench::writeProfile(home + QStringLiteral("/.config/Torvane"), server, QStringLiteral("imap"));
    return home;
}

bool copyFolder(const QString& from, const QString& to) {
    QDir().mkpath(to);
    for (const QFileInfo& e :
         QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString target = to + u'/' + e.fileName();
        if (e.isDir() ? !copyFolder(e.filePath(), target) : !QFile::copy(e.filePath(), target))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && qstrcmp(argv[1], "--child") == 0)
        return getEmails(argc, argv, QByteArray(argv[2]).toLongLong());

    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int messages = args.value(1, QStringLiteral("10000")).toInt();
    const int fresh = args.value(2, QStringLiteral("100")).toInt();
    const int rounds = std::max(1, args.value(3, QStringLiteral("3")).toInt());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir work;

    test::DovecotServer server;
    if (!server.start()) {
        std::fprintf(stderr, "Dovecot: %s\n", qPrintable(server.error()));
        return 1;
    }
    test::InboxShape shape;
    shape.messages = messages;
    const qint64 bytes = test::generateInbox(server.maildir(), shape);
    server.fixOwnership();
    std::printf("Inbox: %d messages, %.1f MB; then %d new ones\n", messages, bytes / 1e6, fresh);
    std::printf("%-44s %10s %10s %10s %10s\n", "", "command s", "process s", "best s", "peak MB");

    // A first retrieval of an Inbox of the new messages alone: what they cost.
    // (Its own Dovecot user is the same Inbox, so this runs before the big one
    // is in place: the generated Inbox is moved aside meanwhile.)
    const QString big = work.path() + QStringLiteral("/big");
    QDir().rename(server.maildir(), big);
    test::InboxShape small = shape;
    small.messages = fresh;
    small.seed = 2;
    const QString later = work.path() + QStringLiteral("/later");
    test::generateInbox(later, small);
    copyFolder(later, server.maildir());
    server.fixOwnership();
    {
        QList<Timed> runs;
        for (int r = 0; r < rounds; ++r) {
            const Timed t = retrieve(newHome(work.path(), QStringLiteral("alone"), server), fresh);
            if (!t.ok) {
                std::printf("retrieval of %d alone failed\n", fresh);
                return 1;
            }
            runs << t;
        }
        print(qPrintable(QStringLiteral("first retrieval, Inbox of %1").arg(fresh)), runs);
    }
    QDir(server.maildir()).removeRecursively();
    QDir().rename(big, server.maildir());
    server.fixOwnership();

    // Dovecot indexes the Inbox at its first reading: once, untimed.
    {
        const Timed t = retrieve(newHome(work.path(), QStringLiteral("warm"), server), messages);
        if (!t.ok) {
            std::printf("warm-up retrieval failed\n");
            return 1;
        }
    }
    QList<Timed> first;
    QString seeded;
    for (int r = 0; r < rounds; ++r) {
        const QString home = newHome(work.path(), QStringLiteral("first-%1").arg(r), server);
        const Timed t = retrieve(home, messages);
        if (!t.ok) {
            std::printf("first retrieval failed\n");
            return 1;
        }
        first << t;
        seeded = home;
    }
    print(qPrintable(QStringLiteral("first retrieval, Inbox of %1").arg(messages)), first);

    if (!deliver(later, server.maildir(), QStringLiteral("later")) || !server.fixOwnership()) {
        std::printf("could not deliver the new messages\n");
        return 1;
    }
    QList<Timed> second, whole;
    for (int r = 0; r < rounds; ++r) {
        // The settings name the database by its full path: each home gets its
        // own settings and a copy of the first run's database folder.
        const QString home = newHome(work.path(), QStringLiteral("second-%1").arg(r), server);
        copyFolder(seeded + QStringLiteral("/Pelnar"), home + QStringLiteral("/Pelnar"));
        const Timed t = retrieve(home, messages + fresh);
        if (!t.ok) {
            std::printf("second retrieval failed\n");
            return 1;
        }
        second << t;
        // The account that reads the whole Inbox stores all of it again.
        const QString again = newHome(work.path(), QStringLiteral("whole-%1").arg(r), server);
        copyFolder(seeded + QStringLiteral("/Pelnar"), again + QStringLiteral("/Pelnar"));
        readWholeInbox(again);
        const Timed w = retrieve(again, 2 * messages + fresh);
        if (!w.ok) {
            std::printf("whole-Inbox retrieval failed\n");
            return 1;
        }
        whole << w;
    }
    print(qPrintable(QStringLiteral("second retrieval, %1 new (only new mail)").arg(fresh)), second);
    print(qPrintable(QStringLiteral("second retrieval, whole Inbox read again")), whole);

    // system holds each message once after the two runs.
    auto db = Database::open(work.path() + QStringLiteral("/second-0/Pelnar/Pelnar.db"));
    if (db)
        std::printf(
            "system after two runs: %lld rows, %lld distinct subjects and senders, %lld recorded\n",
            scalar(**db, QStringLiteral("SELECT count(*) FROM system")),
            scalar(**db, QStringLiteral("SELECT count(*) FROM (SELECT DISTINCT subject, email, date, text "
                                        "FROM system)")),
            scalar(**db, QStringLiteral("SELECT count(*) FROM fetched")));
    server.stop();
    return 0;
}
