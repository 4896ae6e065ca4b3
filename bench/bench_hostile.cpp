// Hostile input of growing size through the text paths that read received
// mail: HTML that repeats <script>, <style>, <head>, comments and unclosed
// tags, read to text; and a returned message of random addresses whose
// deletion keys are replayed against the tables. Each prints time per size
// and the peak resident memory of the process (run one mode per process).
//
//   bench_hostile html [largest bytes, default 1600000]
//   bench_hostile replay [bounce bytes, default 5600000] [master rows, default 100000]
//   bench_hostile attachment [megabytes, default 200]   (composes a message with it)

#include "bench_support.h"
#include "database/Database.h"
#include "intake/DeletionLog.h"
#include "intake/Replay.h"
#include "intake/ReturnedMail.h"
#include "platform/mail/MessageFields.h"
#include "platform/mail/Sender.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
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
    }), "fill");

    // The returned message: a few lines of text, then random addresses.
    QString bounce = QStringLiteral("This message was not delivered to the following recipients:\r\n");
    while (bounce.size() < bounceBytes)
        bounce += randomAddress(rng) + QStringLiteral("\r\n");
    QElapsedTimer t;
    t.start();
    const QStringList items = returnedmail::itemsOfMessage(QStringLiteral("mailer-daemon@example.org"), bounce);
    const deletionlog::Keys keys = deletionlog::keysOfLines(items);
    const double readSecs = double(t.nsecsElapsed()) / 1e9;
    t.restart();
    const Status s = replay::apply(**db, keys);
    const double replaySecs = double(t.nsecsElapsed()) / 1e9;
    if (!s) {
        std::fprintf(stderr, "replay: %s\n", qPrintable(s.error().message()));
        return 1;
    }
    std::printf("bounce of %lld bytes: %lld keys read in %.2f s, replayed against %lld master rows in %.2f s\n",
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
    std::fprintf(stderr, "usage: bench_hostile html [bytes] | replay [bounce bytes] [master rows] | attachment [MB]\n");
    return 2;
}
