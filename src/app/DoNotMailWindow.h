#pragma once

#include "database/donotmail.h"

#include <QWidget>
#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace pelnar {

class Database;
class Ui;

// The do-not-mail list: the removed addresses with when and why, a search,
// lifting chosen addresses off the list, and export to a CSV file.
class DoNotMailWindow : public QWidget {
    Q_OBJECT
  public:
    // checkSaveTarget refuses an export onto the open database or a log file.
    DoNotMailWindow(Ui& ui, std::function<Result<Database*>()> database,
                    std::function<Status(const QString&)> checkSaveTarget, QWidget* parent = nullptr);

    QLineEdit* txtSearch;   // part of an address or a reason
    QPushButton* cmdSearch; // "Search"
    QTableWidget* grdList;  // address, removed, reason, detail
    QLabel* lblCount;       // "N addresses"
    QPushButton* cmdLift;   // "Lift"
    QPushButton* cmdExport; // "Export"
    QPushButton* cmdClose;  // "Close"

    // Reads the list again (with the search box's text).
    void cmdSearch_Click();
    void cmdLift_Click();
    void cmdExport_Click();

  private:
    void showEntries(const std::vector<donotmail::Entry>& entries);
    Ui& ui_;
    std::function<Result<Database*>()> database_;
    std::function<Status(const QString&)> checkSaveTarget_;
    std::vector<donotmail::Entry> shown_;
};

} // namespace pelnar
