#include "app/Kestrane.h"
#include "app/OpenOver.h"

#include "app/FollowingBox.h"
#include "app/GridModel.h"
#include "app/PleaseWait.h"
#include "app/ProgressShown.h"
#include "app/ResultLine.h"
#include "app/TrayKeeper.h"
#include "app/commands/AccountCommands.h"
#include "app/commands/BackupCommands.h"
#include "app/ListChartWindow.h"
#include "app/commands/ChartCommands.h"
#include "app/commands/ConfigCommands.h"
#include "app/commands/FilterCommands.h"
#include "app/commands/GroupCommands.h"
#include "app/commands/LogCommands.h"
#include "app/commands/MenuCommands.h"
#include "app/commands/RetrievalCommands.h"
#include "app/commands/ScheduleCommands.h"
#include "app/commands/SendCommands.h"
#include "app/commands/TableCommands.h"
#include "app/controls.h"
#include "app/frmeMailAddresses.h"
#include "app/pages/AboutPage.h"
#include "app/pages/CreateGroupPage.h"
#include "app/pages/MasterPage.h"
#include "app/pages/PropertiesPage.h"
#include "app/pages/SchedulePage.h"
#include "app/pages/SendMailPage.h"
#include "app/pages/SystemPage.h"
#include "database/DataView.h"
#include "platform/Ui.h"
#include "settings/SettingsStore.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenuBar>
#include <QStatusBar>
#include <QScreen>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

namespace pelnar {

Kestrane::Kestrane(Services services, QWidget* parent) : QMainWindow(parent), services_(services) {
    setObjectName(QStringLiteral("Kestrane"));
    setWindowTitle(QStringLiteral("Pelnar"));

    Data1 = new DataView(this);
    Data1->setObjectName(QStringLiteral("Data1"));
    Data2 = new DataView(this);
    Data2->setObjectName(QStringLiteral("Data2"));
    Data1->setRecordSource(Query::wholeTable(schema::System));
    Data2->setRecordSource(Query::wholeTable(schema::Master));

    SSTab1 = new QTabWidget(this);
    SSTab1->setObjectName(QStringLiteral("SSTab1"));
    master = new MasterPage(SSTab1);
    sendMail = new SendMailPage(SSTab1);
    createGroup = new CreateGroupPage(SSTab1);
    properties = new PropertiesPage(SSTab1);
    schedule = new SchedulePage(SSTab1);
    about = new AboutPage(SSTab1);
    systemPage = new SystemPage(SSTab1);
    SSTab1->addTab(master, QStringLiteral("View Master Table "));
    SSTab1->addTab(sendMail, QStringLiteral("Send Mail"));
    SSTab1->addTab(createGroup, QStringLiteral("Create Group"));
    SSTab1->addTab(properties, QStringLiteral("Set Properties /  Log"));
    SSTab1->addTab(schedule, QStringLiteral("Schedule"));
    SSTab1->addTab(about, QStringLiteral("About Pelnar"));
    SSTab1->addTab(systemPage, QStringLiteral("New Email (System Table)"));
    setCentralWidget(SSTab1);
    resultLine = new ResultLine(statusBar());
    statusProgress = new StatusProgress(statusBar(), services_.ui);

    grid1 = new GridModel(*Data1, this);
    grid5 = new GridModel(*Data2, this);
    systemPage->MSFlexGrid1->setModel(grid1);
    master->MSFlexGrid5->setModel(grid5);
    // Each new row set may hold a longer address than the email column shows;
    // the width is measured once the grid has taken the new rows.
    connect(
        grid1, &QAbstractItemModel::modelReset, this,
        [this]() { controls::growToContents(systemPage->MSFlexGrid1, 0); }, Qt::QueuedConnection);
    connect(
        grid5, &QAbstractItemModel::modelReset, this,
        [this]() { controls::growToContents(master->MSFlexGrid5, 0); }, Qt::QueuedConnection);

    pleaseWait = new PleaseWait;
    addresses = new frmeMailAddresses;
    openOver(pleaseWait, this);
    openOver(addresses, this);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(60000);

    buildMenus();
    bindBoxes();

    // Each command gets the pages and the few controls it works with.
    const RefreshView refresh = [this](DataView& view) { return refreshView(view); };
    Services& s = services_;
    tables = new TableCommands({.services = s, .Data1 = Data1, .Data2 = Data2, .about = about, .master = master,
                                .sendMail = sendMail, .systemPage = systemPage, .grid5 = grid5,
                                .pleaseWait = pleaseWait, .resultLine = resultLine, .refreshView = refresh,
                                .window = this},
                               this);
    log = new LogCommands({.services = s, .Data1 = Data1, .master = master, .properties = properties,
                           .pleaseWait = pleaseWait, .statusProgress = statusProgress},
                          this);
    filters = new FilterCommands({.services = s, .Data1 = Data1, .Data2 = Data2, .about = about,
                                  .createGroup = createGroup, .master = master, .properties = properties,
                                  .systemPage = systemPage, .pleaseWait = pleaseWait, .resultLine = resultLine,
                                  .statusProgress = statusProgress, .refreshView = refresh, .log = log,
                                  .tables = tables, .window = this},
                                 this);
    retrieval = new RetrievalCommands({.services = s, .Data1 = Data1, .properties = properties,
                                       .systemPage = systemPage, .pleaseWait = pleaseWait, .resultLine = resultLine,
                                       .statusProgress = statusProgress, .filters = filters, .tables = tables},
                                      this);
    config = new ConfigCommands({.services = s, .Data1 = Data1, .properties = properties}, this);
    sending = new SendCommands({.services = s, .Data2 = Data2, .sendMail = sendMail, .addresses = addresses,
                                .resultLine = resultLine, .refreshView = refresh},
                               this);
    scheduler = new ScheduleCommands({.services = s, .schedule = schedule, .master = master,
                                      .createGroup = createGroup, .Timer1 = Timer1,
                                      .statusProgress = statusProgress, .retrieval = retrieval, .sending = sending},
                                     this);
    groups = new GroupCommands({.services = s, .Data1 = Data1, .Data2 = Data2, .createGroup = createGroup,
                                .properties = properties, .sendMail = sendMail, .refreshView = refresh, .log = log,
                                .sending = sending},
                               this);
    menus = new MenuCommands({.services = s, .Data2 = Data2, .Export = Export, .ExportAddresses = ExportAddresses,
                              .ExportCsv = ExportCsv, .ExportSearchAddresses = ExportSearchAddresses,
                              .ExportSearchCsv = ExportSearchCsv, .Import = Import, .ManipulateText = ManipulateText,
                              .DoNotMail = DoNotMail, .HelpFile = HelpFile, .pleaseWait = pleaseWait,
                              .resultLine = resultLine, .statusProgress = statusProgress, .refreshView = refresh,
                              .log = log, .window = this},
                             this);
    accounts = new AccountCommands({.services = s, .properties = properties, .window = this}, this);
    backups = new BackupCommands({.services = s, .Data1 = Data1, .Data2 = Data2, .Backup = Backup, .Restore = Restore,
                                  .pleaseWait = pleaseWait, .resultLine = resultLine, .refreshView = refresh},
                                 this);
    tray = new TrayKeeper(*this);
    charts = new ChartCommands({.services = s, .Data2 = Data2, .ListChart = ListChart, .resultLine = resultLine,
                                .window = this},
                               this);

    startUp();
    fitToScreen();
}

Kestrane::~Kestrane() {
    delete pleaseWait;
    delete addresses;
}

void Kestrane::closeEvent(QCloseEvent* event) {
    if (!tray->allowClose()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void Kestrane::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("mnuFile"));
    auto item = [&](QMenu* menu, const char* name, const QString& caption) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    Export = item(file, "Export", QStringLiteral("Export email addresses (See Help File: Section 3)"));
    QMenu* exportAs = file->addMenu(QStringLiteral("Export list as"));
    exportAs->setObjectName(QStringLiteral("mnuExportAs"));
    ExportAddresses = item(exportAs, "ExportAddresses", QStringLiteral("Addresses only…"));
    ExportCsv = item(exportAs, "ExportCsv", QStringLiteral("CSV with names…"));
    exportAs->addSeparator();
    ExportSearchAddresses = item(exportAs, "ExportSearchAddresses", QStringLiteral("Addresses only, current search…"));
    ExportSearchCsv = item(exportAs, "ExportSearchCsv", QStringLiteral("CSV with names, current search…"));
    Import = item(file, "Import", QStringLiteral("Import email addresses from CSV file (See Help File: Section 3)"));
    Backup = item(file, "Backup", QStringLiteral("Backup database"));
    Restore = item(file, "Restore", QStringLiteral("Restore…"));
    ListChart = item(file, "ListChart", QStringLiteral("List chart…"));
    ManipulateText = item(file, "ManipulateText", QStringLiteral("Manipulate a text file for import (See Help File: Section 3.1)"));
    DoNotMail = item(file, "DoNotMail", QStringLiteral("Do-not-mail list (removed addresses)"));
    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("mnuHelp"));
    HelpFile = item(help, "HelpFile", QStringLiteral("HelpFile"));
    // The captions carry no mnemonics of their own; shortcuts give the keyboard a way in.
    Export->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    Import->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    Backup->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    ManipulateText->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    DoNotMail->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    HelpFile->setShortcut(QKeySequence(Qt::Key_F1));
}

// The bound boxes show the email of their view's current row. Many row moves
// in a loop cost one update: the box is refreshed once control returns.
void Kestrane::bindBoxes() {
    auto bind = [this](DataView* view, auto setText) {
        auto pending = std::make_shared<bool>(false);
        auto update = [view, setText, pending]() {
            if (*pending)
                return;
            *pending = true;
            QTimer::singleShot(0, view, [view, setText, pending]() {
                *pending = false;
                setText(view->text(QStringLiteral("email")));
            });
        };
        connect(view, &DataView::currentChanged, this, update);
        connect(view, &DataView::rowSetChanged, this, update);
    };
    // The address box stops following the view once the user chose recipients.
    auto* recipients = new FollowingBox(sendMail->Text12);
    bind(Data1, [recipients](const QString& t) { recipients->follow(t); });
    bind(Data2, [this](const QString& t) { createGroup->Text30->setText(t); });
}

// A comfortable size on a large screen, never larger than the screen's free
// area (a 1024x600 laptop included); nothing of the last run is restored.
void Kestrane::fitToScreen() {
    QSize size = controls::textSize(this, 183, 50); // 1100x700 at the usual 9-point font
    if (const QScreen* s = screen())
        size = size.boundedTo(s->availableGeometry().size());
    resize(size.expandedTo(minimumSizeHint()));
}

void Kestrane::setSystemGridWidths() { systemPage->setGridWidths(); }

Status Kestrane::refreshView(DataView& view) {
    Status s = view.refresh();
    if (!s && !toldDatabaseError_) {
        // Once per command, not once per run: the views of one command (both at
        // start-up) meet the same failure; the next command is told again.
        toldDatabaseError_ = true;
        QTimer::singleShot(0, this, [this]() { toldDatabaseError_ = false; });
        services_.ui.tell(QStringLiteral("The database %1 could not be opened: %2")
                              .arg(view.databaseName(), s.error().message()),
                          Icon::Exclamation);
    }
    return s;
}

void Kestrane::startUp() {
    SettingsStore& settings = services_.settings;
    schedule->Text18->setText(QStringLiteral("0"));
    schedule->Text19->setText(QStringLiteral("0"));
    sendMail->Check9->setChecked(true);

    settings.writeStartupDefaults();
    properties->Text17->setText(settings.read(keys::LogFile));
    Data1->setDatabaseName(settings.read(keys::Database));
    Data2->setDatabaseName(settings.read(keys::Database));
    properties->Text25->setText(settings.read(keys::Database));

    SSTab1->setCurrentIndex(0);

    // Both views open the file and run their start queries.
    refreshView(*Data1);
    refreshView(*Data2);
    QHeaderView* header5 = master->MSFlexGrid5->horizontalHeader();
    if (grid5->columnCount() >= 2) {
        header5->resizeSection(0, controls::twipsToPixels(this, 2500));
        header5->resizeSection(1, controls::twipsToPixels(this, 3000));
    }
    controls::growToContents(master->MSFlexGrid5, 0);
    setSystemGridWidths();
}

} // namespace pelnar
