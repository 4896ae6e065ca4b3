// Hostile input of growing size through the text paths that read received
// mail: HTML that repeats <script>, <style>, <head>, comments and unclosed
// tags, read to text; and a returned message of random addresses whose
// deletion keys are replayed against the tables. Each prints time per size
// and the peak resident memory of the process (run one mode per process).
//
//   bench_hostile html [largest bytes, default 1600000]
//   bench_hostile replay [bounce bytes, default 5600000] [master rows, default 100000]
//   bench_hostile attachment [megabytes, default 200]   (composes a message with it)
//   bench_hostile send [megabytes, default 200]   (sends it to the SMTP test server)
//
// The send mode starts tests/servers/smtp_server.py detached, so that the
// server's own memory (it keeps the whole message) is not counted in the
// figures of /usr/bin/time -v, which covers this process and the children it
// waits for.

#include "bench_support.h"
#include "database/Database.h"
#include "intake/deletionlog.h"
#include "intake/replay.h"
#include "intake/returnedmail.h"
#include "platform/mail/messagefields.h"
#include "platform/mail/sender.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>

using namespace pelnar;

namespace {

long peakMegabytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

QString repeatedTo(const QString& piece, qsizetype bytes) {
    QString out;
    out.reserve(bytes + piece.size());
    while (out.size() < bytes)
        out += piece;
    return out;
}

int html(qsizetype largest) {
    const QList<std::pair<const char*, QString>> shapes = {
        {"unclosed <script>", QStringLiteral("<script>x ")},
        {"unclosed <style>", QStringLiteral("<style type=a>x ")},
        {"unclosed <head>", QStringLiteral("<HEAD>x ")},
        {"unclosed comment", QStringLiteral("<!-- x ")},
        {"'<' without '>'", QStringLiteral("<br <p x ")},
        {"closed <script>", QStringLiteral("<script>a</script>b ")},
    };
    for (const auto& [name, piece] : shapes) {
        for (qsizetype size = 50000; size <= largest; size *= 2) {
            const QString text = repeatedTo(piece, size);
            QElapsedTimer t;
            t.start();
            const QString out = mail::htmlToText(text);
            std::printf("%-20s %8lld chars: %8.3f s (%lld chars of text)\n", name, qint64(size),
                        double(t.nsecsElapsed()) / 1e9, qint64(out.size()));
            std::fflush(stdout);
            if (t.elapsed() > 60000)
                break;
        }
    }
    std::printf("peak resident memory: %ld MB\n", peakMegabytes());
    return 0;
}

QString randomAddress(QRandomGenerator& rng) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString out;
    for (int i = 0, n = 6 + int(rng.bounded(10)); i < n; ++i)
        out += QLatin1Char(letters[rng.bounded(36)]);
    out += u'@';
    for (int i = 0, n = 5 + int(rng.bounded(8)); i < n; ++i)
        out += QLatin1Char(letters[rng.bounded(26)]);
    return out + QStringLiteral(".example");
}

int replayBounce(qsizetype bounceBytes, qint64 masterRows) {
    QTemporaryDir dir;
    auto db = Database::open(dir.filePath(QStringLiteral("bench.db")));
    if (!db) {
        std::fprintf(stderr, "open: %s\n", qPrintable(db.error().message()));
        return 1;
    }
    QRandomGenerator rng(5);
    bench::mustSucceed((*db)->transaction([&]() -> Status {
        QSqlQuery m((*db)->connection());
        m.prepare(QStringLiteral("INSERT INTO master(email, name) VALUES (?, ?)"));
        for (qint64 i = 0; i < masterRows; ++i) {
            m.addBindValue(randomAddress(rng));
            m.addBindValue(QStringLiteral("User %1").arg(i));
            m.exec();
        }
        return {};
    }),
                       "fill");

    // The returned message: a few lines of text, then random addresses.
    QString bounce = QStringLiteral("This message was not delivered to the following recipients:\r\n");
    while (bounce.size() < bounceBytes)
        bounce += randomAddress(rng) + QStringLiteral("\r\n");
    QElapsedTimer t;
    t.start();
    const QStringList items = intake::itemsOfMessage(QStringLiteral("mailer-daemon@example.org"), bounce);
    const intake::DeletionKeys keys = intake::keysOfLines(items);
    const double readSecs = double(t.nsecsElapsed()) / 1e9;
    t.restart();
    const Status s = intake::replayKeys(**db, keys);
    const double replaySecs = double(t.nsecsElapsed()) / 1e9;
    if (!s) {
        std::fprintf(stderr, "replay: %s\n", qPrintable(s.error().message()));
        return 1;
    }
    std::printf(
        "bounce of %lld bytes: %lld keys read in %.2f s, replayed against %lld master rows in %.2f s\n",
        qint64(bounceBytes), qint64(keys.all.size()), readSecs, masterRows, replaySecs);
    std::printf("peak resident memory: %ld MB\n", peakMegabytes());
    return 0;
}

int attachment(qint64 megabytes) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.bin"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        const QByteArray block(1 << 20, 'x');
        for (qint64 i = 0; i < megabytes; ++i)
            f.write(block);
    }
    mail::Profile profile;
    profile.from = QStringLiteral("me@example.org");
    mail::OutgoingMessage m;
    m.recipients.append({mail::RecipientType::To, QStringLiteral("you@example.org")});
    m.subject = QStringLiteral("Big");
    m.attachmentPath = path;
    QElapsedTimer t;
    t.start();
    const Result<QByteArray> mime = mail::composeMessage(profile, m);
    if (!mime) {
        std::fprintf(stderr, "compose: %s\n", qPrintable(mime.error().message()));
        return 1;
    }
    std::printf("attachment of %lld MB composed into %lld MB in %.2f s\n", megabytes,
                qint64(mime->size() >> 20), double(t.nsecsElapsed()) / 1e9);
    std::printf("peak resident memory: %ld MB\n", peakMegabytes());
    return 0;
}

bool writeBlocks(const QString& path, qint64 megabytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, 'x');
    for (qint64 i = 0; i < megabytes; ++i) {
        block[0] = char(i); // not one long run of the same byte
        if (f.write(block) != block.size())
            return false;
    }
    return true;
}

int sendAttachment(qint64 megabytes) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.bin"));
    if (!writeBlocks(path, megabytes))
        return 1;
    const QString script = QFileInfo(QStringLiteral(__FILE__))
                               .dir()
                               .absoluteFilePath(QStringLiteral("../tests/servers/smtp_server.py"));
    const QString serverDir = dir.filePath(QStringLiteral("server"));
    QDir().mkpath(serverDir);
    QProcess server;
    server.setProgram(QStringLiteral("/usr/bin/python3"));
    server.setArguments({script, QStringLiteral("--dir"), serverDir, QStringLiteral("--user"),
                         QStringLiteral("bench"), QStringLiteral("--password"), QStringLiteral("bench-pass"),
                         QStringLiteral("--max-size"), QString::number(4LL << 30)});
    server.setStandardOutputFile(dir.filePath(QStringLiteral("server.out")));
    qint64 pid = 0;
    if (!server.startDetached(&pid))
        return 1;
    QByteArray ready;
    for (int i = 0; i < 200 && !ready.contains('\n'); ++i) {
        QThread::msleep(50);
        QFile out(dir.filePath(QStringLiteral("server.out")));
        if (out.open(QIODevice::ReadOnly))
            ready = out.readAll();
    }
    const QList<QByteArray> words = ready.trimmed().split(' ');
    if (words.size() != 3) {
        ::kill(pid_t(pid), SIGTERM);
        std::fprintf(stderr, "SMTP server did not start\n");
        return 1;
    }
    mail::Profile profile;
    profile.name = QStringLiteral("Bench");
    profile.outgoing = QStringLiteral("smtp://127.0.0.1:") + QString::fromLatin1(words[1]);
    profile.user = QStringLiteral("bench");
    profile.from = QStringLiteral("me@example.org");
    profile.caFile = serverDir + QStringLiteral("/cert.pem");
    mail::OutgoingMessage m;
    m.recipients.append({mail::RecipientType::To, QStringLiteral("you@example.org")});
    m.subject = QStringLiteral("Big");
    m.noteText = QStringLiteral("The file is attached.");
    m.attachmentPath = path;
    QElapsedTimer t;
    t.start();
    const Status s = mail::sendMessage(profile, Secret(QStringLiteral("bench-pass")), m, 600);
    const double secs = double(t.nsecsElapsed()) / 1e9;
    ::kill(pid_t(pid), SIGTERM);
    if (!s) {
        std::fprintf(stderr, "send: %s\n", qPrintable(s.error().message()));
        return 1;
    }
    QThread::msleep(200);
    const QFileInfo eml(serverDir + QStringLiteral("/0001.eml"));
    std::printf("attachment of %lld MB sent in %.2f s (server stored %lld MB)\n", megabytes, secs,
                qint64(eml.size() >> 20));
    std::printf("peak resident memory: %ld MB\n", peakMegabytes());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    if (mode == u"html")
        return html(args.value(2, QStringLiteral("1600000")).toLongLong());
    if (mode == u"replay")
        return replayBounce(args.value(2, QStringLiteral("5600000")).toLongLong(),
                            args.value(3, QStringLiteral("100000")).toLongLong());
    if (mode == u"attachment")
        return attachment(args.value(2, QStringLiteral("200")).toLongLong());
    if (mode == u"send")
        return sendAttachment(args.value(2, QStringLiteral("200")).toLongLong());
    std::fprintf(stderr,
                 "usage: bench_hostile html [bytes] | replay [bounce bytes] [master rows] | attachment [MB] "
                 "| send [MB]\n");
    return 2;
}
