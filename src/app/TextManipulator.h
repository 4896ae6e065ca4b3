#pragma once

#include <QMainWindow>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTableView;

namespace pelnar {

class DataView;
class GridModel;
class LogCommands;
class MenuCommands;
class PleaseWait;
struct Services;
class StatusProgress;

// The list-cleaning window "Text Manipulator": a view box in which a text file
// is loaded and edited with a few fixed transformations, a line filter on a
// file, and its own table import (always in the default database file) into
// which files are imported and from which the cleaned list is exported.
class TextManipulator : public QMainWindow {
    Q_OBJECT
  public:
    // The main window's collaborators, its waiting window and status bar
    // progress (which keeps scheduled runs out while this window works), the
    // log (for the files no export may replace) and the menus (whose import it uses).
    TextManipulator(Services& services, PleaseWait& pleaseWait, StatusProgress& mainProgress,
                    LogCommands& log, MenuCommands& menus);
    ~TextManipulator() override;

    QLabel* Label1;          // "View Box"
    QPlainTextEdit* Text3;   // the view box
    QLineEdit* Text1;        // text to find
    QLineEdit* Text2;        // replacement text
    QPushButton* Command1;   // "Replace"
    QLineEdit* Text6;        // the character box of the line filter
    QPushButton* Command3;   // "Remove  lines that do not contain"
    QPushButton* Command2;   // "Replace "," with NEXT LINE"
    QPushButton* Command4;   // "Replace space with ",""
    QPushButton* Command5;   // "Replace ";" with ",""
    QPushButton* Command6;   // "Delete All"
    QTableView* MSFlexGrid1; // the import view's grid ("Import table")
    DataView* Data1;         // the import view
    GridModel* grid;         // the rows of MSFlexGrid1
    // The status bar's progress of the import and the export.
    StatusProgress* progress;

    QMenu* File;            // menu "File"
    QAction* GetFile;       // menu item "Get File For View"
    QAction* SaveFile;      // menu item "Save File As CSV"
    QAction* SaveFiletxt;   // menu item "Save File as Text"
    QAction* ImportToClean; // menu item "Import A File To Clean"
    QAction* ExportClean;   // menu item "Export A File After Clean"
    QMenu* Help;            // menu "Help"

    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void Command4_Click();
    void Command5_Click();
    void Command6_Click();
    void GetFile_Click();
    void SaveFile_Click();
    void SaveFiletxt_Click();
    void ImportToClean_Click();
    void ExportClean_Click();

  private:
    void buildControls();
    void buildMenus();
    void refreshImportView();
    // The view box's text with CRLF line ends, and back.
    QString viewBox() const;
    void setViewBox(const QString& text);
    void saveViewBox(const QString& filter);

    Services& services_;
    PleaseWait& pleaseWait_;
    StatusProgress& mainProgress_;
    LogCommands& log_;
    MenuCommands& menus_;
    bool toldDatabaseError_ = false;
};

} // namespace pelnar
