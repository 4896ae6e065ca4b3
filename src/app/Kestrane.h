#pragma once

#include "app/Services.h"
#include "app/commands/CommandParts.h"
#include "platform/Error.h"

#include <QMainWindow>

class QTabWidget;

namespace pelnar {

// The window's parts beyond those its commands are given (see CommandParts.h).
class ConfigCommands;
class ScheduleCommands;
class GroupCommands;
class MenuCommands;
class AccountCommands;
class BackupCommands;
class MoveCommands;
class TrayKeeper;
class ChartCommands;

// The main window "Pelnar": the tab control SSTab1 with its seven pages, the
// menus, the two data views and the small windows. It only builds and wires;
// the commands live in the command objects, the logic in the subsystems.
class Kestrane : public QMainWindow {
    Q_OBJECT
  public:
    explicit Kestrane(Services services, QWidget* parent = nullptr);
    ~Kestrane() override;

    Services& services() { return services_; }

    // The window's parts, for the tray, the tools and the tests; the commands
    // get theirs at construction.
    // Pages of SSTab1, in order.
    QTabWidget* SSTab1() const { return SSTab1_; }
    MasterPage* master() const { return master_; }
    SendMailPage* sendMail() const { return sendMail_; }
    CreateGroupPage* createGroup() const { return createGroup_; }
    PropertiesPage* properties() const { return properties_; }
    SchedulePage* schedule() const { return schedule_; }
    AboutPage* about() const { return about_; }
    SystemPage* systemPage() const { return systemPage_; }

    // The data views: Data1 the system view, Data2 the master view.
    DataView* Data1() const { return Data1_; }
    DataView* Data2() const { return Data2_; }
    GridModel* grid1() const { return grid1_; } // model of MSFlexGrid1
    GridModel* grid5() const { return grid5_; } // model of MSFlexGrid5

    PleaseWait* pleaseWait() const { return pleaseWait_; }
    frmeMailAddresses* addresses() const { return addresses_; }
    QTimer* Timer1() const { return Timer1_; }
    // The status bar's line of what the last command did, with its counts.
    ResultLine* resultLine() const { return resultLine_; }
    // The status bar's progress bar of the long commands without a bar on their page.
    StatusProgress* statusProgress() const { return statusProgress_; }

    // Menu items
    QAction* Export() const { return Export_; }
    QAction* ExportAddresses() const { return ExportAddresses_; } // "Export list as" > "Addresses only…"
    QAction* ExportCsv() const { return ExportCsv_; }             // "Export list as" > "CSV with names…"
    QAction* ExportSearchAddresses() const {
        return ExportSearchAddresses_;
    } // "Export list as" > "Addresses only, current search…"
    QAction* ExportSearchCsv() const {
        return ExportSearchCsv_;
    } // "Export list as" > "CSV with names, current search…"
    QAction* Import() const { return Import_; }
    QAction* Backup() const { return Backup_; }
    QAction* Restore() const { return Restore_; }     // "Restore…": the list from a backup copy
    QAction* MoveList() const { return MoveList_; }   // "Move list to another database…"
    QAction* ListChart() const { return ListChart_; } // "List chart…"
    QAction* ManipulateText() const { return ManipulateText_; }
    QAction* DoNotMail() const { return DoNotMail_; }
    QAction* HelpFile() const { return HelpFile_; }

    // Commands
    TableCommands* tables() const { return tables_; }
    LogCommands* log() const { return log_; }
    FilterCommands* filters() const { return filters_; }
    RetrievalCommands* retrieval() const { return retrieval_; }
    ConfigCommands* config() const { return config_; }
    ScheduleCommands* scheduler() const { return scheduler_; }
    GroupCommands* groups() const { return groups_; }
    SendCommands* sending() const { return sending_; }
    MenuCommands* menus() const { return menus_; }
    AccountCommands* accounts() const { return accounts_; }
    BackupCommands* backups() const { return backups_; }
    MoveCommands* moves() const { return moves_; }
    TrayKeeper* tray() const { return tray_; } // a running schedule outlives the closed window
    ChartCommands* charts() const { return charts_; }

    // Column widths of MSFlexGrid1 (2500, 3000, 3500, 5000, 2500 twips).
    void setSystemGridWidths();
    // Refreshes a view and tells the user when the database cannot be read;
    // the window stays usable with an empty grid. refreshView returns the
    // failure for a command that stops there; showView is for one that goes
    // on with what the view then holds.
    [[nodiscard]] Status refreshView(DataView& view);
    void showView(DataView& view) { (void)refreshView(view); } // already told

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void fitToScreen();
    void buildMenus();
    void bindBoxes();
    void startUp();

    Services services_;
    bool toldDatabaseError_ = false;

    QTabWidget* SSTab1_;
    MasterPage* master_;
    SendMailPage* sendMail_;
    CreateGroupPage* createGroup_;
    PropertiesPage* properties_;
    SchedulePage* schedule_;
    AboutPage* about_;
    SystemPage* systemPage_;
    DataView* Data1_;
    DataView* Data2_;
    GridModel* grid1_;
    GridModel* grid5_;
    PleaseWait* pleaseWait_;
    frmeMailAddresses* addresses_;
    QTimer* Timer1_;
    ResultLine* resultLine_;
    StatusProgress* statusProgress_;
    QAction* Export_;                // menu item "Export email addresses (See Help File: Section 3)"
    QAction* ExportAddresses_;       // menu item "Addresses only…"
    QAction* ExportCsv_;             // menu item "CSV with names…"
    QAction* ExportSearchAddresses_; // menu item "Addresses only, current search…"
    QAction* ExportSearchCsv_;       // menu item "CSV with names, current search…"
    QAction* Import_;         // menu item "Import email addresses from CSV file (See Help File: Section 3)"
    QAction* Backup_;         // menu item "Backup database"
    QAction* Restore_;        // menu item "Restore…"
    QAction* MoveList_;       // menu item "Move list to another database…"
    QAction* ListChart_;      // menu item "List chart…"
    QAction* ManipulateText_; // menu item "Manipulate a text file for import (See Help File: Section 3.1)"
    QAction* DoNotMail_;      // menu item "Do-not-mail list (removed addresses)"
    QAction* HelpFile_;       // menu item "HelpFile"
    TableCommands* tables_;
    LogCommands* log_;
    FilterCommands* filters_;
    RetrievalCommands* retrieval_;
    ConfigCommands* config_;
    ScheduleCommands* scheduler_;
    GroupCommands* groups_;
    SendCommands* sending_;
    MenuCommands* menus_;
    AccountCommands* accounts_;
    BackupCommands* backups_;
    MoveCommands* moves_;
    TrayKeeper* tray_;
    ChartCommands* charts_;
};

} // namespace pelnar
