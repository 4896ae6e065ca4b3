#pragma once

#include <QWidget>

class QPushButton;
class QLineEdit;
class QComboBox;
class QTableView;
class QProgressBar;

namespace pelnar {

// Tab "New Email (System Table)": the retrieved messages, "Get Emails", search and refresh.
class SystemPage : public QWidget {
    Q_OBJECT
  public:
    explicit SystemPage(QWidget* parent = nullptr);

    QPushButton* Command45;     // "Delete All"
    QComboBox* Combo1;          // "Search Column?": "eMail", "Subject"
    QLineEdit* Text26;          // search text
    QPushButton* Command25;     // "Search"
    QPushButton* Command28;     // "Refresh"
    QTableView* MSFlexGrid1;    // the system view's grid
    QPushButton* Command2;      // "Get Emails"
    QProgressBar* ProgressBar1; // progress

    // Column widths of MSFlexGrid1 (2500, 3000, 3500, 5000, 2500 twips), the
    // email column then wide enough for its longest address.
    void setGridWidths();
};

} // namespace pelnar
