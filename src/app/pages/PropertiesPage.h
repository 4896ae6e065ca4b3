#pragma once

#include <QWidget>

class QPushButton;
class QLineEdit;
class QPlainTextEdit;
class QGroupBox;
class QLabel;
class QCheckBox;
class QSpinBox;

namespace pelnar {

// Tab "Set Properties /  Log": deletion log, mail profile, subject headings,
// database location.
class PropertiesPage : public QWidget {
    Q_OBJECT
  public:
    explicit PropertiesPage(QWidget* parent = nullptr);

    // Deletion log
    QLineEdit* Text17;      // log path box
    QLabel* Label14;        // "Log file path"
    QPushButton* Command40; // "Set Log Path"
    QPushButton* Command39; // "Clear Log"
    QPushButton* Command38; // "View Log"
    QPlainTextEdit* Text27; // the log box (deletion list)
    QLabel* Label13;        // "Log of deleted emails and emails with s/head"
    QPushButton* Command1;  // hidden "Log"
    QPushButton* Command10; // hidden "Read log and delete from database"

    // Frame5 "Profile Name"
    QGroupBox* Frame5;        // "Profile Name"
    QLineEdit* Text3;         // profile box
    QPushButton* cmdGet;      // "Get"
    QPushButton* cmdDel1;     // "Del"
    QPushButton* Command4;    // "Apply / Change"
    QPushButton* cmdAccounts; // "Mail accounts…": the profiles of the mail layer

    // Frame6 "Delete all incorrect addresses returned by ISP"
    QGroupBox* Frame6;        // "Delete all incorrect addresses returned by ISP"
    QLabel* Label23;          // "This is function b). See Help File Section2."
    QLineEdit* Text9;         // returned-mail heading
    QPushButton* Command5;    // "Get"
    QPushButton* Command6;    // "Del"
    QPushButton* Command8;    // "Apply"
    QPushButton* cmdFilterit; // "Filter"
    QLineEdit* Text28;        // returned-mail heading 1
    QPushButton* Command52;   // "Get"
    QPushButton* Command54;   // "Del"
    QPushButton* Command56;   // "Apply"
    QPushButton* Command58;   // "Filter1"
    QLineEdit* Text29;        // returned-mail heading 2
    QPushButton* Command53;   // "Get"
    QPushButton* Command55;   // "Del"
    QPushButton* Command57;   // "Apply"
    QPushButton* Command59;   // "Filter2"
    // How returned mail is read (settings of their own, stored when changed)
    QCheckBox* chkEveryReport;   // "Also treat every delivery report as returned mail"
    QCheckBox* chkPlainScan;     // the whole text scanned for addresses, as before precise reading
    QLabel* lblListAddresses;    // "Your list addresses:"
    QLineEdit* txtListAddresses; // the user's list addresses, never removed through returned mail
    QLabel* lblSoftRule;         // "Remove after"
    QSpinBox* spnSoftBounces;    // soft bounces that remove an address (default 3)
    QLabel* lblSoftRuleDays;     // "soft bounces within"
    QSpinBox* spnSoftBounceDays; // within this many days (default 30)
    QLabel* lblSoftRuleEnd;      // "days"
    QPushButton* cmdSoftBounces; // "Soft bounces…": the addresses with soft bounces and their counts

    // Frame7 "Delete all with this subject heading"
    QGroupBox* Frame7;     // "Delete all with this subject heading"
    QLabel* Label25;       // "This is function a). See Help File Section 2."
    QLineEdit* Text10;     // subject heading
    QPushButton* Command7; // "Get"
    QPushButton* Command9; // "Del"
    QPushButton* cmdApply; // "Apply"
    QPushButton* cmdDel;   // "Delete"

    // Frame3 "Database Location"
    QGroupBox* Frame3;      // "Database Location"
    QLineEdit* Text25;      // database box
    QPushButton* cmdGet2;   // "Get"
    QPushButton* Command35; // "Apply / Change"
};

} // namespace pelnar
