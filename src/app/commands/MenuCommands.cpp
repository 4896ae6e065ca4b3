#include "app/commands/MenuCommands.h"

#include "app/DoNotMailWindow.h"
#include "app/PleaseWait.h"
#include "app/ResultLine.h"
#include "app/StatusProgress.h"
#include "app/TextManipulator.h"
#include "app/commands/LogCommands.h"
#include "app/frmIMport.h"
#include "app/openover.h"
#include "app/savetarget.h"
#include "database/DataView.h"
#include "database/donotmail.h"
#include "importexport/addressexport.h"
#include "importexport/addressimport.h"
#include "importexport/namedimport.h"
#include "intake/runcounts.h"
#include "platform/Ui.h"
#include "platform/counted.h"
#include "platform/opener.h"
#include "platform/paths.h"
#include "settings/SettingsStore.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>

namespace pelnar {

MenuCommands::MenuCommands(const Parts& parts, QObject* parent)
    : QObject(parent), p_(parts),
      launcher_([](const QUrl& url) { return bool(opener::openDocument(url.toLocalFile())); }) {
    connect(p_.Export, &QAction::triggered, this, &MenuCommands::Export_Click);
    auto exportAs = [this](QAction* action, ExportFormat format, ExportScope scope) {
        connect(action, &QAction::triggered, this, [this, format, scope]() { exportList(format, scope); });
    };
    exportAs(p_.ExportAddresses, ExportFormat::AddressesOnly, ExportScope::WholeList);
    exportAs(p_.ExportCsv, ExportFormat::CsvWithNames, ExportScope::WholeList);
    exportAs(p_.ExportSearchAddresses, ExportFormat::AddressesOnly, ExportScope::CurrentSearch);
    exportAs(p_.ExportSearchCsv, ExportFormat::CsvWithNames, ExportScope::CurrentSearch);
    connect(p_.Import, &QAction::triggered, this, &MenuCommands::Import_Click);
    connect(p_.ManipulateText, &QAction::triggered, this, &MenuCommands::ManipulateText_Click);
    connect(p_.HelpFile, &QAction::triggered, this, &MenuCommands::HelpFile_Click);
    connect(p_.DoNotMail, &QAction::triggered, this, &MenuCommands::DoNotMail_Click);
}

MenuCommands::~MenuCommands() {
    delete textManipulator_.data();
    delete importWindow_.data();
    delete doNotMail_.data();
}

frmIMport* MenuCommands::importWindow() const {
    return importWindow_.data();
}
TextManipulator* MenuCommands::textManipulator() const {
    return textManipulator_.data();
}
DoNotMailWindow* MenuCommands::doNotMailWindow() const {
    return doNotMail_.data();
}

void MenuCommands::DoNotMail_Click() {
    if (!doNotMail_) {
        doNotMail_ = new DoNotMailWindow(
            p_.services.ui, [this]() { return p_.Data2->database(); },
            [this](const QString& path) { return p_.log->checkSaveTarget(path); });
        openOver(doNotMail_, p_.window);
    }
    doNotMail_->cmdSearch_Click();
    doNotMail_->show();
    doNotMail_->raise();
    doNotMail_->activateWindow();
}

void MenuCommands::Export_Click() {
    Ui& ui = p_.services.ui;
    ui.tell(QStringLiteral(
        "If you want to export to a CSV file then give the file name a *.csv extension. "
        "Alternatively, if you want to export to a text file, give the file name a *.txt extension"));
    const auto path = ui.saveFile(QStringLiteral("All Files (*)"), paths::defaultFolder());
    if (!path)
        return;
    if (Status target = p_.log->checkSaveTarget(*path); !target) {
        ui.tell(target.error().message(), Icon::Exclamation);
        return;
    }
    p_.Data2->setRecordSource(Query::wholeTable(schema::Master));
    if (!p_.refreshView(*p_.Data2))
        return;
    Status written;
    {
        const StatusProgress::Shown shown(*p_.statusProgress);
        written = addressexport::write(p_.Data2->rowSet(), *path, p_.statusProgress->part());
    }
    if (!written) {
        ui.tell(written.error().message(), Icon::Exclamation);
        return;
    }
    p_.resultLine->tell(QStringLiteral("Exported %1 to %2.")
                            .arg(counted(p_.Data2->rowSet().rowCount(), u"row", u"rows"), *path));
    ui.tell(QStringLiteral("Finished!"));
}

void MenuCommands::exportList(ExportFormat format, ExportScope scope) {
    Ui& ui = p_.services.ui;
    const bool csv = format == ExportFormat::CsvWithNames;
    const auto path =
        chooseSaveTarget(p_.services, csv ? QStringLiteral("CSV files (*.csv *.CSV)")
                                          : QStringLiteral("Text files (*.txt *.TXT *.csv *.CSV)"));
    if (!path)
        return;
    // The whole list is read beside the grid's view, so the grid keeps its search.
    DataView whole;
    const DataView* source = p_.Data2;
    if (scope == ExportScope::WholeList) {
        whole.setDatabaseName(p_.Data2->databaseName());
        whole.setRecordSource(Query::wholeTable(schema::Master));
        if (Status s = whole.refresh(); !s) {
            ui.tell(QStringLiteral("The list could not be read: %1").arg(s.error().message()),
                    Icon::Exclamation);
            return;
        }
        source = &whole;
    }
    const StatusProgress::Shown shown(*p_.statusProgress);
    const Progress progress = p_.statusProgress->part();
    const Status written = csv ? addressexport::writeCsv(source->rowSet(), *path, progress)
                               : addressexport::write(source->rowSet(), *path, progress);
    if (!written) {
        ui.tell(written.error().message(), Icon::Exclamation);
        return;
    }
    p_.resultLine->tell(
        QStringLiteral("Wrote %1 to %2.")
            .arg(counted(source->recordCount(), u"address", u"addresses"), QDir::toNativeSeparators(*path)));
}

void MenuCommands::Import_Click() {
    importInto(
        *p_.Data2, [this]() { p_.refreshView(*p_.Data2); }, true);
}

// The view's database, or null once the waiting window is closed and the user told why.
Database* MenuCommands::openOrTell(DataView& view) {
    Result<Database*> db = view.database();
    if (db)
        return *db;
    p_.pleaseWait->close();
    p_.services.ui.tell(QStringLiteral("The database %1 could not be opened: %2")
                            .arg(view.databaseName(), db.error().message()));
    return nullptr;
}

void MenuCommands::importContacts(DataView& view, const namedimport::Contacts& contacts,
                                  const std::function<void()>& refresh, StatusProgress& bar) {
    Ui& ui = p_.services.ui;
    p_.pleaseWait->open();
    ui.yield();
    Database* db = openOrTell(view);
    if (!db)
        return;
    const QString table = view.recordSource().table;
    ui.setWaitCursor(true);
    // Into master no address of the do-not-mail list goes back.
    namedimport::SkipAddress skip;
    if (table == schema::Master)
        skip = [db](const QString& email) { return donotmail::isListed(*db, email); };
    const Result<namedimport::Outcome> stored = [&] {
        const StatusProgress::Shown running(*p_.statusProgress), shown(bar);
        return namedimport::store(*db, table, table == schema::Master, contacts, skip, bar.part());
    }();
    ui.setWaitCursor(false);
    refresh();
    p_.pleaseWait->close();
    if (!stored) {
        ui.tell(stored.error().message(), Icon::Exclamation);
        return;
    }
    p_.resultLine->tell(intake::importedLine(stored->added, stored->doNotMail));
    ui.tell(namedimport::summary(*stored));
}

void MenuCommands::importInto(DataView& view, const std::function<void()>& refresh, bool readsCsv,
                              StatusProgress* bar) {
    Ui& ui = p_.services.ui;
    ui.tell(
        QStringLiteral("Importing large lists can take some time and it may seem that the program has "
                       "crashed when in fact it has "
                       "not. Please allow processes to complete. As an estimate, consider that importing "
                       "1,000 entries may take upto "
                       "five minutes and therefore importing 10,000 entries may take upto fifty minutes."));
    ui.tell(QStringLiteral(
        "You will now be asked to choose a file from which to import email addresses. This file "
        "must be in the correct format else an error will occur."));
    const auto path = ui.openFile(QStringLiteral("All files (*)"), paths::defaultFolder());
    if (!path)
        return;
    Result<QString> text = addressimport::readFile(*path);
    if (!text) {
        ui.tell(text.error().message());
        return;
    }
    StatusProgress& shownOn = bar ? *bar : *p_.statusProgress;
    if (readsCsv) {
        if (const std::optional<namedimport::Contacts> contacts = namedimport::read(*text)) {
            importContacts(view, *contacts, refresh, shownOn);
            return;
        }
    }

    if (!importWindow_) {
        importWindow_ = new frmIMport(ui, [this]() { return p_.log->logFiles(); });
        openOver(importWindow_, p_.window);
    }
    const addressimport::PreparedList list(std::move(*text));
    importWindow_->setText(list.joined());
    importWindow_->show();

    ui.yield();
    p_.pleaseWait->open();
    ui.yield();

    // Until the first row is stored a failure leaves the import window open, so
    // the prepared list can still be saved.
    Database* db = openOrTell(view);
    if (!db)
        return;
    if (!list.isEmpty()) {
        ui.setWaitCursor(true);
        const Result<addressimport::Stored> stored = [&] {
            const StatusProgress::Shown running(*p_.statusProgress), shown(shownOn);
            return addressimport::store(
                *db, view.recordSource().table, list,
                [this, &ui](int) {
                    p_.pleaseWait->setNote(
                        QStringLiteral("Waiting for another program to finish with the database..."));
                    ui.yield();
                },
                shownOn.part());
        }();
        ui.setWaitCursor(false);
        if (!stored) {
            p_.pleaseWait->close();
            ui.tell(stored.error().message());
            refresh(); // rows stored before a stop show
            return;
        }
        refresh();
        p_.resultLine->tell(intake::importedLine(stored->added, stored->removedBefore));
    }
    delete importWindow_.data();
    p_.pleaseWait->close();
}

void MenuCommands::ManipulateText_Click() {
    if (!textManipulator_) {
        textManipulator_ =
            new TextManipulator(p_.services, *p_.pleaseWait, *p_.statusProgress, *p_.log, *this);
        openOver(textManipulator_, p_.window);
    }
    textManipulator_->show();
    textManipulator_->raise();
    textManipulator_->activateWindow();
}

void MenuCommands::HelpFile_Click() {
    Ui& ui = p_.services.ui;
    const QFileInfo help(paths::helpDocument());
    const QString folder = QDir::toNativeSeparators(help.absolutePath() + u'/');
    ui.tell(QStringLiteral(
                "If the help file does not appear within a few seconds just search for and double click on "
                "%1. It's usually in the %2 folder")
                .arg(help.fileName(), folder));
    if (!help.exists()) {
        ui.tell(QStringLiteral("The help document %1 could not be found.")
                    .arg(QDir::toNativeSeparators(help.filePath())),
                Icon::Exclamation);
        return;
    }
    if (!launcher_(QUrl::fromLocalFile(help.absoluteFilePath())))
        ui.tell(QStringLiteral("The help document %1 could not be opened.")
                    .arg(QDir::toNativeSeparators(help.absoluteFilePath())),
                Icon::Exclamation);
}

} // namespace pelnar
