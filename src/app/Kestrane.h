#pragma once

#include "app/Services.h"
#include "platform/Error.h"

#include <QMainWindow>

class QTabWidget;
class QAction;
class QTimer;

namespace pelnar {

class DataView;
class GridModel;
class PleaseWait;
class frmeMailAddresses;
class MasterPage;
class SendMailPage;
class CreateGroupPage;
class PropertiesPage;
class SchedulePage;
class AboutPage;
class SystemPage;
class TableCommands;
class LogCommands;
class FilterCommands;
class RetrievalCommands;
class ConfigCommands;
class ScheduleCommands;
class GroupCommands;
class SendCommands;
class MenuCommands;
class AccountCommands;
class BackupCommands;
class TrayKeeper;
class ChartCommands;
class ResultLine;
class StatusProgress;

// The main window "Pelnar": the tab control SSTab1 with its seven pages, the
// menus, the two data views and the small windows. It only builds and wires;
// the commands live in the command objects, the logic in the subsystems.
class Kestrane : public QMainWindow {
    Q_OBJECT
public:
    explicit Kestrane(Services services, QWidget* parent = nullptr);
    ~Kestrane() override;

    Services& services() { return services_; }

    // Pages of SSTab1, in order.
    QTabWidget* SSTab1;
    MasterPage* master;
    SendMailPage* sendMail;
    CreateGroupPage* createGroup;
    PropertiesPage* properties;
    SchedulePage* schedule;
    AboutPage* about;
    SystemPage* systemPage;

    // The data views: Data1 the system view, Data2 the master view.
    DataView* Data1;
    DataView* Data2;
    GridModel* grid1; // model of MSFlexGrid1
    GridModel* grid5; // model of MSFlexGrid5

    PleaseWait* pleaseWait;
    frmeMailAddresses* addresses;
    QTimer* Timer1;
    // The status bar's line of what the last command did, with its counts.
    ResultLine* resultLine;
    // The status bar's progress bar of the long commands without a bar on their page.
    StatusProgress* statusProgress;

    // Menu items
    QAction* Export;
    QAction* ExportAddresses;       // "Export list as" > "Addresses only…"
    QAction* ExportCsv;             // "Export list as" > "CSV with names…"
    QAction* ExportSearchAddresses; // "Export list as" > "Addresses only, current search…"
    QAction* ExportSearchCsv;       // "Export list as" > "CSV with names, current search…"
    QAction* Import;
    QAction* Backup;
    QAction* Restore; // "Restore…": the list from a backup copy
    QAction* ListChart; // "List chart…"
    QAction* ManipulateText;
    QAction* DoNotMail;
    QAction* HelpFile;

    // Commands
    TableCommands* tables;
    LogCommands* log;
    FilterCommands* filters;
    RetrievalCommands* retrieval;
    ConfigCommands* config;
    ScheduleCommands* scheduler;
    GroupCommands* groups;
    SendCommands* sending;
    MenuCommands* menus;
    AccountCommands* accounts;
    BackupCommands* backups;
    TrayKeeper* tray; // a running schedule outlives the closed window
    ChartCommands* charts;

    // Column widths of MSFlexGrid1 (2500, 3000, 3500, 5000, 2500 twips).
    void setSystemGridWidths();
    // Refreshes a view and tells the user when the database cannot be read;
    // the window stays usable with an empty grid.
    Status refreshView(DataView& view);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void fitToScreen();
    void buildMenus();
    void bindBoxes();
    void startUp();

    Services services_;
    bool toldDatabaseError_ = false;
};

} // namespace pelnar
