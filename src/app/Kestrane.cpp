#include "app/Kestrane.h"

#include "app/FollowingBox.h"
#include "app/GridModel.h"
#include "app/ListChartWindow.h"
#include "app/PleaseWait.h"
#include "app/ResultLine.h"
#include "app/StatusProgress.h"
#include "app/TrayKeeper.h"
#include "app/commands/AccountCommands.h"
#include "app/commands/BackupCommands.h"
#include "app/commands/ChartCommands.h"
#include "app/commands/ConfigCommands.h"
#include "app/commands/FilterCommands.h"
#include "app/commands/GroupCommands.h"
#include "app/commands/LogCommands.h"
#include "app/commands/MenuCommands.h"
#include "app/commands/MoveCommands.h"
#include "app/commands/RetrievalCommands.h"
#include "app/commands/ScheduleCommands.h"
#include "app/commands/SendCommands.h"
#include "app/commands/TableCommands.h"
#include "app/controls.h"
#include "app/databasechoice.h"
#include "app/frmeMailAddresses.h"
#include "app/openover.h"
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
#include <QPlainTextEdit>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

namespace pelnar {

Kestrane::Kestrane(Services services, QWidget* parent) : QMainWindow(parent), services_(services) {
    setObjectName(QStringLiteral("Kestrane"));
    setWindowTitle(QStringLiteral("Pelnar"));

    Data1_ = new DataView(this);
    Data1_->setObjectName(QStringLiteral("Data1"));
    Data2_ = new DataView(this);
    Data2_->setObjectName(QStringLiteral("Data2"));
    Data1_->setRecordSource(Query::wholeTable(schema::System));
    Data2_->setRecordSource(Query::wholeTable(schema::Master));

    SSTab1_ = new QTabWidget(this);
    SSTab1_->setObjectName(QStringLiteral("SSTab1"));
    master_ = new MasterPage(SSTab1_);
    sendMail_ = new SendMailPage(SSTab1_);
    createGroup_ = new CreateGroupPage(SSTab1_);
    properties_ = new PropertiesPage(SSTab1_);
    schedule_ = new SchedulePage(SSTab1_);
    about_ = new AboutPage(SSTab1_);
    systemPage_ = new SystemPage(SSTab1_);
    SSTab1_->addTab(master_, QStringLiteral("View Master Table "));
    SSTab1_->addTab(sendMail_, QStringLiteral("Send Mail"));
    SSTab1_->addTab(createGroup_, QStringLiteral("Create Group"));
    SSTab1_->addTab(properties_, QStringLiteral("Set Properties /  Log"));
    SSTab1_->addTab(schedule_, QStringLiteral("Schedule"));
    SSTab1_->addTab(about_, QStringLiteral("About Pelnar"));
    SSTab1_->addTab(systemPage_, QStringLiteral("New Email (System Table)"));
    setCentralWidget(SSTab1_);
    resultLine_ = new ResultLine(statusBar());
    statusProgress_ = new StatusProgress(statusBar(), services_.ui);

    grid1_ = new GridModel(*Data1_, this);
    grid5_ = new GridModel(*Data2_, this);
    systemPage_->MSFlexGrid1->setModel(grid1_);
    master_->MSFlexGrid5->setModel(grid5_);
    // Each new row set may hold a longer address than the email column shows;
    // the width is measured once the grid has taken the new rows.
    connect(
        grid1_, &QAbstractItemModel::modelReset, this,
        [this]() { app::growToContents(systemPage_->MSFlexGrid1, 0); }, Qt::QueuedConnection);
    connect(
        grid5_, &QAbstractItemModel::modelReset, this,
        [this]() { app::growToContents(master_->MSFlexGrid5, 0); }, Qt::QueuedConnection);

    pleaseWait_ = new PleaseWait;
    addresses_ = new frmeMailAddresses;
    app::openOver(pleaseWait_, this);
    app::openOver(addresses_, this);
    Timer1_ = new QTimer(this);
    Timer1_->setObjectName(QStringLiteral("Timer1"));
    Timer1_->setInterval(60000);

    buildMenus();
    bindBoxes();

    // Each command gets the pages and the few controls it works with.
    const RefreshView refresh = [this](DataView& view) { return refreshView(view); };
    Services& s = services_;
    tables_ = new TableCommands({.services = s,
                                 .Data1 = Data1_,
                                 .Data2 = Data2_,
                                 .about = about_,
                                 .master = master_,
                                 .sendMail = sendMail_,
                                 .systemPage = systemPage_,
                                 .grid5 = grid5_,
                                 .pleaseWait = pleaseWait_,
                                 .resultLine = resultLine_,
                                 .refreshView = refresh,
                                 .window = this},
                                this);
    log_ = new LogCommands({.services = s,
                            .Data1 = Data1_,
                            .master = master_,
                            .properties = properties_,
                            .pleaseWait = pleaseWait_,
                            .statusProgress = statusProgress_},
                           this);
    filters_ = new FilterCommands({.services = s,
                                   .Data1 = Data1_,
                                   .Data2 = Data2_,
                                   .about = about_,
                                   .createGroup = createGroup_,
                                   .master = master_,
                                   .properties = properties_,
                                   .systemPage = systemPage_,
                                   .pleaseWait = pleaseWait_,
                                   .resultLine = resultLine_,
                                   .statusProgress = statusProgress_,
                                   .refreshView = refresh,
                                   .log = log_,
                                   .tables = tables_,
                                   .window = this},
                                  this);
    retrieval_ = new RetrievalCommands({.services = s,
                                        .Data1 = Data1_,
                                        .Data2 = Data2_,
                                        .properties = properties_,
                                        .systemPage = systemPage_,
                                        .pleaseWait = pleaseWait_,
                                        .resultLine = resultLine_,
                                        .statusProgress = statusProgress_,
                                        .filters = filters_,
                                        .tables = tables_},
                                       this);
    config_ = new ConfigCommands({.services = s, .Data1 = Data1_, .properties = properties_}, this);
    sending_ = new SendCommands({.services = s,
                                 .Data2 = Data2_,
                                 .sendMail = sendMail_,
                                 .addresses = addresses_,
                                 .resultLine = resultLine_,
                                 .refreshView = refresh},
                                this);
    scheduler_ = new ScheduleCommands({.services = s,
                                       .schedule = schedule_,
                                       .master = master_,
                                       .createGroup = createGroup_,
                                       .Timer1 = Timer1_,
                                       .statusProgress = statusProgress_,
                                       .retrieval = retrieval_,
                                       .sending = sending_},
                                      this);
    groups_ = new GroupCommands({.services = s,
                                 .Data1 = Data1_,
                                 .Data2 = Data2_,
                                 .createGroup = createGroup_,
                                 .properties = properties_,
                                 .sendMail = sendMail_,
                                 .refreshView = refresh,
                                 .log = log_,
                                 .sending = sending_},
                                this);
    menus_ = new MenuCommands({.services = s,
                               .Data2 = Data2_,
                               .Export = Export_,
                               .ExportAddresses = ExportAddresses_,
                               .ExportCsv = ExportCsv_,
                               .ExportSearchAddresses = ExportSearchAddresses_,
                               .ExportSearchCsv = ExportSearchCsv_,
                               .Import = Import_,
                               .ManipulateText = ManipulateText_,
                               .DoNotMail = DoNotMail_,
                               .HelpFile = HelpFile_,
                               .pleaseWait = pleaseWait_,
                               .resultLine = resultLine_,
                               .statusProgress = statusProgress_,
                               .refreshView = refresh,
                               .log = log_,
                               .window = this},
                              this);
    accounts_ = new AccountCommands({.services = s, .properties = properties_, .window = this}, this);
    backups_ = new BackupCommands({.services = s,
                                   .Data1 = Data1_,
                                   .Data2 = Data2_,
                                   .Backup = Backup_,
                                   .Restore = Restore_,
                                   .pleaseWait = pleaseWait_,
                                   .resultLine = resultLine_,
                                   .refreshView = refresh},
                                  this);
    moves_ = new MoveCommands({.services = s,
                               .Data1 = Data1_,
                               .Data2 = Data2_,
                               .MoveList = MoveList_,
                               .properties = properties_,
                               .pleaseWait = pleaseWait_,
                               .resultLine = resultLine_,
                               .statusProgress = statusProgress_,
                               .refreshView = refresh},
                              this);
    tray_ = new TrayKeeper(*this);
    charts_ = new ChartCommands(
        {.services = s, .Data2 = Data2_, .ListChart = ListChart_, .resultLine = resultLine_, .window = this},
        this);

    startUp();
    fitToScreen();
}

Kestrane::~Kestrane() {
    delete pleaseWait_;
    delete addresses_;
}

void Kestrane::closeEvent(QCloseEvent* event) {
    if (!tray_->allowClose()) {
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
    Export_ = item(file, "Export", QStringLiteral("Export email addresses (See Help File: Section 3)"));
    QMenu* exportAs = file->addMenu(QStringLiteral("Export list as"));
    exportAs->setObjectName(QStringLiteral("mnuExportAs"));
    ExportAddresses_ = item(exportAs, "ExportAddresses", QStringLiteral("Addresses only…"));
    ExportCsv_ = item(exportAs, "ExportCsv", QStringLiteral("CSV with names…"));
    exportAs->addSeparator();
    ExportSearchAddresses_ =
        item(exportAs, "ExportSearchAddresses", QStringLiteral("Addresses only, current search…"));
    ExportSearchCsv_ = item(exportAs, "ExportSearchCsv", QStringLiteral("CSV with names, current search…"));
    Import_ = item(file, "Import",
                   QStringLiteral("Import email addresses from CSV file (See Help File: Section 3)"));
    Backup_ = item(file, "Backup", QStringLiteral("Backup database"));
    Restore_ = item(file, "Restore", QStringLiteral("Restore…"));
    MoveList_ = item(file, "MoveList", QStringLiteral("Move list to another database…"));
    ListChart_ = item(file, "ListChart", QStringLiteral("List chart…"));
    ManipulateText_ = item(file, "ManipulateText",
                           QStringLiteral("Manipulate a text file for import (See Help File: Section 3.1)"));
    DoNotMail_ = item(file, "DoNotMail", QStringLiteral("Do-not-mail list (removed addresses)"));
    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("mnuHelp"));
    HelpFile_ = item(help, "HelpFile", QStringLiteral("HelpFile"));
    // The captions carry no mnemonics of their own; shortcuts give the keyboard a way in.
    Export_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    Import_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    Backup_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    ManipulateText_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    DoNotMail_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    HelpFile_->setShortcut(QKeySequence(Qt::Key_F1));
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
    auto* recipients = new FollowingBox(sendMail_->Text12);
    bind(Data1_, [recipients](const QString& t) { recipients->follow(t); });
    bind(Data2_, [this](const QString& t) { createGroup_->Text30->setText(t); });
}

// A comfortable size on a large screen, never larger than the screen's free
// area (a 1024x600 laptop included); nothing of the last run is restored.
void Kestrane::fitToScreen() {
    QSize size = app::textSize(this, 183, 50); // 1100x700 at the usual 9-point font
    if (const QScreen* s = screen())
        size = size.boundedTo(s->availableGeometry().size());
    resize(size.expandedTo(minimumSizeHint()));
}

void Kestrane::setSystemGridWidths() {
    systemPage_->setGridWidths();
}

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
    schedule_->Text18->setText(QStringLiteral("0"));
    schedule_->Text19->setText(QStringLiteral("0"));
    sendMail_->Check9->setChecked(true);

    // A settings file that cannot be written is told once; the defaults it
    // could not take still serve this run.
    if (Status defaults = settings.writeStartupDefaults(); !defaults)
        services_.ui.tell(defaults.error().message() +
                              QStringLiteral(" Pelnar starts with its default paths."),
                          Icon::Exclamation);
    properties_->Text17->setText(settings.logFile());
    // A new database is made only where the user agrees (or at the default
    // path); declined, the views stay without a file. A file that is not a
    // Pelnar database is refused by the opening below, with its message.
    const QString database = settings.databaseLocation();
    const Result<bool> agreed = app::agreeToDatabase(services_.ui, database);
    // A URL the settings hold that cannot be used (one holding a password) is
    // told without repeating it, and left closed.
    const bool refusedUrl = !agreed && app::isServerLocation(database);
    if (refusedUrl)
        services_.ui.tell(agreed.error().message(), Icon::Exclamation);
    const bool open = !refusedUrl && (!agreed || *agreed);
    Data1_->setDatabaseName(open ? database : QString());
    Data2_->setDatabaseName(open ? database : QString());
    properties_->Text25->setText(refusedUrl ? QString() : database);

    SSTab1_->setCurrentIndex(0);

    // Both views open the file and run their start queries.
    if (open) {
        showView(*Data1_);
        showView(*Data2_);
    }
    QHeaderView* header5 = master_->MSFlexGrid5->horizontalHeader();
    if (grid5_->columnCount() >= 2) {
        header5->resizeSection(0, app::twipsToPixels(this, 2500));
        header5->resizeSection(1, app::twipsToPixels(this, 3000));
    }
    app::growToContents(master_->MSFlexGrid5, 0);
    setSystemGridWidths();
}

} // namespace pelnar
