// Start of the program on a given database: the whole main window on a
// temporary home (offscreen unless a platform is given), shown and painted.
// Reports the time to the first painted grid, the resident memory, and the
// cost of scrolling the master grid to its end and of re-running a view, then
// the master page's commands (Refresh, sorts, Count, the searches, Delete A
// Record) through the window.
//
//   bench_makedb /tmp/big.db && bench_startup /tmp/big.db

#include "app/GridModel.h"
#include "app/Kestrane.h"
#include "app/commands/TableCommands.h"
#include "app/pages/MasterPage.h"
#include "bench_support.h"
#include "database/DataView.h"
#include "platform/Clock.h"
#include "platform/SettingsStorage.h"
#include "platform/Ui.h"
#include "platform/mail/MailSystem.h"
#include "platform/paths.h"
#include "settings/SettingsStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

using namespace pelnar;

namespace {

// Notes when a widget has been painted.
class PaintWatch : public QObject {
  public:
    bool painted = false;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            painted = true;
        return QObject::eventFilter(o, e);
    }
};

// Processes events until the watch saw a paint (bounded: at most 10 s).
bool waitForPaint(PaintWatch& watch) {
    QElapsedTimer t;
    t.start();
    while (!watch.painted && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return watch.painted;
}

} // namespace

int main(int argc, char** argv) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_startup <database file>\n");
        return 2;
    }
    const QString database = args[1];

    // A temporary home, so the run never touches the user's settings.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    SettingsStorage storage(paths::configFolder());
    SettingsStore settings(storage);
    bench::mustSucceed(settings.write(keys::Database, database), "store the database");
    bench::AnsweringUi ui;
    ui.print = true; // any box during the start is a failure of the run
    mail::MailSystem mail(paths::configFolder(), nullptr);
    SystemClock clock;
    const qint64 rssBefore = bench::statusKiB("VmRSS");

    QElapsedTimer t;
    t.start();
    Kestrane window(Services{settings, ui, mail, clock});
    const qint64 built = t.elapsed();
    QTableView* grid = window.master()->MSFlexGrid5;
    PaintWatch watch;
    grid->viewport()->installEventFilter(&watch);
    window.show();
    if (!waitForPaint(watch)) {
        std::fprintf(stderr, "the grid was never painted\n");
        return 1;
    }
    const qint64 painted = t.elapsed();
    const qint64 fromMain = sinceStart.elapsed();
    const qint64 rss = bench::statusKiB("VmRSS");
    const qint64 hwm = bench::statusKiB("VmHWM");

    // Scrolling to the end: the model reads the rows it shows from the snapshot.
    watch.painted = false;
    t.restart();
    grid->scrollToBottom();
    waitForPaint(watch);
    const qint64 scrolled = t.elapsed();
    const QString last = grid->model()->index(grid->model()->rowCount() - 1, 0).data().toString();

    t.restart();
    const bool refreshed = bool(window.Data2()->refresh());
    const qint64 refresh = t.elapsed();
    // A sort is done when the grid has painted its first rows in the new order.
    t.restart();
    window.grid5()->sortRows(0, Qt::DescendingOrder);
    grid->viewport()->repaint();
    const qint64 sorted = t.elapsed();
    t.restart();
    grid->scrollToBottom();
    grid->viewport()->repaint();
    const qint64 sortedEnd = t.elapsed();
    t.restart();
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum() / 2);
    grid->viewport()->repaint();
    const qint64 sortedMiddle = t.elapsed();

    // Contains-matches over the whole address list: the built-in LIKE for an
    // ASCII text, the case-folding path for another.
    auto search = [&](const QString& field, const QString& text) {
        DataView view;
        view.setDatabaseName(database);
        view.setRecordSource(Query::contains(schema::Master, field, text));
        QElapsedTimer st;
        st.start();
        const bool ok = bool(view.refresh());
        std::printf("search %-5s \"%s\"%*s %lld ms, %lld rows%s\n", qPrintable(field), qPrintable(text),
                    int(9 - text.size()), "", st.elapsed(), view.recordCount(), ok ? "" : " (failed)");
    };

    std::printf("master rows            %lld\n", window.Data2()->recordCount());
    std::printf("system rows            %lld\n", window.Data1()->recordCount());
    std::printf("window built (2 views) %lld ms\n", built);
    std::printf("first painted grid     %lld ms after construction, %lld ms after main()\n", painted,
                fromMain);
    std::printf("resident memory        VmRSS %lld MB (before the window %lld MB), VmHWM %lld MB\n",
                rss >> 10, rssBefore >> 10, hwm >> 10);
    std::printf("row sets               master %lld MB, system %lld MB\n",
                window.Data2()->rowSet().memoryBytes() >> 20, window.Data1()->rowSet().memoryBytes() >> 20);
    std::printf("scroll to the end      %lld ms (last row %s)\n", scrolled, qPrintable(last));
    std::printf("re-run master view     %lld ms%s\n", refresh, refreshed ? "" : " (failed)");
    std::printf("sort master grid       %lld ms (painted), then to its end %lld ms, to its middle %lld ms\n",
                sorted, sortedEnd, sortedMiddle);
    search(QStringLiteral("email"), QStringLiteral("HOST42."));
    search(QStringLiteral("email"), QStringLiteral("Ü"));
    search(QStringLiteral("name"), QStringLiteral("ß"));

    // The master page's commands through the window, every question answered
    // OK. The searches look for a text of one address in the list.
    const bool clean = ui.shown.isEmpty();
    ui.print = false;
    TableCommands& tables = *window.tables();
    auto timed = [&](const char* what, const std::function<void()>& run) {
        QElapsedTimer ct;
        ct.start();
        run();
        grid->viewport()->repaint(); // the grid's rows read, as the user sees them
        const qint64 ms = ct.elapsed();
        std::printf("%-22s %lld ms, %lld rows on the grid, VmRSS %lld MB\n", what, ms,
                    qint64(window.grid5()->rowCount()), bench::statusKiB("VmRSS") >> 10);
    };
    const QString rare =
        grid->model()->index(grid->model()->rowCount() / 2, 0).data().toString().section(u'@', 0, 0);
    timed("Refresh (button)", [&] { tables.Command20_Click(); });
    timed("header sort email", [&] { tables.MSFlexGrid5_HeaderClick(0); });
    timed("header sort email ⇅", [&] { tables.MSFlexGrid5_HeaderClick(0); });
    timed("header sort name", [&] { tables.MSFlexGrid5_HeaderClick(1); });
    grid->setCurrentIndex(window.grid5()->index(0, 1));
    timed("Sort (button, name)", [&] { tables.Command33_Click(); });
    timed("Count", [&] { tables.Command36_Click(); });
    timed("typed search", [&] {
        tables.searchTyped(QStringLiteral("email"), rare);
        while (tables.typedSearchBusy())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    });
    window.master()->Text23->setText(rare);
    timed("Search Email", [&] { tables.Command19_Click(); });
    timed("Refresh (whole list)", [&] { tables.Command20_Click(); });
    grid->setCurrentIndex(window.grid5()->index(5, 0));
    timed("Delete A Record", [&] { tables.Command43_Click(); });
    std::printf("peak after all         VmHWM %lld MB\n", bench::statusKiB("VmHWM") >> 10);
    return clean ? 0 : 1;
}
