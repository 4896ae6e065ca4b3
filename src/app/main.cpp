#include "app/DesktopUi.h"
#include "app/Kestrane.h"
#include "app/LogonDialog.h"
#include "app/SignalCloser.h"
#include "app/appicon.h"
#include "commandline/arguments.h"
#include "commandline/entry.h"
#include "database/Database.h"
#include "platform/Clock.h"
#include "platform/SessionPasswords.h"
#include "platform/SettingsStorage.h"
#include "platform/mail/MailSystem.h"
#include "platform/paths.h"
#include "settings/SettingsStore.h"

#include <QApplication>

int main(int argc, char** argv) {
    // A command runs without the window (and without a display); no arguments,
    // or only the toolkit's own, open the window.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments += QString::fromLocal8Bit(argv[i]);
    if (!pelnar::commandline::opensWindow(arguments))
        return pelnar::commandline::runWithoutWindow(argc, argv);

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Torvane"));
    QApplication::setApplicationName(QStringLiteral("Pelnar"));
    QApplication::setApplicationDisplayName(QStringLiteral("Pelnar"));
    QApplication::setDesktopFileName(QStringLiteral("pelnar"));
    QApplication::setWindowIcon(pelnar::appIcon());
    pelnar::SignalCloser signalCloser;

    pelnar::SettingsStorage storage(pelnar::paths::configFolder());
    pelnar::SettingsStore settings(storage);
    pelnar::DesktopUi ui;
    pelnar::DesktopLogonPrompt logon;
    pelnar::mail::MailSystem mail(pelnar::paths::configFolder(), &logon);
    pelnar::SystemClock clock;
    // Database servers' passwords (after ~/.pgpass): asked once, kept until the program closes.
    pelnar::SessionPasswords databasePasswords(pelnar::askDatabasePasswordInWindow);
    pelnar::Database::usePasswords(&databasePasswords);

    pelnar::Kestrane window(pelnar::Services{settings, ui, mail, clock});
    window.show();
    const int exitCode = app.exec();
    pelnar::Database::usePasswords(nullptr);
    return exitCode;
}
