// Writes a database for the start-up benchmark: master with 1,000,000 distinct
// addresses and system with 100,000 messages (bodies of 200 to 2,000 bytes),
// through the program's own schema.
//
//   bench_makedb <file> [master rows] [system rows] [mean body bytes]

#include "database/Database.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <cstdio>
#include <sqlite3.h>

using namespace pelnar;

namespace {

bool step(sqlite3* h, sqlite3_stmt* s) {
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    if (rc != SQLITE_DONE && rc != SQLITE_CONSTRAINT) {
        std::fprintf(stderr, "insert failed: %s\n", sqlite3_errmsg(h));
        return false;
    }
    return true;
}

void bind(sqlite3_stmt* s, int i, const QByteArray& v) {
    sqlite3_bind_text(s, i, v.constData(), int(v.size()), SQLITE_TRANSIENT);
}

const char* const kWords[] = {"delivery", "failed",  "message", "returned",  "address", "mailbox",
                              "unknown",  "please",  "meeting", "report",    "invoice", "the",
                              "and",      "of",      "to",      "order",     "Grüße",   "über",
                              "naïve",    "request", "status",  "permanent", "error",   "user"};

QByteArray words(QRandomGenerator& rng, int bytes) {
    QByteArray out;
    out.reserve(bytes + 16);
    while (out.size() < bytes) {
        out += kWords[rng.bounded(int(std::size(kWords)))];
        out += rng.bounded(12) == 0 ? "\r\n" : " ";
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_makedb <file> [master rows] [system rows] [mean body bytes]\n");
        return 2;
    }
    const QString path = args[1];
    const qint64 masterRows = args.size() > 2 ? args[2].toLongLong() : 1000000;
    const qint64 systemRows = args.size() > 3 ? args[3].toLongLong() : 100000;
    const int meanBody = args.size() > 4 ? args[4].toInt() : 1100;
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));

    QElapsedTimer timer;
    timer.start();
    auto opened = Database::open(path);
    if (!opened) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.error().message()));
        return 1;
    }
    sqlite3* h = (*opened)->handle();
    sqlite3_exec(h, "PRAGMA cache_size=-262144", nullptr, nullptr, nullptr);
    sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
    QRandomGenerator rng(20261218);

    sqlite3_stmt* m = nullptr;
    sqlite3_prepare_v2(h, "INSERT INTO master(email, name) VALUES (?, ?)", -1, &m, nullptr);
    for (qint64 i = 0; i < masterRows; ++i) {
        bind(m, 1,
             QByteArray("user") + QByteArray::number(i) + '@' + "host" +
                 QByteArray::number(rng.bounded(5000)) + ".example.com");
        if (i % 4 == 0)
            sqlite3_bind_null(m, 2); // added by hand or imported
        else
            bind(m, 2, QByteArray("Name ") + QByteArray::number(i) + " Surname");
        if (!step(h, m))
            return 1;
    }
    sqlite3_finalize(m);

    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(h, "INSERT INTO system(email, name, subject, date, text) VALUES (?, ?, ?, ?, ?)", -1,
                       &s, nullptr);
    qint64 bodyBytes = 0;
    for (qint64 i = 0; i < systemRows; ++i) {
        const qint64 sender = rng.bounded(int(std::max<qint64>(1, masterRows)));
        bind(s, 1,
             QByteArray("user") + QByteArray::number(sender) + "@host" + QByteArray::number(sender % 5000) +
                 ".example.com");
        bind(s, 2, QByteArray("Name ") + QByteArray::number(sender) + " Surname");
        bind(s, 3,
             i % 10 == 0 ? QByteArray("Undeliverable: Returned mail") : words(rng, 20 + rng.bounded(40)));
        bind(s, 4,
             QByteArray::number(1 + i % 28) + ".12.2026 " + QByteArray::number(10 + i % 12) + ":" +
                 QByteArray::number(10 + i % 50) + ":00");
        const QByteArray body = words(rng, 200 + rng.bounded(std::max(1, 2 * meanBody - 400)));
        bodyBytes += body.size();
        bind(s, 5, body);
        if (!step(h, s))
            return 1;
    }
    sqlite3_finalize(s);
    sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_exec(h, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    opened->reset();
    std::printf("%s: master %lld rows, system %lld rows (bodies %lld MB), %.1f s, file %lld MB\n",
                qPrintable(path), masterRows, systemRows, bodyBytes >> 20, timer.elapsed() / 1000.0,
                QFile(path).size() >> 20);
    return 0;
}
