// Times DataView::addNew, the road every retrieved message takes into the
// system table: rows of the retrieval's five fields added one by one inside
// one transaction, on a fresh database file.
//
//   build/bench/bench_addnew [rows] [rounds]      # defaults 10000 5
//
// Prints each round's time and the per-row median.
#include "database/DataView.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace pelnar;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const qint64 rows = argc > 1 ? QString::fromLocal8Bit(argv[1]).toLongLong() : 10000;
    const int rounds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 5;
    std::vector<double> perRow;
    for (int round = 0; round < rounds; ++round) {
        QTemporaryDir dir;
        DataView view;
        view.setDatabaseName(dir.filePath(QStringLiteral("Pelnar.db")));
        view.setRecordSource(Query::wholeTable(schema::System));
        auto db = view.database();
        if (!db)
            qFatal("open: %s", qPrintable(db.error().message()));
        QElapsedTimer t;
        t.start();
        const Status s = (*db)->transaction([&]() -> Status {
            for (qint64 i = 0; i < rows; ++i) {
                const QString n = QString::number(i);
                if (Status added =
                        view.addNew({{QStringLiteral("email"), QStringLiteral("sender") + n + "@x.test"},
                                     {QStringLiteral("name"), QStringLiteral("Sender ") + n},
                                     {QStringLiteral("subject"), QStringLiteral("Subject ") + n},
                                     {QStringLiteral("date"), QStringLiteral("18/12/2026 10:00:00")},
                                     {QStringLiteral("text"), QStringLiteral("A short body.")}});
                    !added)
                    return added;
            }
            return {};
        });
        if (!s)
            qFatal("add: %s", qPrintable(s.error().message()));
        const double seconds = double(t.nsecsElapsed()) / 1e9;
        perRow.push_back(seconds / double(rows) * 1e6);
        std::printf("round %d: %lld rows in %.3f s (%.2f us a row)\n", round + 1, rows, seconds,
                    perRow.back());
    }
    std::sort(perRow.begin(), perRow.end());
    std::printf("median %.2f us a row\n", perRow[perRow.size() / 2]);
    return 0;
}
