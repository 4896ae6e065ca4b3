#pragma once

// Shared by the import and export benchmarks: a Ui that answers every box with
// OK and every file dialog with the next queued path, a temporary home, the
// whole main window on it, and the process's peak memory.

#include "app/Kestrane.h"
#include "bench_support.h"
#include "database/DataView.h"
#include "platform/Clock.h"
#include "platform/SettingsStorage.h"
#include "platform/Ui.h"
#include "platform/mail/MailSystem.h"
#include "platform/paths.h"
#include "settings/SettingsStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>
#include <deque>
#include <memory>

namespace pelnar::bench {

// The program on a temporary home (HOME points there for the whole run).
struct App {
    QTemporaryDir home;
    std::unique_ptr<SettingsStorage> storage;
    std::unique_ptr<SettingsStore> settings;
    AnsweringUi ui;
    std::unique_ptr<mail::MailSystem> mail;
    SystemClock clock;
    std::unique_ptr<Kestrane> window;

    App() {
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
        storage = std::make_unique<SettingsStorage>(platform::configFolder());
        settings = std::make_unique<SettingsStore>(*storage);
        mail = std::make_unique<mail::MailSystem>(platform::configFolder(), nullptr);
    }
    Kestrane& open() {
        window = std::make_unique<Kestrane>(Services{*settings, ui, *mail, clock});
        return *window;
    }
    QString file(const QString& name) const { return home.path() + u'/' + name; }
};

// Peak resident memory of this process so far, in MB (VmHWM).
inline double peakMb() {
    return statusKiB("VmHWM") / 1024.0;
}

// Runs the sqlite3 tool on a database with the given commands (no shell);
// its messages about refused rows go nowhere. Seconds, or -1 when it cannot run.
inline double sqliteTool(const QString& db, const QStringList& commands) {
    QProcess p;
    p.setStandardErrorFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    QStringList args{QStringLiteral("-batch"), db};
    args << commands;
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("sqlite3"), args);
    if (!p.waitForStarted(10000) || !p.waitForFinished(600000))
        return -1;
    return t.nsecsElapsed() / 1e9;
}

inline void execOrDie(QSqlDatabase& db, const QString& sql) {
    QSqlQuery q(db);
    if (!q.exec(sql)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(sql), qPrintable(q.lastError().text()));
        std::exit(2);
    }
}

} // namespace pelnar::bench
