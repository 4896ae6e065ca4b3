// Times the master and system page commands on a large database through the
// real window (offscreen): a master of 1,000,000 rows, a system of 100,000.
//
//   build/bench/bench_tables [master rows] [system rows]
//
// Every question is answered OK. Prints one line per command and the peak
// resident memory of the process.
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
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

using namespace pelnar;

namespace {

void fill(const QString& path, qint64 masterRows, qint64 systemRows) {
    auto db = Database::open(path);
    if (!db)
        qFatal("open: %s", qPrintable(db.error().message()));
    QSqlDatabase& c = (*db)->connection();
    QSqlQuery(c).exec(QStringLiteral("PRAGMA cache_size=-262144"));
    Status s = (*db)->transaction([&]() -> Status {
        QSqlQuery m(c);
        m.prepare(QStringLiteral("INSERT INTO master(email, name) VALUES (?, ?)"));
        for (qint64 i = 0; i < masterRows; ++i) {
            // Spread over the key space so the order of the rows is not the order of the addresses.
            const qint64 k = (i * 7919) % masterRows;
            m.addBindValue(
                QStringLiteral("user%1@domain%2.example").arg(k, 7, 10, QLatin1Char('0')).arg(k % 997));
            m.addBindValue(QStringLiteral("Person %1").arg(k));
            if (!m.exec())
                return tl::unexpected(Database::errorOf(QStringLiteral("fill master"), m.lastError()));
        }
        QSqlQuery q(c);
        q.prepare(
            QStringLiteral("INSERT INTO system(email, name, subject, date, text) VALUES (?, ?, ?, ?, ?)"));
        for (qint64 i = 0; i < systemRows; ++i) {
            // Half the senders are new, half already in master.
            const QString email =
                i % 2
                    ? QStringLiteral("new%1@fresh.example").arg(i)
                    : QStringLiteral("user%1@domain%2.example").arg(i, 7, 10, QLatin1Char('0')).arg(i % 997);
            q.addBindValue(email);
            q.addBindValue(QStringLiteral("Sender %1").arg(i));
            q.addBindValue(QStringLiteral("Subject line %1").arg(i));
            q.addBindValue(QStringLiteral("18/12/2026 10:%1:00").arg(i % 60, 2, 10, QLatin1Char('0')));
            q.addBindValue(QStringLiteral("A short message body of a few words, number %1.").arg(i));
            if (!q.exec())
                return tl::unexpected(Database::errorOf(QStringLiteral("fill system"), q.lastError()));
        }
        return {};
    });
    if (!s)
        qFatal("fill: %s", qPrintable(s.error().message()));
}

double time(const char* what, const std::function<void()>& run) {
    QElapsedTimer t;
    t.start();
    run();
    const double s = double(t.nsecsElapsed()) / 1e9;
    std::printf("%-34s %8.3f s   peak %6ld MiB\n", what, s, long(bench::statusKiB("VmHWM") / 1024));
    std::fflush(stdout);
    return s;
}

} // namespace

int main(int argc, char** argv) {
    // The data is made by a child process, so that the peak memory printed
    // below is the window's own.
    if (argc == 5 && qstrcmp(argv[1], "--fill") == 0) {
        QCoreApplication core(argc, argv);
        fill(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toLongLong(),
             QByteArray(argv[4]).toLongLong());
        return 0;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    QApplication app(argc, argv);
    const qint64 masterRows = argc > 1 ? QString::fromLocal8Bit(argv[1]).toLongLong() : 1000000;
    const qint64 systemRows = argc > 2 ? QString::fromLocal8Bit(argv[2]).toLongLong() : 100000;

    QDir().mkpath(platform::defaultFolder());
    time("fill the database (setup)", [&] {
        const int rc = QProcess::execute(QCoreApplication::applicationFilePath(),
                                         {QStringLiteral("--fill"), platform::defaultDatabasePath(),
                                          QString::number(masterRows), QString::number(systemRows)});
        if (rc != 0)
            qFatal("filling the database failed");
    });
    std::printf("master %lld rows, system %lld rows\n", masterRows, systemRows);

    SettingsStorage storage(platform::configFolder());
    SettingsStore settings(storage);
    bench::AnsweringUi ui;
    mail::MailSystem mailSystem(platform::configFolder(), nullptr);
    SystemClock clock;
    std::unique_ptr<Kestrane> w;
    time("start-up (both views)", [&] {
        w = std::make_unique<Kestrane>(Services{settings, ui, mailSystem, clock});
    });
    w->show();
    QCoreApplication::processEvents();
    TableCommands& t = *w->tables();

    time("Add To Master", [&] { t.Command44_Click(); });
    std::printf("  master now %lld rows\n", w->Data2()->recordCount());
    w->master()->Text23->setText(QStringLiteral("user0424242@"));
    time("Search Email (rare text)", [&] { t.Command19_Click(); });
    std::printf("  found %lld rows\n", w->Data2()->recordCount());
    time("Count", [&] { t.Command36_Click(); });
    std::printf("  %s\n", qPrintable(ui.last()));
    time("Refresh (master)", [&] { t.Command20_Click(); });
    w->master()->MSFlexGrid5->setCurrentIndex(w->grid5()->index(0, 0));
    time("Sort whole grid on email", [&] { t.Command33_Click(); });
    w->master()->MSFlexGrid5->setCurrentIndex(w->grid5()->index(0, 1));
    time("Sort whole grid on name", [&] { t.Command33_Click(); });
    const QString doomed = w->grid5()->cellText(5, 0);
    w->master()->MSFlexGrid5->setCurrentIndex(w->grid5()->index(5, 0));
    time("Delete A Record", [&] { t.Command43_Click(); });
    std::printf("  deleted %s, master now %lld rows\n", qPrintable(doomed), w->Data2()->recordCount());
    time("Refresh (system)", [&] { t.Command28_Click(); });
    std::printf("peak resident memory %ld MiB\n", long(bench::statusKiB("VmHWM") / 1024));
    w.reset();
    return 0;
}
