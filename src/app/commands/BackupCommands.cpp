#include "app/commands/BackupCommands.h"

#include "app/PleaseWait.h"
#include "app/ResultLine.h"
#include "app/databasechoice.h"
#include "app/savetarget.h"
#include "database/DataView.h"
#include "database/backup.h"
#include "platform/Clock.h"
#include "platform/Ui.h"
#include "platform/counted.h"
#include "platform/filesafety.h"
#include "platform/paths.h"

#include <QAction>
#include <QDir>

namespace pelnar {

namespace {

const QString kCopies = QStringLiteral("Database copies (*.db);;All files (*)");

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

} // namespace

BackupCommands::BackupCommands(const Parts& parts, QObject* parent) : QObject(parent), p_(parts) {
    connect(p_.Backup, &QAction::triggered, this, &BackupCommands::Backup_Click);
    connect(p_.Restore, &QAction::triggered, this, &BackupCommands::Restore_Click);
}

QString BackupCommands::databasePath() const {
    const QString database = p_.Data2->databaseName();
    return database.isEmpty() ? platform::defaultDatabasePath() : database;
}

// The waiting window and the status line show how far the copy is; the
// window repaints between steps.
void BackupCommands::showProgress(const QString& doing, int percent) {
    p_.resultLine->tell(QStringLiteral("%1: %2%").arg(doing).arg(percent));
    p_.services.ui.yield();
}

void BackupCommands::Backup_Click() {
    Ui& ui = p_.services.ui;
    if (app::isServerLocation(databasePath())) {
        ui.tell(app::fileOnlyText(QStringLiteral("Backup database")), Icon::Information);
        return;
    }
    const auto target = app::chooseSaveTarget(p_.services, kCopies);
    if (!target)
        return;
    p_.pleaseWait->open();
    ui.yield();
    const Status copied = dbcopy::backup(
        databasePath(), *target, [this](int percent) { showProgress(QStringLiteral("Backing up"), percent); },
        pagesPerStep_);
    // The copy is read back once: a backup that cannot be opened is no backup.
    const Result<qint64> rows =
        copied ? dbcopy::checkCopy(*target) : Result<qint64>(tl::unexpected(copied.error()));
    p_.pleaseWait->close();
    if (!rows) {
        p_.resultLine->tell(QStringLiteral("The backup failed."));
        ui.tell(rows.error().message(), Icon::Exclamation);
        return;
    }
    p_.resultLine->tell(QStringLiteral("Backed up %1 to %2.")
                            .arg(platform::counted(*rows, u"address", u"addresses"), native(*target)));
}

void BackupCommands::Restore_Click() {
    Ui& ui = p_.services.ui;
    if (app::isServerLocation(databasePath())) {
        ui.tell(app::fileOnlyText(QStringLiteral("Restore")), Icon::Information);
        return;
    }
    const QString live = databasePath();
    const auto copy = ui.openFile(kCopies, platform::defaultFolder());
    if (!copy)
        return;
    if (platform::isOpenDatabaseFile(*copy)) {
        ui.tell(QStringLiteral("%1 is the open database itself. Choose a backup copy.").arg(native(*copy)),
                Icon::Exclamation);
        return;
    }
    const Result<qint64> rows = dbcopy::checkCopy(*copy);
    if (!rows) {
        ui.tell(rows.error().message(), Icon::Exclamation);
        return;
    }
    const QString kept = dbcopy::datedCopyPath(live, p_.services.clock.now());
    if (ui.ask(
            QStringLiteral("Replace the address list with the copy %1 (%2)? The current list is kept as %3.")
                .arg(native(*copy), platform::counted(*rows, u"address", u"addresses"), native(kept)),
            Buttons::OkCancel, Icon::Question) != Answer::Ok)
        return;

    p_.pleaseWait->open();
    ui.yield();
    const Status saved = dbcopy::backup(
        live, kept,
        [this](int percent) { showProgress(QStringLiteral("Keeping the current list"), percent); },
        pagesPerStep_);
    if (!saved) {
        p_.pleaseWait->close();
        ui.tell(QStringLiteral("The current list could not be kept, so nothing was restored. %1")
                    .arg(saved.error().message()),
                Icon::Exclamation);
        return;
    }
    const Status restored = dbcopy::restore(
        *copy, live, [this](int percent) { showProgress(QStringLiteral("Restoring"), percent); },
        pagesPerStep_);
    p_.refreshView(*p_.Data1);
    p_.refreshView(*p_.Data2);
    p_.pleaseWait->close();
    if (!restored) {
        p_.resultLine->tell(QStringLiteral("The restore failed; the list is unchanged."));
        ui.tell(restored.error().message(), Icon::Exclamation);
        return;
    }
    p_.resultLine->tell(
        QStringLiteral("Restored %1 from %2; the previous list is kept as %3.")
            .arg(platform::counted(*rows, u"address", u"addresses"), native(*copy), native(kept)));
}

} // namespace pelnar
