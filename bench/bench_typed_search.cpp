// Times search as you type on the master page through the real window
// (offscreen), on a master table of 1,000,000 rows:
//
//   build/bench/bench_typed_search [master rows] [repeats]
//
// For each case: the time from the last key to the rows on the grid (the
// typing pause included, and without it), and the longest time the window's
// event loop went without turning meanwhile (a 2 ms timer measures it): that
// is how long the window was frozen. "key during a running query" types a key
// that matches every row, waits until its query runs, then types the next key.
#include "app/GridModel.h"
#include "app/Kestrane.h"
#include "app/commands/TableCommands.h"
#include "app/pages/MasterPage.h"
#include "bench_support.h"
#include "database/DataView.h"
#include "platform/Clock.h"
#include "platform/SettingsStorage.h"
#include "platform/mail/MailSystem.h"
#include "platform/paths.h"
#include "settings/SettingsStore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace pelnar;

namespace {

void fill(const QString& path, qint64 rows) {
    auto db = Database::open(path);
    if (!db)
        qFatal("open: %s", qPrintable(db.error().message()));
    QSqlDatabase& c = (*db)->connection();
    QSqlQuery(c).exec(QStringLiteral("PRAGMA cache_size=-262144"));
    const Status s = (*db)->transaction([&]() -> Status {
        QSqlQuery m(c);
        m.prepare(QStringLiteral("INSERT INTO master(email, name) VALUES (?, ?)"));
        for (qint64 i = 0; i < rows; ++i) {
            const qint64 k = (i * 7919) % rows;
            m.addBindValue(
                QStringLiteral("user%1@domain%2.example").arg(k, 7, 10, QLatin1Char('0')).arg(k % 997));
            m.addBindValue(QStringLiteral("Person %1").arg(k));
            m.exec();
        }
        return {};
    });
    if (!s)
        qFatal("fill: %s", qPrintable(s.error().message()));
}

// The longest gap between two turns of the event loop while it runs.
class FreezeMeter {
  public:
    FreezeMeter() {
        timer_.setInterval(2);
        QObject::connect(&timer_, &QTimer::timeout, [this]() {
            const qint64 now = clock_.nsecsElapsed();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
    }
    void start() {
        clock_.start();
        last_ = 0;
        longest_ = 0;
        timer_.start();
    }
    double stopMs() {
        timer_.stop();
        longest_ = std::max(longest_, clock_.nsecsElapsed() - last_);
        return double(longest_) / 1e6;
    }

  private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0, longest_ = 0;
};

struct Timing {
    double shownMs;  // last key to rows on the grid
    double frozenMs; // longest event-loop gap meanwhile
    qint64 rows;
};

// Types `keys` one after the other (each a text the box then holds), waiting
// `gapMs` between them, and waits for the rows of the last one.
Timing typeAndWait(Kestrane& w, const QStringList& keys, int gapMs) {
    TableCommands& t = *w.tables();
    FreezeMeter freeze;
    freeze.start();
    QElapsedTimer sinceLast;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        t.searchTyped(QStringLiteral("email"), keys[i]);
        sinceLast.start();
        if (i + 1 < keys.size()) {
            QElapsedTimer gap;
            gap.start();
            while (gap.elapsed() < gapMs)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
    }
    while (t.typedSearchBusy())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    const double shown = double(sinceLast.nsecsElapsed()) / 1e6;
    return {shown, freeze.stopMs(), w.Data2()->recordCount()};
}

void report(const char* what, std::vector<Timing> runs) {
    std::sort(runs.begin(), runs.end(),
              [](const Timing& a, const Timing& b) { return a.shownMs < b.shownMs; });
    const Timing& median = runs[runs.size() / 2];
    double worstFreeze = 0;
    for (const Timing& r : runs)
        worstFreeze = std::max(worstFreeze, r.frozenMs);
    std::printf("%-40s shown %7.1f ms (query %7.1f ms)  window frozen at most %6.1f ms  %7lld rows\n", what,
                median.shownMs, median.shownMs - TableCommands::kTypingPauseMs, worstFreeze, median.rows);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && qstrcmp(argv[1], "--fill") == 0) {
        QCoreApplication core(argc, argv);
        fill(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toLongLong());
        return 0;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    QApplication app(argc, argv);
    const qint64 rows = argc > 1 ? QString::fromLocal8Bit(argv[1]).toLongLong() : 1000000;
    const int repeats = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 5;
    QDir().mkpath(platform::defaultFolder());
    if (QProcess::execute(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--fill"), platform::defaultDatabasePath(), QString::number(rows)}) != 0)
        qFatal("filling the database failed");

    SettingsStorage storage(platform::configFolder());
    SettingsStore settings(storage);
    bench::AnsweringUi ui;
    mail::MailSystem mailSystem(platform::configFolder(), nullptr);
    SystemClock clock;
    Kestrane w(Services{settings, ui, mailSystem, clock});
    w.show();
    QCoreApplication::processEvents();
    std::printf("master %lld rows, typing pause %d ms, median of %d runs\n", w.Data2()->recordCount(),
                TableCommands::kTypingPauseMs, repeats);

    auto cases = [&](const char* what, const QStringList& keys, int gapMs) {
        std::vector<Timing> runs;
        for (int i = 0; i < repeats; ++i) {
            runs.push_back(typeAndWait(w, {QStringLiteral("zzz-none")}, 0)); // start from an empty grid
            runs.back() = typeAndWait(w, keys, gapMs);
        }
        report(what, runs);
    };
    cases("first result, rare text (1 row)", {QStringLiteral("user0424242@")}, 0);
    cases("first result, common text (~10% rows)", {QStringLiteral("user01")}, 0);
    cases("first result, every row", {QStringLiteral("@")}, 0);
    cases("key during a running query (1 row)", {QStringLiteral("@"), QStringLiteral("user0424242@")},
          TableCommands::kTypingPauseMs + 30);
    cases("five keys typed 120 ms apart (1 row)",
          {QStringLiteral("u"), QStringLiteral("us"), QStringLiteral("use"), QStringLiteral("user"),
           QStringLiteral("user0424242@")},
          120);

    // The header sort runs on the window's thread: its time is the freeze.
    typeAndWait(w, {QString()}, 0);
    QElapsedTimer sort;
    sort.start();
    w.tables()->MSFlexGrid5_HeaderClick(0);
    std::printf("%-40s %7.1f ms (%lld rows, on the window's thread)\n", "header click sort on email",
                double(sort.nsecsElapsed()) / 1e6, w.Data2()->recordCount());
    std::printf("peak resident memory %ld MiB\n", long(bench::statusKiB("VmHWM") / 1024));
    return 0;
}
