// Exports a master table of a million rows through the real File > Export
// command (the view re-read on the whole table, then the file written), and the
// same rows with the sqlite3 tool for comparison.
//
//   bench_export [rows=1000000]

#include "app/commands/MenuCommands.h"
#include "bench_import_support.h"
#include "importexport/addressexport.h"

#include <QApplication>
#include <QFileInfo>

using namespace pelnar;
using namespace pelnar::bench;

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const qint64 rows = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000;

    App a;
    const QString dbPath = platform::defaultDatabasePath();
    {
        auto db = Database::open(dbPath);
        if (!db)
            return 2;
        QSqlDatabase& c = (*db)->connection();
        c.transaction();
        QSqlQuery q(c);
        q.prepare(QStringLiteral("INSERT INTO master (email, name) VALUES (?, ?)"));
        for (qint64 i = 0; i < rows; ++i) {
            q.bindValue(0, QStringLiteral("user%1@example%2.com").arg(i).arg(i % 97));
            q.bindValue(1, i % 3 ? QVariant(QStringLiteral("User %1").arg(i)) : QVariant());
            q.exec();
        }
        c.commit();
        execOrDie(c, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }

    Kestrane& w = a.open();
    // A search result on view, as a user would have before exporting.
    w.Data2()->setRecordSource(
        Query::contains(schema::Master, QStringLiteral("email"), QStringLiteral("user7@")));
    bench::mustSucceed(w.Data2()->refresh(), "refresh");
    std::printf("window open, %lld rows on view, peak %.0f MB\n", (long long)w.Data2()->recordCount(),
                peakMb());

    const QString out = a.file(QStringLiteral("export.csv"));
    a.ui.paths = {out};
    QElapsedTimer t;
    t.start();
    w.menus()->Export_Click();
    const double ours = t.nsecsElapsed() / 1e9;
    std::printf("File > Export of %lld rows: %.2f s, %.1f MB written, peak %.0f MB\n",
                (long long)w.Data2()->recordCount(), ours, QFileInfo(out).size() / 1e6, peakMb());

    t.restart();
    bench::mustSucceed(w.Data2()->refresh(), "refresh");
    const double tRefresh = t.nsecsElapsed() / 1e9;
    t.restart();
    bench::mustSucceed(importexport::writeAddresses(w.Data2()->rowSet(), a.file(QStringLiteral("again.csv"))),
                       "write");
    const double tWrite = t.nsecsElapsed() / 1e9;
    std::printf("steps: view re-read %.2f s, file written %.2f s\n", tRefresh, tWrite);

    const double tool =
        sqliteTool(dbPath, {QStringLiteral(".once %1").arg(a.file(QStringLiteral("tool.csv"))),
                            QStringLiteral("SELECT email FROM master;")});
    std::printf("sqlite3 .once + SELECT email: %.2f s, %.1f MB\n", tool,
                QFileInfo(a.file(QStringLiteral("tool.csv"))).size() / 1e6);
    return 0;
}
