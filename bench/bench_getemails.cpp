// "Get Emails" of a generated Inbox (10,000 messages, about 20 KB each, a tenth
// with attachments) from the test Dovecot over IMAP (STARTTLS) and IMAPS, through
// the real window (offscreen) on a database whose `system` holds 100,000 rows and
// `master` 1,000,000, side by side with mbsync (FSync no) syncing the same Inbox.
// Every run is its own process, so its peak resident memory is its own.
//   bench_getemails [messages] [rounds] [system rows] [master rows]
// The questions are answered: Cancel to both filters, OK to the profile.
#include "app/Kestrane.h"
#include "bench_support.h"
#include "app/pages/SystemPage.h"
#include "database/Database.h"
#include "platform/Clock.h"
#include "platform/SettingsStorage.h"
#include "platform/Ui.h"
#include "platform/mail/MailSystem.h"
#include "platform/paths.h"
#include "settings/SettingsStore.h"
#include "support/DovecotServer.h"
#include "support/InboxGenerator.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include "bench_mail_support.h"
#include "bench_spawn.h"
#include <algorithm>
#include <cstdio>

using namespace pelnar;

namespace {

using bench::Run;
using bench::spawn;
using bench::writeMbsyncConfig;
using bench::writeProfile;

qint64 count(Database& db, const QString& table) {
    QSqlQuery q(db.connection());
    q.exec(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table));
    return q.next() ? q.value(0).toLongLong() : -1;
}

// Child: the whole window on $HOME, one press of "Get Emails". Writes the
// command's own time to $HOME/seconds.
int getEmails(int argc, char** argv, qint64 expectedSystemRows) {
    QApplication app(argc, argv);
    SettingsStorage storage(paths::configFolder());
    SettingsStore settings(storage);
    settings.write(keys::Profile, QStringLiteral("Bench"));
    settings.write(keys::WarningMessages, QStringLiteral("1"));
    // Every box is answered; the two filter questions with Cancel. Failures are printed.
    bench::AnsweringUi ui;
    bool failed = false;
    ui.answer = [&failed](const QString& text, Buttons buttons, Icon icon) -> std::optional<Answer> {
        if (icon == Icon::Exclamation || icon == Icon::Stop) {
            std::fprintf(stderr, "message: %s\n", qPrintable(text));
            failed = true;
        }
        if (buttons == Buttons::OkCancel && text.startsWith(QStringLiteral("Do you want delete")))
            return Answer::Cancel;
        return std::nullopt;
    };
    mail::MailSystem mail(paths::configFolder(), nullptr);
    SystemClock clock;
    Kestrane window(Services{settings, ui, mail, clock});
    window.show();
    QCoreApplication::processEvents();
    QElapsedTimer t;
    t.start();
    window.systemPage->Command2->click();
    const double seconds = t.nsecsElapsed() / 1e9;
    QFile out(QDir::homePath() + QStringLiteral("/seconds"));
    out.open(QIODevice::WriteOnly);
    out.write(QByteArray::number(seconds, 'f', 3));
    out.close();
    auto db = Database::open(paths::defaultDatabasePath());
    if (failed || !db || count(**db, schema::System) != expectedSystemRows) {
        std::fprintf(stderr, "system rows: %lld, expected %lld\n", db ? count(**db, schema::System) : -1,
                     expectedSystemRows);
        return 1;
    }
    return 0;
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
        q.prepare(QStringLiteral("INSERT INTO system (email, subject, date, name, text) VALUES (?, ?, ?, ?, ?)"));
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

QString median(QList<double> v) {
    std::sort(v.begin(), v.end());
    return QString::number(v[v.size() / 2], 'f', 2);
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && qstrcmp(argv[1], "--child") == 0)
        return getEmails(argc, argv, QByteArray(argv[2]).toLongLong());

    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int messages = args.value(1, QStringLiteral("10000")).toInt();
    const int rounds = std::max(1, args.value(2, QStringLiteral("3")).toInt());
    const qint64 systemRows = args.value(3, QStringLiteral("100000")).toLongLong();
    const qint64 masterRows = args.value(4, QStringLiteral("1000000")).toLongLong();

    test::DovecotServer server;
    if (!server.start()) {
        std::fprintf(stderr, "Dovecot: %s\n", qPrintable(server.error()));
        return 1;
    }
    test::InboxShape shape;
    shape.messages = messages;
    const qint64 bytes = test::generateInbox(server.maildir(), shape);
    server.fixOwnership();
    std::printf("Inbox: %d messages, %.1f MB (average %.1f KB)\n", messages, bytes / 1e6,
                bytes / 1024.0 / std::max(1, messages));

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

    // One untimed sync first, so that Dovecot has indexed the new Inbox before
    // anyone is timed.
    {
        const QString folder = work.path() + QStringLiteral("/warm-up");
        QDir().mkpath(folder + QStringLiteral("/near"));
        spawn({QStringLiteral("mbsync"), QStringLiteral("-q"), QStringLiteral("-c"),
               writeMbsyncConfig(folder, server, false), QStringLiteral("-a")});
        QDir(folder).removeRecursively();
    }

    std::printf("%-16s %10s %10s %10s %10s\n", "", "command s", "process s", "best s", "peak MB");
    for (const char* scheme : {"imap", "imaps"}) {
        QList<double> command, process;
        long rss = 0;
        for (int r = 0; r < rounds; ++r) {
            const QString home = work.path() + QStringLiteral("/home-%1-%2").arg(QLatin1String(scheme)).arg(r);
            QDir().mkpath(home + QStringLiteral("/Pelnar"));
            QFile::copy(seed, home + QStringLiteral("/Pelnar/Pelnar.db"));
            writeProfile(home + QStringLiteral("/.config/Torvane"), server, QLatin1String(scheme));
            qputenv("HOME", home.toLocal8Bit());
            qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toLocal8Bit());
            const Run run = spawn({self, QStringLiteral("--child"), QString::number(systemRows + messages)});
            if (run.status != 0) {
                std::printf("Get Emails %-5s failed (exit %d)\n", scheme, run.status);
                break;
            }
            QFile f(home + QStringLiteral("/seconds"));
            f.open(QIODevice::ReadOnly);
            command.append(f.readAll().toDouble());
            process.append(run.seconds);
            rss = std::max(rss, run.maxRssKb);
            QDir(home).removeRecursively();
        }
        if (!command.isEmpty())
            std::printf("Get Emails %-5s %10s %10s %10.2f %10.1f\n", scheme, qPrintable(median(command)),
                        qPrintable(median(process)), *std::min_element(command.begin(), command.end()),
                        rss / 1024.0);
        std::fflush(stdout);
    }
    for (bool implicitTls : {false, true}) {
        const QString folder = work.path() + (implicitTls ? QStringLiteral("/mbsync-imaps") : QStringLiteral("/mbsync-imap"));
        QDir().mkpath(folder);
        const QString config = writeMbsyncConfig(folder, server, implicitTls);
        QList<double> times;
        long rss = 0;
        for (int r = 0; r < rounds; ++r) {
            QDir(folder + QStringLiteral("/near")).removeRecursively();
            QDir().mkpath(folder + QStringLiteral("/near"));
            const Run run = spawn({QStringLiteral("mbsync"), QStringLiteral("-q"), QStringLiteral("-c"), config,
                                   QStringLiteral("-a")});
            if (run.status != 0) {
                std::printf("mbsync failed (exit %d)\n", run.status);
                break;
            }
            times.append(run.seconds);
            rss = std::max(rss, run.maxRssKb);
        }
        if (!times.isEmpty())
            std::printf("mbsync %-9s %10s %10s %10.2f %10.1f\n", implicitTls ? "imaps" : "imap", "",
                        qPrintable(median(times)), *std::min_element(times.begin(), times.end()), rss / 1024.0);
        std::fflush(stdout);
    }
    server.stop();
    return 0;
}
