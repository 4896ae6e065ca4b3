#include "commandline/entry.h"

#include "commandline/TerminalPrompt.h"
#include "commandline/run.h"
#include "database/Database.h"
#include "platform/SessionPasswords.h"
#include "platform/SettingsStorage.h"
#include "platform/paths.h"
#include "settings/SettingsStore.h"

#include <QCoreApplication>
#include <cstdio>
#include <unistd.h>

namespace pelnar::commandline {

namespace {

void writeLine(FILE* stream, const QString& line) {
    const QByteArray bytes = line.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

int runWithoutWindow(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Torvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Pelnar"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PELNAR_VERSION));

    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments += QString::fromLocal8Bit(argv[i]);
    const Parsed parsed = parse(arguments);
    if (!parsed.invocation) {
        writeLine(stderr, QStringLiteral("pelnar: ") + parsed.error);
        writeLine(stderr, usageLine());
        return code(ExitCode::BadArguments);
    }

    Console console;
    console.out = [](const QString& line) { writeLine(stdout, line); };
    console.err = [](const QString& line) { writeLine(stderr, line); };
    // On a terminal one line is drawn over and over; in a log or a pipe, none.
    if (isatty(STDERR_FILENO))
        console.progress = [](const QString& text) {
            const QByteArray bytes = "\r" + text.toLocal8Bit() + "\033[K";
            std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
            std::fflush(stderr);
        };

    // A database server's password (when ~/.pgpass has none) is asked on the
    // terminal; without one the sign-on fails with a plain message.
    TerminalPrompt prompt;
    SessionPasswords databasePasswords(
        [&prompt](const QString& url, const QString& user) { return prompt.databasePassword(url, user); });
    Database::usePasswords(&databasePasswords);

    SettingsStorage storage(paths::configFolder());
    SettingsStore settings(storage);
    const ExitCode done = run(*parsed.invocation, settings, console);
    Database::usePasswords(nullptr);
    return code(done);
}

} // namespace pelnar::commandline
