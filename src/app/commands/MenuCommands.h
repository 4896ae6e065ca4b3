#pragma once

#include "app/commands/CommandParts.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>

namespace pelnar {

class DataView;
class Database;
class frmIMport;
class TextManipulator;
class DoNotMailWindow;
namespace importexport {
struct Contacts;
}

// The File and Help menus: export, import, the list-cleaning
// window and the help document.
class MenuCommands : public QObject {
    Q_OBJECT
  public:
    // What the commands reach of the window.
    struct Parts {
        Services& services;
        DataView* Data2;
        QAction* Export;                // menu item "Export email addresses (See Help File: Section 3)"
        QAction* ExportAddresses;       // menu item "Addresses only…"
        QAction* ExportCsv;             // menu item "CSV with names…"
        QAction* ExportSearchAddresses; // menu item "Addresses only, current search…"
        QAction* ExportSearchCsv;       // menu item "CSV with names, current search…"
        QAction* Import; // menu item "Import email addresses from CSV file (See Help File: Section 3)"
        QAction* ManipulateText; // menu item "Manipulate a text file for import (See Help File: Section 3.1)"
        QAction* DoNotMail;      // menu item "Do-not-mail list (removed addresses)"
        QAction* HelpFile;       // menu item "HelpFile"
        PleaseWait* pleaseWait;
        ResultLine* resultLine;
        StatusProgress* statusProgress;
        RefreshView refreshView;
        LogCommands* log;
        QWidget* window; // the menus' windows open over it
    };
    MenuCommands(const Parts& parts, QObject* parent);
    ~MenuCommands() override;

    void Export_Click();
    // "Export list as": the whole list or the rows the master grid shows now,
    // as addresses only or as CSV with names; the grid keeps what it shows.
    enum class ExportFormat { AddressesOnly, CsvWithNames };
    enum class ExportScope { WholeList, CurrentSearch };
    void exportList(ExportFormat format, ExportScope scope);
    void Import_Click();
    void ManipulateText_Click();
    void DoNotMail_Click(); // the do-not-mail list
    void HelpFile_Click();

    // The address import into the table behind a view (master for File >
    // Import, import for the list-cleaning window); refresh re-reads the view
    // once the rows are stored.
    // readsCsv: a CSV file whose header names an e-mail column is read as
    // records, with names (File > Import); otherwise every file is read the
    // plain way (the list-cleaning window).
    // bar: the progress bar of the window the import runs from (null: the
    // main window's status bar).
    void importInto(DataView& view, const std::function<void()>& refresh, bool readsCsv = false,
                    StatusProgress* bar = nullptr);

    // Opens a document in the desktop's viewer; tests put their own here.
    using Launcher = std::function<bool(const QUrl&)>;
    void setHelpLauncher(Launcher launcher) { launcher_ = std::move(launcher); }

    // The open import window and list-cleaning window, or null.
    frmIMport* importWindow() const;
    TextManipulator* textManipulator() const;
    DoNotMailWindow* doNotMailWindow() const;

  private:
    Database* openOrTell(DataView& view);
    void importContacts(DataView& view, const importexport::Contacts& contacts,
                        const std::function<void()>& refresh, StatusProgress& bar);
    Parts p_;
    Launcher launcher_;
    QPointer<frmIMport> importWindow_;
    QPointer<TextManipulator> textManipulator_;
    QPointer<DoNotMailWindow> doNotMail_;
};

} // namespace pelnar
