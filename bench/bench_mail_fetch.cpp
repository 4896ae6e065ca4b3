// Fetch of a generated Inbox (10,000 messages, about 20 KB each, a tenth with
// attachments) from the test Dovecot: the program's mail layer over IMAP (with
// STARTTLS) and IMAPS, and mbsync syncing the same Inbox into a local Maildir,
// each run as its own process so that its peak memory is its own.
//   bench_mail_fetch [messages] [rounds]
//   bench_mail_fetch --generate <maildir> [messages]   (only writes the Inbox)
#include "bench_mail_support.h"
#include "bench_spawn.h"
#include "platform/mail/MailSystem.h"
#include "support/DovecotServer.h"
#include "support/inboxgenerator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

using namespace pelnar;

namespace {

using bench::Run;
using bench::spawn;
using bench::writeMbsyncConfig;
using bench::writeProfile;

// Child: sign on with the profile in configFolder, read every message's fields.
int fetchAll(const QString& configFolder) {
    QElapsedTimer clock;
    clock.start();
    const bool phases = qEnvironmentVariableIsSet("PELNAR_BENCH_PHASES");
    auto phase = [&](const char* name) {
        if (phases)
            std::fprintf(stderr, "  %-8s %6lld ms\n", name, clock.elapsed());
    };
    mail::MailSystem mail(configFolder, nullptr);
    if (auto s = mail.signOn(); !s) {
        std::fprintf(stderr, "%s\n", qPrintable(s.error().message()));
        return 1;
    }
    phase("sign on");
    mail.setSessionId(mail.sessionId());
    if (auto s = mail.fetch(); !s) {
        std::fprintf(stderr, "%s\n", qPrintable(s.error().message()));
        return 1;
    }
    phase("list");
    qint64 chars = 0;
    for (qint64 i = 0; i < mail.count(); ++i) {
        if (auto s = mail.select(i); !s) {
            std::fprintf(stderr, "message %lld: %s\n", i, qPrintable(s.error().message()));
            return 1;
        }
        chars += mail.fields().noteText.size() + mail.fields().originatorAddress.size();
    }
    phase("messages");
    const qint64 n = mail.count();
    mail.signOff();
    phase("sign off");
    return n > 0 && chars > 0 ? 0 : 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == u"--fetch")
        return fetchAll(args.value(2));
    if (args.value(1) == u"--generate") { // --generate <maildir> [messages]: only write the Inbox
        test::InboxShape shape;
        shape.messages = args.value(3, QStringLiteral("10000")).toInt();
        return test::generateInbox(args.value(2), shape) < 0 ? 1 : 0;
    }

    const int messages = args.value(1, QStringLiteral("10000")).toInt();
    const int rounds = args.value(2, QStringLiteral("3")).toInt();
    test::DovecotServer server;
    if (!server.start()) {
        std::fprintf(stderr, "Dovecot: %s\n", qPrintable(server.error()));
        return 1;
    }
    QElapsedTimer gen;
    gen.start();
    test::InboxShape shape;
    shape.messages = messages;
    const qint64 bytes = test::generateInbox(server.maildir(), shape);
    server.fixOwnership();
    std::printf("Inbox: %d messages, %.1f MB (average %.1f KB), generated in %.1f s\n", messages, bytes / 1e6,
                bytes / 1024.0 / std::max(1, messages), gen.elapsed() / 1000.0);

    QTemporaryDir work;
    const QString self = QCoreApplication::applicationFilePath();
    struct Row {
        QString label;
        QStringList command;
        QString scheme;
        bool mbsync = false;
    };
    QList<Row> rows;
    for (const char* scheme : {"imap", "imaps"}) {
        const QString folder = work.path() + QStringLiteral("/config-") + QLatin1String(scheme);
        writeProfile(folder, server, QLatin1String(scheme));
        rows.append({QStringLiteral("Pelnar %1").arg(QLatin1String(scheme)),
                     {self, QStringLiteral("--fetch"), folder},
                     QLatin1String(scheme)});
    }
    for (bool implicitTls : {false, true}) {
        const QString folder =
            work.path() + (implicitTls ? QStringLiteral("/mbsync-imaps") : QStringLiteral("/mbsync-imap"));
        QDir().mkpath(folder);
        rows.append({implicitTls ? QStringLiteral("mbsync imaps") : QStringLiteral("mbsync imap"),
                     {QStringLiteral("mbsync"), QStringLiteral("-q"), QStringLiteral("-c"),
                      writeMbsyncConfig(folder, server, implicitTls), QStringLiteral("-a")},
                     folder,
                     true});
    }
    // One warm-up so that Dovecot's index exists before anyone is timed.
    spawn(rows[0].command);
    std::printf("%-14s %8s %8s %8s %10s %8s %9s\n", "", "best s", "median s", "worst s", "peak MB", "CPU s",
                "switches");
    for (const Row& row : rows) {
        QList<double> times, cpu;
        long rss = 0, switches = 0;
        for (int r = 0; r < rounds; ++r) {
            if (row.mbsync) {
                QDir(row.scheme + QStringLiteral("/near")).removeRecursively();
                QDir().mkpath(row.scheme + QStringLiteral("/near"));
            }
            const Run run = spawn(row.command);
            if (run.status != 0) {
                std::printf("%-14s failed (exit %d)\n", qPrintable(row.label), run.status);
                break;
            }
            times.append(run.seconds);
            cpu.append(run.cpuSeconds);
            rss = std::max(rss, run.maxRssKb);
            switches = std::max(switches, run.switches);
        }
        if (times.isEmpty())
            continue;
        std::sort(times.begin(), times.end());
        std::sort(cpu.begin(), cpu.end());
        std::printf("%-14s %8.2f %8.2f %8.2f %10.1f %8.2f %9ld\n", qPrintable(row.label), times.first(),
                    times[times.size() / 2], times.last(), rss / 1024.0, cpu[cpu.size() / 2], switches);
        std::fflush(stdout);
    }
    server.stop();
    return 0;
}
