#include "app/TextManipulator.h"

#include "app/GridModel.h"
#include "app/PleaseWait.h"
#include "app/Services.h"
#include "app/StatusProgress.h"
#include "app/commands/LogCommands.h"
#include "app/commands/MenuCommands.h"
#include "app/controls.h"
#include "database/DataView.h"
#include "importexport/addressexport.h"
#include "importexport/addressimport.h"
#include "importexport/listcleaning.h"
#include "platform/Ui.h"
#include "platform/paths.h"
#include "platform/textfile.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenuBar>
#include <QTableView>
#include <QVBoxLayout>

namespace pelnar {

TextManipulator::TextManipulator(Services& services, PleaseWait& pleaseWait, StatusProgress& mainProgress,
                                 LogCommands& log, MenuCommands& menus)
    : QMainWindow(nullptr), services_(services), pleaseWait_(pleaseWait), mainProgress_(mainProgress),
      log_(log), menus_(menus) {
    setObjectName(QStringLiteral("TextManipulator"));
    setWindowTitle(QStringLiteral("Text Manipulator"));
    // Closing the window unloads it: the next File > ManipulateText starts afresh.
    setAttribute(Qt::WA_DeleteOnClose);
    buildControls();
    buildMenus();
    progress = new StatusProgress(statusBar(), services_.ui);

    // This window always works on the default database file, whatever the
    // main window's views use.
    Data1 = new DataView(this);
    Data1->setObjectName(QStringLiteral("Data1"));
    Data1->setDatabaseName(platform::defaultDatabasePath());
    Data1->setRecordSource(Query::wholeTable(schema::Import));
    grid = new GridModel(*Data1, this);
    MSFlexGrid1->setModel(grid);
    refreshImportView();
    MSFlexGrid1->horizontalHeader()->resizeSection(0, app::twipsToPixels(this, 3500));
    resize(app::textSize(this, 150, 43));
}

TextManipulator::~TextManipulator() = default;

void TextManipulator::buildControls() {
    auto* central = new QWidget(this);
    Label1 = app::label(central, QStringLiteral("Label1"), QStringLiteral("View Box"));
    Text3 = app::textBox(central, QStringLiteral("Text3"));
    Text3->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text1 = app::lineEdit(central, QStringLiteral("Text1"));
    Text1->setText(QStringLiteral("B"));
    Text2 = app::lineEdit(central, QStringLiteral("Text2"));
    Text2->setText(QStringLiteral("C"));
    Command1 = app::button(central, QStringLiteral("Command1"), QStringLiteral("Replace"));
    Text6 = app::lineEdit(central, QStringLiteral("Text6"));
    Text6->setText(QStringLiteral("A"));
    Command3 =
        app::button(central, QStringLiteral("Command3"), QStringLiteral("Remove  lines that do not contain"));
    Command2 =
        app::button(central, QStringLiteral("Command2"), QStringLiteral("Replace \",\" with NEXT LINE"));
    Command4 = app::button(central, QStringLiteral("Command4"), QStringLiteral("Replace space with \",\""));
    Command5 = app::button(central, QStringLiteral("Command5"), QStringLiteral("Replace \";\" with \",\""));
    Command6 = app::button(central, QStringLiteral("Command6"), QStringLiteral("Delete All"));
    MSFlexGrid1 = new QTableView(central);
    MSFlexGrid1->setObjectName(QStringLiteral("MSFlexGrid1"));
    MSFlexGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    MSFlexGrid1->verticalHeader()->setVisible(false);

    // The boxes have no labels of their own: screen readers say what they hold.
    Label1->setBuddy(Text3);
    Text3->setAccessibleName(QStringLiteral("View Box"));
    Text1->setAccessibleName(QStringLiteral("Text to replace"));
    Text2->setAccessibleName(QStringLiteral("Replacement text"));
    Text6->setAccessibleName(QStringLiteral("Text the kept lines contain"));
    MSFlexGrid1->setAccessibleName(QStringLiteral("Import table"));

    auto* tools = new QGridLayout;
    tools->addWidget(Text1, 0, 0);
    tools->addWidget(Text2, 0, 1);
    tools->addWidget(Command1, 0, 2);
    tools->addWidget(Text6, 1, 0);
    tools->addWidget(Command3, 1, 1, 1, 2);
    tools->addWidget(Command2, 2, 0, 1, 3);
    tools->addWidget(Command4, 3, 0, 1, 3);
    tools->addWidget(Command5, 4, 0, 1, 3);
    tools->addWidget(Command6, 5, 0, 1, 3);
    tools->addWidget(MSFlexGrid1, 6, 0, 1, 3);

    auto* viewBox = new QVBoxLayout;
    viewBox->addWidget(Label1);
    viewBox->addWidget(Text3);
    auto* layout = new QHBoxLayout(central);
    layout->addLayout(viewBox, 3);
    layout->addLayout(tools, 2);
    setCentralWidget(central);
    app::tabChain({Text3, Text1, Text2, Command1, Text6, Command3, Command2, Command4, Command5, Command6,
                   MSFlexGrid1});

    connect(Command1, &QPushButton::clicked, this, &TextManipulator::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &TextManipulator::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &TextManipulator::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &TextManipulator::Command4_Click);
    connect(Command5, &QPushButton::clicked, this, &TextManipulator::Command5_Click);
    connect(Command6, &QPushButton::clicked, this, &TextManipulator::Command6_Click);
}

void TextManipulator::buildMenus() {
    File = menuBar()->addMenu(QStringLiteral("File"));
    File->setObjectName(QStringLiteral("File"));
    auto item = [this](const char* name, const QString& caption, void (TextManipulator::*command)()) {
        QAction* action = File->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, command);
        return action;
    };
    GetFile = item("GetFile", QStringLiteral("Get File For View"), &TextManipulator::GetFile_Click);
    SaveFile = item("SaveFile", QStringLiteral("Save File As CSV"), &TextManipulator::SaveFile_Click);
    SaveFiletxt =
        item("SaveFiletxt", QStringLiteral("Save File as Text"), &TextManipulator::SaveFiletxt_Click);
    ImportToClean = item("ImportToClean", QStringLiteral("Import A File To Clean"),
                         &TextManipulator::ImportToClean_Click);
    ExportClean =
        item("ExportClean", QStringLiteral("Export A File After Clean"), &TextManipulator::ExportClean_Click);
    GetFile->setShortcut(QKeySequence::Open);
    SaveFile->setShortcut(QKeySequence::Save);
    Help = menuBar()->addMenu(QStringLiteral("Help"));
    Help->setObjectName(QStringLiteral("Help"));
}

void TextManipulator::refreshImportView() {
    Status s = Data1->refresh();
    if (!s && !toldDatabaseError_) {
        toldDatabaseError_ = true;
        services_.ui.tell(QStringLiteral("The database %1 could not be opened: %2")
                              .arg(Data1->databaseName(), s.error().message()),
                          Icon::Exclamation);
    }
}

QString TextManipulator::viewBox() const {
    return importexport::withCrlf(Text3->toPlainText());
}

void TextManipulator::setViewBox(const QString& text) {
    Text3->setPlainText(text);
}

void TextManipulator::Command1_Click() {
    setViewBox(importexport::replaceAll(viewBox(), Text1->text(), Text2->text()));
}

void TextManipulator::Command4_Click() {
    setViewBox(importexport::replaceAll(viewBox(), QStringLiteral(" "), QStringLiteral(",")));
}

void TextManipulator::Command5_Click() {
    setViewBox(importexport::replaceAll(viewBox(), QStringLiteral(";"), QStringLiteral(",")));
}

void TextManipulator::Command2_Click() {
    Ui& ui = services_.ui;
    const Answer a = ui.ask(
        QStringLiteral(
            "This command will put the contents of the view box into the correct file format for import. "
            "See the help file (Press F1)section 3.1. Please ensure that the last line has a comma after it "
            "else the program won't see it."),
        Buttons::OkCancel, Icon::Question);
    if (a != Answer::Ok)
        return;
    ui.yield();
    setViewBox(importexport::commasToLines(viewBox()));
}

void TextManipulator::Command3_Click() {
    Ui& ui = services_.ui;
    ui.tell(QStringLiteral(
                "This function will remove all lines that do not contain the character in the box to the "
                "left of this command. This function can only be performed from a file. You will be asked "
                "to choose a file. If you want to perform this function with the contents of the view box "
                "then save the contents to a file using the File>Save File As Text command."),
            Icon::Information);
    const QString wanted = Text6->text();
    if (wanted.isEmpty()) {
        ui.tell(QStringLiteral(
            "Some character that all lines in the list should contain must be inserted in the "
            "character box. For example, in an email list all lines would have a @ character."));
        return;
    }
    ui.yield();
    const auto path = ui.openFile(QStringLiteral("Text files (*)"), platform::defaultFolder());
    if (!path)
        return;
    pleaseWait_.open();
    ui.yield();
    Result<QStringList> lines = platform::readLines(*path, importexport::kMaxFileBytes);
    if (!lines) {
        pleaseWait_.close();
        ui.tell(lines.error().message());
        return;
    }
    setViewBox(importexport::linesContaining(*lines, wanted));
    pleaseWait_.close();
    ui.tell(QStringLiteral("finished!"));
}

void TextManipulator::Command6_Click() {
    const Answer a = services_.ui.ask(QStringLiteral("Are you sure you want to delete all records?"),
                                      Buttons::OkCancel, Icon::Question);
    if (a != Answer::Ok)
        return;
    if (Result<qint64> r = Data1->execute(Statement::deleteAll(schema::Import)); !r)
        services_.ui.tell(r.error().message(), Icon::Exclamation);
    refreshImportView();
}

void TextManipulator::GetFile_Click() {
    Ui& ui = services_.ui;
    ui.tell(QStringLiteral(
        "This program may not be able to import very large files or may seem to hang momentarily "
        "whilst importing large files"));
    ui.yield();
    const auto path = ui.openFile(QStringLiteral("All files (*)"), platform::defaultFolder());
    if (!path)
        return;
    Result<QStringList> lines = platform::readLines(*path, importexport::kMaxFileBytes);
    if (!lines) {
        ui.tell(lines.error().message());
        return;
    }
    ui.yield();
    pleaseWait_.open();
    ui.yield();
    setViewBox(importexport::linesToText(*lines));
    pleaseWait_.close();
}

void TextManipulator::saveViewBox(const QString& filter) {
    Ui& ui = services_.ui;
    const auto path = ui.saveFile(filter, platform::defaultFolder());
    if (!path)
        return;
    Status s = log_.checkSaveTarget(*path);
    if (s)
        s = platform::writeText(*path, viewBox());
    if (!s)
        ui.tell(s.error().message(), Icon::Exclamation);
}

void TextManipulator::SaveFile_Click() {
    saveViewBox(QStringLiteral("All files (*.csv *.CSV)"));
}

void TextManipulator::SaveFiletxt_Click() {
    saveViewBox(QStringLiteral("All files (*.txt *.TXT)"));
}

void TextManipulator::ImportToClean_Click() {
    menus_.importInto(
        *Data1, [this]() { refreshImportView(); }, false, progress);
}

void TextManipulator::ExportClean_Click() {
    Ui& ui = services_.ui;
    const auto path = ui.saveFile(QStringLiteral("All Files (*.txt *.TXT)"), platform::defaultFolder());
    if (!path)
        return;
    Data1->setRecordSource(Query::wholeTable(schema::Import));
    refreshImportView();
    Status written;
    {
        // As for the import, the main window's bar keeps scheduled runs out meanwhile.
        const StatusProgress::Shown running(mainProgress_), shown(*progress);
        written = importexport::writeAddresses(Data1->rowSet(), *path, progress->part());
    }
    if (!written) {
        ui.tell(written.error().message(), Icon::Exclamation);
        return;
    }
    ui.tell(QStringLiteral("Finished!"));
}

} // namespace pelnar
