#include "app/commands/MoveCommands.h"

#include "app/PleaseWait.h"
#include "app/ResultLine.h"
#include "app/StatusProgress.h"
#include "app/pages/PropertiesPage.h"
#include "app/savetarget.h"
#include "database/DataView.h"
#include "database/Database.h"
#include "database/listmove.h"
#include "database/location.h"
#include "platform/Ui.h"
#include "platform/filesafety.h"
#include "platform/paths.h"
#include "settings/SettingsStore.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>

namespace pelnar {

namespace {

const QString kAskTarget =
    QStringLiteral("Copy the list to which database? Give the URL of a PostgreSQL database, such as "
                   "postgresql://user@host:5432/dbname (a password goes in ~/.pgpass, never in the URL), or "
                   "the path of a new "
                   "database file. It must hold no list yet.");

QString shown(const QString& location) {
    const Result<location::Location> where = location::parse(location);
    if (where && where->engine == location::Engine::Sqlite)
        return QDir::toNativeSeparators(where->path);
    return location;
}

// A new SQLite file that a failed move made goes again, with its journal files.
void removeDatabaseFile(const QString& path) {
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
}

} // namespace

MoveCommands::MoveCommands(const Parts& parts, QObject* parent) : QObject(parent), p_(parts) {
    connect(p_.MoveList, &QAction::triggered, this, &MoveCommands::MoveList_Click);
}

std::optional<QString> MoveCommands::askTarget(const QString& source) {
    Ui& ui = p_.services.ui;
    const Result<location::Location> from = location::parse(source);
    if (from && from->engine == location::Engine::Postgres)
        return app::chooseSaveTarget(p_.services, QStringLiteral("Database files (*.db);;All files (*)"));
    const std::optional<QString> typed = ui.askText(kAskTarget, QStringLiteral("postgresql://"));
    if (!typed)
        return std::nullopt;
    const QString text = typed->trimmed();
    const Result<location::Location> to = location::parse(text);
    if (!to) {
        ui.tell(to.error().message(), Icon::Exclamation);
        return std::nullopt;
    }
    // A file is never one of the open database's or a log file.
    if (to->engine == location::Engine::Sqlite) {
        const QStringList logs = {p_.services.settings.read(keys::LogFile), platform::systemLogPath()};
        if (Status writable = platform::checkWritable(to->path, logs); !writable) {
            ui.tell(writable.error().message(), Icon::Exclamation);
            return std::nullopt;
        }
    }
    return text;
}

void MoveCommands::MoveList_Click() {
    Ui& ui = p_.services.ui;
    QString source = p_.Data2->databaseName();
    if (source.isEmpty())
        source = platform::defaultDatabasePath();
    const std::optional<QString> target = askTarget(source);
    if (!target)
        return;
    const Result<location::Location> to = location::parse(*target);
    const bool newFile = to && to->engine == location::Engine::Sqlite && !QFileInfo::exists(to->path);

    p_.pleaseWait->open();
    ui.yield();
    ui.setWaitCursor(true);
    const Result<listmove::Counts> copied = [&]() -> Result<listmove::Counts> {
        // Connections of the move's own: the source's read stays apart from the views'.
        auto from = Database::open(source);
        if (!from)
            return tl::unexpected(from.error());
        auto into = Database::open(*target);
        if (!into)
            return tl::unexpected(into.error());
        const StatusProgress::Shown shown(*p_.statusProgress);
        return listmove::copy(**from, **into, p_.statusProgress->part());
    }();
    ui.setWaitCursor(false);
    p_.pleaseWait->close();
    if (!copied) {
        if (newFile)
            removeDatabaseFile(to->path);
        p_.resultLine->tell(QStringLiteral("The list was not moved."));
        ui.tell(QStringLiteral("The list could not be copied to %1. %2")
                    .arg(shown(*target), copied.error().message()),
                Icon::Exclamation);
        return;
    }
    const QString done = QStringLiteral("%1 copied to %2.").arg(listmove::describe(*copied), shown(*target));
    p_.resultLine->tell(done);
    if (ui.ask(done + QStringLiteral(" Use the new database from now on? The list in %1 stays as it is.")
                          .arg(shown(source)),
               Buttons::YesNo, Icon::Question) == Answer::Yes)
        useDatabase(*target);
}

// The Database Location setting names the new database, and both views move to it.
void MoveCommands::useDatabase(const QString& location) {
    if (Status written = p_.services.settings.write(keys::Database, location); !written) {
        p_.services.ui.tell(written.error().message(), Icon::Exclamation);
        return;
    }
    p_.properties->Text25->setText(location);
    p_.Data1->setDatabaseName(location);
    p_.Data2->setDatabaseName(location);
    (void)p_.refreshView(*p_.Data1);
    (void)p_.refreshView(*p_.Data2);
}

} // namespace pelnar
