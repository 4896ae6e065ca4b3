// Replay of a batch log of 1,000 address keys against master (1,000,000 rows)
// and system (100,000 rows): the one-pass replay, timed, beside the same keys
// run as one DELETE statement per key and field with the sqlite3 command-line
// tool on a copy of the same file. Also the replay of a block that holds only
// its date line.
//
//   bench_replay [--master N] [--system N] [--keys N] [--folder DIR] [--no-naive]

#include "bench_support.h"
#include "database/Database.h"
#include "database/Query.h"
#include "intake/deletionlog.h"
#include "intake/replay.h"
#include "platform/addresstext.h"
#include "platform/datetimetext.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

using namespace pelnar;

namespace {

qint64 option(const QStringList& args, const QString& name, qint64 def) {
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1].toLongLong() : def;
}

QString address(qint64 i) {
    return QStringLiteral("user%1.%2@mail%3.example")
        .arg(i, 7, 10, QLatin1Char('0'))
        .arg(i % 97)
        .arg(i % 1000);
}

std::unique_ptr<Database> open(const QString& path) {
    auto db = Database::open(path);
    if (!db) {
        std::fprintf(stderr, "open %s: %s\n", qPrintable(path), qPrintable(db.error().message()));
        std::exit(1);
    }
    return std::move(*db);
}

void fill(const QString& path, qint64 masterRows, qint64 systemRows) {
    auto db = open(path);
    QSqlQuery(db->connection()).exec(QStringLiteral("PRAGMA cache_size=-262144"));
    bench::mustSucceed(db->transaction([&]() -> Status {
        QSqlQuery m(db->connection());
        m.prepare(QStringLiteral("INSERT INTO master(email, name) VALUES (?, ?)"));
        for (qint64 i = 0; i < masterRows; ++i) {
            m.addBindValue(address(i));
            m.addBindValue(QStringLiteral("User %1").arg(i));
            m.exec();
        }
        QSqlQuery s(db->connection());
        s.prepare(
            QStringLiteral("INSERT INTO system(email, name, subject, date, text) VALUES (?, ?, ?, ?, ?)"));
        QRandomGenerator rng(7);
        for (qint64 i = 0; i < systemRows; ++i) {
            const qint64 from = qint64(rng.bounded(quint32(masterRows)));
            s.addBindValue(address(from));
            s.addBindValue(QStringLiteral("User %1").arg(from));
            s.addBindValue(i % 50 == 0 ? QStringLiteral("MAIL DELIVERY FAILURE")
                                       : QStringLiteral("Order %1").arg(i));
            s.addBindValue(QStringLiteral("14/12/2026 10:00:30"));
            s.addBindValue(QStringLiteral("Hello,\r\nplease send the catalogue.\r\n"));
            s.exec();
        }
        return {};
    }),
                       "fill");
}

QString sqlLiteral(const QString& text) {
    QString t = text;
    t.replace(u'\'', QStringLiteral("''"));
    return u'\'' + t + u'\'';
}

QString contents(Database& db) {
    QSqlQuery q(db.connection());
    q.exec(QStringLiteral(
        "SELECT (SELECT count(*) FROM master), (SELECT total(length(email)) FROM master), "
        "(SELECT count(*) FROM system), (SELECT total(length(email) + length(subject)) FROM system)"));
    q.next();
    return QStringLiteral("master %1 rows (%2 chars), system %3 rows (%4 chars)")
        .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qint64 masterRows = option(args, QStringLiteral("--master"), 1000000);
    const qint64 systemRows = option(args, QStringLiteral("--system"), 100000);
    const qint64 keyCount = option(args, QStringLiteral("--keys"), 1000);
    const bool naive = !args.contains(QStringLiteral("--no-naive"));
    QTemporaryDir tmp;
    const qsizetype f = args.indexOf(QStringLiteral("--folder"));
    const QString folder = f >= 0 && f + 1 < args.size() ? args[f + 1] : tmp.path();
    QDir().mkpath(folder);
    const QString fastPath = folder + QStringLiteral("/replay-fast.db");
    const QString naivePath = folder + QStringLiteral("/replay-naive.db");
    for (const QString& p : {fastPath, naivePath})
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(p + suffix);

    QElapsedTimer timer;
    timer.start();
    fill(fastPath, masterRows, systemRows);
    std::printf("filled master %lld rows, system %lld rows in %.1f s\n", masterRows, systemRows,
                double(timer.elapsed()) / 1000);
    if (naive)
        QFile::copy(fastPath, naivePath);

    // The batch log of a large bounce run: addresses of master (most of them
    // also senders in system) and some that are not stored at all.
    QStringList lines;
    QRandomGenerator rng(11);
    for (qint64 k = 0; k < keyCount; ++k)
        lines << (k % 10 == 9 ? QStringLiteral("gone%1@nowhere.example").arg(k)
                              : address(qint64(rng.bounded(quint32(masterRows)))));
    const intake::DeletionKeys keys = intake::keysOfLines(lines);

    auto db = open(fastPath);
    // A filter pass that found nothing logs a block of only its date line; it
    // must cost nothing, however large system is.
    // Beside it, the same block with a line that is no date: the pass over
    // system that the date line used to cost as a key.
    for (const QString& first :
         {platform::formatDateTime(QDateTime::currentDateTime()), QStringLiteral("no date")}) {
        const QStringList emptyBlock = intake::deletionBlock(first, QString()).split(QStringLiteral("\r\n"));
        timer.restart();
        if (Status e = intake::replayKeys(*db, intake::keysOfLines(emptyBlock)); !e) {
            std::fprintf(stderr, "replay: %s\n", qPrintable(e.error().message()));
            return 1;
        }
        std::printf("replay of a block holding only \"%s\": %.6f s\n", qPrintable(first),
                    double(timer.nsecsElapsed()) / 1e9);
    }
    timer.restart();
    const Status s = intake::replayKeys(*db, keys);
    const double fastSecs = double(timer.nsecsElapsed()) / 1e9;
    if (!s) {
        std::fprintf(stderr, "replay: %s\n", qPrintable(s.error().message()));
        return 1;
    }
    const QString fastResult = contents(*db);
    db.reset();
    std::printf("one-pass replay of %lld keys: %.3f s\n  -> %s\n", qint64(keys.all.size()), fastSecs,
                qPrintable(fastResult));
    if (!naive)
        return 0;

    // The same keys, one statement per key and field, in one transaction.
    QString script = QStringLiteral("BEGIN;\n");
    // An address key deletes the same address (trimmed, case ignored); the
    // keys here are ASCII, so lower() is the whole case folding.
    const QString around = sqlLiteral(platform::addressAroundCharacters());
    for (const QString& key : keys.all) {
        const QString pattern = sqlLiteral(containsPattern(key));
        const QString same = sqlLiteral(platform::addressKey(key));
        script += QStringLiteral("DELETE FROM system WHERE lower(trim(email, %1)) = %2;\n").arg(around, same);
        script += QStringLiteral("DELETE FROM master WHERE lower(trim(email, %1)) = %2;\n").arg(around, same);
        script += QStringLiteral("DELETE FROM system WHERE subject LIKE %1 ESCAPE '\\';\n").arg(pattern);
    }
    script += QStringLiteral("COMMIT;\n");
    const QString sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (sqlite3.isEmpty()) {
        std::fprintf(stderr, "sqlite3 command-line tool not found (Debian package sqlite3)\n");
        return 1;
    }
    QProcess cli;
    cli.start(sqlite3, {naivePath});
    cli.waitForStarted();
    timer.restart();
    cli.write(script.toUtf8());
    cli.closeWriteChannel();
    cli.waitForFinished(-1);
    const double naiveSecs = double(timer.nsecsElapsed()) / 1e9;
    if (cli.exitCode() != 0) {
        std::fprintf(stderr, "sqlite3: %s\n", cli.readAllStandardError().constData());
        return 1;
    }
    auto naiveDb = open(naivePath);
    const QString naiveResult = contents(*naiveDb);
    std::printf("sqlite3 with %lld DELETE statements: %.1f s\n  -> %s\n", qint64(keys.all.size()) * 3,
                naiveSecs, qPrintable(naiveResult));
    std::printf("speed-up %.0fx, same result: %s\n", naiveSecs / fastSecs,
                fastResult == naiveResult ? "yes" : "NO");
    return fastResult == naiveResult ? 0 : 1;
}
