#pragma once

// The child process of the "Get Emails" benchmarks: the whole window on $HOME
// (offscreen), one press of "Get Emails" with the profile "Bench", the two
// filter questions answered OK (filters) or Cancel, every other box with its
// default. The command's own time goes to $HOME/seconds.

#include "app/Kestrane.h"
#include "app/pages/SystemPage.h"
#include "bench_support.h"
#include "database/Database.h"
#include "platform/Clock.h"
#include "platform/SettingsStorage.h"
#include "platform/mail/MailSystem.h"
#include "platform/paths.h"
#include "settings/SettingsStore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QSqlQuery>
#include <cstdio>
#include <memory>

namespace pelnar::bench {

// The rows of system after the command; -1 when a failure was shown or the
// database cannot be read.
inline qint64 pressGetEmails(int argc, char** argv, bool filters) {
    QApplication app(argc, argv);
    SettingsStorage storage(platform::configFolder());
    SettingsStore settings(storage);
    bench::mustSucceed(settings.write(keys::Profile, QStringLiteral("Bench")), "store the profile");
    bench::mustSucceed(settings.write(keys::WarningMessages, QStringLiteral("1")), "store the warnings");
    AnsweringUi ui;
    bool failed = false;
    ui.answer = [&failed, filters](const QString& text, Buttons buttons, Icon icon) -> std::optional<Answer> {
        if (icon == Icon::Exclamation || icon == Icon::Stop) {
            std::fprintf(stderr, "message: %s\n", qPrintable(text));
            failed = true;
        }
        if (buttons == Buttons::OkCancel && text.startsWith(QStringLiteral("Do you want delete")))
            return filters ? Answer::Ok : Answer::Cancel;
        return std::nullopt;
    };
    QElapsedTimer life;
    life.start();
    mail::MailSystem mail(platform::configFolder(), nullptr);
    SystemClock clock;
    auto window = std::make_unique<Kestrane>(Services{settings, ui, mail, clock});
    window->show();
    QCoreApplication::processEvents();
    const double startup = life.nsecsElapsed() / 1e9;
    QElapsedTimer t;
    t.start();
    window->systemPage()->Command2->click();
    const double seconds = t.nsecsElapsed() / 1e9;
    t.restart();
    window.reset();
    const double closing = t.nsecsElapsed() / 1e9;
    // PELNAR_BENCH_PHASES=1: where the process's time went.
    if (qEnvironmentVariableIsSet("PELNAR_BENCH_PHASES"))
        std::fprintf(stderr, "start-up %.3f s, the command %.3f s, closing %.3f s\n", startup, seconds,
                     closing);
    QFile out(QDir::homePath() + QStringLiteral("/seconds"));
    out.open(QIODevice::WriteOnly);
    out.write(QByteArray::number(seconds, 'f', 3));
    out.close();
    auto db = Database::open(platform::defaultDatabasePath());
    if (failed || !db)
        return -1;
    QSqlQuery q((*db)->connection());
    q.exec(QStringLiteral("SELECT count(*) FROM system"));
    return q.next() ? q.value(0).toLongLong() : -1;
}

} // namespace pelnar::bench
