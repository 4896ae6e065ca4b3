// Imports a generated file of addresses into a master table that already holds
// rows, through the real File > Import command, and the same file with the
// sqlite3 tool's .import (CSV mode, the same page cache as the program's
// import) into a copy of the table; then the same for the list-cleaning
// window's import table.
//
//   bench_import [lines=1000000] [existing=100000]

#include "app/TextManipulator.h"
#include "app/commands/MenuCommands.h"
#include "app/frmIMport.h"
#include "bench_import_support.h"
#include "bench_support.h"
#include "importexport/addressimport.h"

#include <QApplication>
#include <QTextStream>

using namespace pelnar;
using namespace pelnar::bench;

namespace {

struct Generated {
    qint64 lines = 0, withoutAt = 0, repeats = 0, unique = 0;
};

// Every 20th line has no "@"; every 10th address repeats an earlier one.
Generated generate(const QString& importFile, qint64 lines) {
    QFile all(importFile);
    if (!all.open(QIODevice::WriteOnly))
        std::exit(2);
    Generated g;
    QByteArray a;
    qint64 address = 0;
    for (qint64 i = 0; i < lines; ++i) {
        QByteArray line;
        if (i % 20 == 7) {
            line = "no address on this line " + QByteArray::number(i);
            ++g.withoutAt;
        } else if (address % 10 == 9) {
            line = "user" + QByteArray::number(address - 5) + "@example.com";
            ++address;
            ++g.repeats;
        } else {
            line = "user" + QByteArray::number(address) + "@example.com";
            ++address;
            ++g.unique;
        }
        a += line + "\r\n";
        if (a.size() > (1 << 20)) {
            all.write(a);
            a.clear();
        }
    }
    all.write(a);
    g.lines = lines;
    return g;
}

// The sqlite3 tool's import of the program's own input file, with the page
// cache the program's import gives its connection.
double toolImport(const QString& db, const QString& file, const QString& table) {
    return sqliteTool(db, {QStringLiteral("PRAGMA cache_size=-%1").arg(importexport::kImportCacheKiB),
                           QStringLiteral(".mode csv"), QStringLiteral(".import %1 %2").arg(file, table)});
}

qint64 count(const QString& dbPath, const QString& table) {
    auto db = Database::open(dbPath);
    if (!db)
        return -1;
    QSqlQuery q((*db)->connection());
    q.exec(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table));
    return q.next() ? q.value(0).toLongLong() : -1;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const qint64 lines = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000;
    const qint64 existing = argc > 2 ? QByteArray(argv[2]).toLongLong() : 100000;

    App a;
    const QString importFile = a.file(QStringLiteral("import.csv"));
    const Generated g = generate(importFile, lines);
    std::printf("file: %lld lines, %lld without @, %lld repeated addresses, %lld distinct, %.1f MB\n",
                (long long)g.lines, (long long)g.withoutAt, (long long)g.repeats, (long long)g.unique,
                QFileInfo(importFile).size() / 1e6);

    // master with its existing rows; the tool gets a copy of the file with one-column
    // copies of master (same collation, same unique index) and of import.
    const QString dbPath = platform::defaultDatabasePath();
    const QString toolDb = a.file(QStringLiteral("tool.db"));
    {
        auto db = Database::open(dbPath);
        if (!db)
            return 2;
        QSqlDatabase& c = (*db)->connection();
        c.transaction();
        QSqlQuery q(c);
        q.prepare(QStringLiteral("INSERT INTO master (email, name) VALUES (?, ?)"));
        for (qint64 i = 0; i < existing; ++i) {
            q.bindValue(0, QStringLiteral("old%1@example.org").arg(i));
            q.bindValue(1, QStringLiteral("Old %1").arg(i));
            q.exec();
        }
        c.commit();
        execOrDie(c, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    QFile::copy(dbPath, toolDb);
    {
        auto db = Database::open(toolDb);
        if (!db)
            return 2;
        QSqlDatabase& c = (*db)->connection();
        execOrDie(c, QStringLiteral("CREATE TABLE master_copy (email TEXT COLLATE NOCASE)"));
        execOrDie(c, QStringLiteral("INSERT INTO master_copy SELECT email FROM master"));
        execOrDie(c, QStringLiteral("CREATE UNIQUE INDEX master_copy_email ON master_copy(email)"));
        execOrDie(c, QStringLiteral("CREATE TABLE import_copy (email TEXT)"));
        execOrDie(c, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }

    Kestrane& w = a.open();
    std::printf("window open on %lld master rows, peak %.0f MB\n", (long long)w.Data2()->recordCount(),
                peakMb());

    a.ui.paths = {importFile};
    QElapsedTimer t;
    t.start();
    w.menus()->Import_Click();
    const double ours = t.nsecsElapsed() / 1e9;
    const double peak = peakMb();
    const double tool = toolImport(toolDb, importFile, QStringLiteral("master_copy"));
    std::printf("File > Import into master: %.2f s, master now %lld rows (grid %lld), peak %.0f MB\n", ours,
                (long long)count(dbPath, QStringLiteral("master")), (long long)w.Data2()->recordCount(),
                peak);
    std::printf("sqlite3 .import into master_copy: %.2f s, %lld rows; ratio %.2f\n", tool,
                (long long)count(toolDb, QStringLiteral("master_copy")), ours / tool);

    w.menus()->ManipulateText_Click();
    TextManipulator* tm = w.menus()->textManipulator();
    a.ui.paths = {importFile};
    t.restart();
    tm->ImportToClean_Click();
    const double ours2 = t.nsecsElapsed() / 1e9;
    const double peak2 = peakMb();
    const double tool2 = toolImport(toolDb, importFile, QStringLiteral("import_copy"));
    std::printf("Import A File To Clean into import: %.2f s, import now %lld rows, peak %.0f MB\n", ours2,
                (long long)count(dbPath, QStringLiteral("import")), peak2);
    std::printf("sqlite3 .import into import_copy: %.2f s, %lld rows; ratio %.2f\n", tool2,
                (long long)count(toolDb, QStringLiteral("import_copy")), ours2 / tool2);

    // Where the time goes: the steps of the import one by one, into a fresh
    // import table of a copy of the file.
    const QString stepsDb = a.file(QStringLiteral("steps.db"));
    QFile::copy(toolDb, stepsDb);
    t.restart();
    auto text = importexport::readImportFile(importFile);
    const double tRead = t.nsecsElapsed() / 1e9;
    t.restart();
    const importexport::PreparedList list(std::move(*text));
    const double tPrepare = t.nsecsElapsed() / 1e9;
    t.restart();
    const QString joined = list.joined();
    const double tJoin = t.nsecsElapsed() / 1e9;
    t.restart();
    {
        frmIMport window(a.ui);
        window.setText(joined);
        window.show();
        a.ui.yield();
    }
    const double tWindow = t.nsecsElapsed() / 1e9;
    DataView view;
    view.setDatabaseName(stepsDb);
    view.setRecordSource(Query::wholeTable(schema::Import));
    auto db = view.database();
    t.restart();
    auto stored = importexport::storeAddresses(**db, schema::Import, list);
    const double tStore = t.nsecsElapsed() / 1e9;
    t.restart();
    bench::mustSucceed(view.refresh(), "refresh");
    const double tRefresh = t.nsecsElapsed() / 1e9;
    std::printf("steps into import: read %.2f s, prepare %.2f s, join %.2f s, store %.2f s (%lld rows), "
                "refresh %.2f s (%lld rows), import window %.2f s\n",
                tRead, tPrepare, tJoin, tStore, (long long)(stored ? stored->added : -1), tRefresh,
                (long long)view.recordCount(), tWindow);
    return 0;
}
