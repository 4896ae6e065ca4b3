#pragma once

#include <QWidget>

class QPushButton;
class QCheckBox;
class QLineEdit;
class QTableView;

namespace pelnar {

// Tab "View Master Table ": the address list and its maintenance commands.
class MasterPage : public QWidget {
    Q_OBJECT
  public:
    explicit MasterPage(QWidget* parent = nullptr);

    QPushButton* Command44;      // "Add To Master"
    QPushButton* Command43;      // "Delete A Record"
    QPushButton* Command42;      // "Delete All Records"
    QPushButton* Command37;      // "Search Name"
    QLineEdit* Text16;           // name search text
    QPushButton* Command36;      // "Count"
    QPushButton* Command33;      // "Sort"
    QPushButton* Command21;      // "Change"
    QLineEdit* Text7;            // new address for "Change"
    QPushButton* cmdADD;         // "Add"
    QLineEdit* Text1;            // address for "Add"
    QPushButton* Command19;      // "Search Email"
    QLineEdit* Text23;           // address search text
    QPushButton* Command20;      // "Refresh"
    QPushButton* cmdLargeScreen; // "View Large Screen"
    QCheckBox* chkDoNotMail;     // "Keep deleted addresses off the list"
    QLineEdit* Text2;            // hidden: the text of the last grid cell clicked
    QTableView* MSFlexGrid5;     // the master view's grid
};

} // namespace pelnar
