#include "app/pages/PropertiesPage.h"

#include "app/controls.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QSpinBox>
#include <QVBoxLayout>

namespace pelnar {

using namespace app;

namespace {

const QString kIspFrameTip = QStringLiteral(
    "In the textbox, write the subject heading of the eMail your ISP sends you when mail is sent to an "
    "incorrect "
    "address. For example, our ISP always returns an eMail with subject heading \"MAIL DELIVERY FAILURE\". "
    "Kestrane "
    "scans the returned eMails and automatically deletes the incorrect eMail from the database.");

// An up-down box for a count from 1 to most, showing value at first.
QSpinBox* countBox(QWidget* parent, const QString& name, const QString& accessibleName, int most, int value) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(name);
    box->setAccessibleName(accessibleName);
    box->setRange(1, most);
    box->setValue(value);
    return box;
}

// One heading row: box, Get, Del, Apply, run.
void addHeadingRow(QGridLayout* grid, int row, QLineEdit* box, QPushButton* get, QPushButton* del,
                   QPushButton* apply, QPushButton* run) {
    grid->addWidget(box, row, 0);
    grid->addWidget(get, row, 1);
    grid->addWidget(del, row, 2);
    grid->addWidget(apply, row, 3);
    grid->addWidget(run, row, 4);
}

} // namespace

PropertiesPage::PropertiesPage(QWidget* parent) : QWidget(parent) {
    // Deletion log
    Label14 = label(this, QStringLiteral("Label14"), QStringLiteral("Log file path"));
    Text17 = lineEdit(this, QStringLiteral("Text17"));
    Text17->setAccessibleName(QStringLiteral("Log file path"));
    Label14->setBuddy(Text17);
    Command40 = button(this, QStringLiteral("Command40"), QStringLiteral("Set Log Path"));
    Command39 = button(this, QStringLiteral("Command39"), QStringLiteral("Clear Log"));
    Command38 = button(this, QStringLiteral("Command38"), QStringLiteral("View Log"));
    Label13 = label(this, QStringLiteral("Label13"),
                    QStringLiteral("Log of deleted emails and emails with s/head"));
    Text27 = textBox(this, QStringLiteral("Text27"));
    Text27->setAccessibleName(QStringLiteral("Log of deleted emails and emails with s/head"));
    Label13->setBuddy(Text27);
    Command1 = hiddenButton(this, QStringLiteral("Command1"), QStringLiteral("Log"));
    Command10 =
        hiddenButton(this, QStringLiteral("Command10"), QStringLiteral("Read log and delete from database"));

    // Profile
    Frame5 = frame(this, QStringLiteral("Frame5"), QStringLiteral("Profile Name"));
    Text3 = lineEdit(Frame5, QStringLiteral("Text3"));
    Text3->setAccessibleName(QStringLiteral("Profile Name"));
    cmdGet = button(
        Frame5, QStringLiteral("cmdGet"), QStringLiteral("Get"),
        QStringLiteral("Get the currently configured mail logon profile (normally used for MS Exchange)"));
    cmdDel1 = button(Frame5, QStringLiteral("cmdDel1"), QStringLiteral("Del"),
                     QStringLiteral("Delete the mail logon profile when not needed"));
    Command4 = button(
        this, QStringLiteral("Command4"), QStringLiteral("Apply / Change"),
        QStringLiteral("Change the mail logon profile (normally needed for logging onto an MS Exchange)"));
    cmdAccounts = button(this, QStringLiteral("cmdAccounts"), QStringLiteral("Mail accounts…"),
                         QStringLiteral("List, add, edit and remove the mail accounts"));

    // Returned-mail headings
    Frame6 = frame(this, QStringLiteral("Frame6"),
                   QStringLiteral("Delete all incorrect addresses returned by ISP"));
    Frame6->setToolTip(kIspFrameTip);
    Label23 = label(Frame6, QStringLiteral("Label23"),
                    QStringLiteral("This is function b). See Help File Section2."));
    const QString getTip = QStringLiteral("Get the configured ISP subject heading");
    const QString runTip = QStringLiteral("Manually filter using this setting");
    Text9 = lineEdit(Frame6, QStringLiteral("Text9"));
    Command5 = button(Frame6, QStringLiteral("Command5"), QStringLiteral("Get"), getTip);
    Command6 = button(Frame6, QStringLiteral("Command6"), QStringLiteral("Del"));
    Command8 = button(Frame6, QStringLiteral("Command8"), QStringLiteral("Apply"));
    cmdFilterit = button(Frame6, QStringLiteral("cmdFilterit"), QStringLiteral("Filter"), runTip);
    Text28 = lineEdit(Frame6, QStringLiteral("Text28"));
    Command52 = button(Frame6, QStringLiteral("Command52"), QStringLiteral("Get"), getTip);
    Command54 = button(Frame6, QStringLiteral("Command54"), QStringLiteral("Del"));
    Command56 = button(Frame6, QStringLiteral("Command56"), QStringLiteral("Apply"));
    Command58 = button(Frame6, QStringLiteral("Command58"), QStringLiteral("Filter1"), runTip);
    Text29 = lineEdit(Frame6, QStringLiteral("Text29"));
    Command53 = button(Frame6, QStringLiteral("Command53"), QStringLiteral("Get"), getTip);
    Command55 = button(Frame6, QStringLiteral("Command55"), QStringLiteral("Del"));
    Command57 = button(Frame6, QStringLiteral("Command57"), QStringLiteral("Apply"));
    Command59 = button(Frame6, QStringLiteral("Command59"), QStringLiteral("Filter2"), runTip);
    Text9->setAccessibleName(QStringLiteral("Returned mail heading"));
    Text28->setAccessibleName(QStringLiteral("Returned mail heading 1"));
    Text29->setAccessibleName(QStringLiteral("Returned mail heading 2"));

    // Deletion heading
    chkEveryReport = checkBox(Frame6, QStringLiteral("chkEveryReport"),
                              QStringLiteral("Also treat every delivery report as returned mail"));
    chkEveryReport->setToolTip(
        QStringLiteral("Delivery reports with failed recipients count whatever their subject"));
    chkPlainScan = checkBox(Frame6, QStringLiteral("chkPlainScan"), QStringLiteral("Scan the whole text"));
    chkPlainScan->setToolTip(QStringLiteral("The old way: every address in the text of a returned message is "
                                            "deleted, also the addresses quoted from your own message"));
    lblListAddresses =
        label(Frame6, QStringLiteral("lblListAddresses"), QStringLiteral("Your list addresses:"));
    txtListAddresses = lineEdit(Frame6, QStringLiteral("txtListAddresses"));
    txtListAddresses->setAccessibleName(QStringLiteral("Your list addresses"));
    txtListAddresses->setToolTip(
        QStringLiteral("Addresses that returned mail never deletes, separated by commas"));
    lblSoftRule = label(Frame6, QStringLiteral("lblSoftRule"), QStringLiteral("Remove an address after"));
    spnSoftBounces = countBox(Frame6, QStringLiteral("spnSoftBounces"),
                              QStringLiteral("Soft bounces that remove an address"), 99, 3);
    lblSoftRuleDays = label(Frame6, QStringLiteral("lblSoftRuleDays"), QStringLiteral("soft bounces within"));
    spnSoftBounceDays = countBox(Frame6, QStringLiteral("spnSoftBounceDays"),
                                 QStringLiteral("Days within which the soft bounces count"), 3650, 30);
    lblSoftRuleEnd = label(Frame6, QStringLiteral("lblSoftRuleEnd"), QStringLiteral("days"));
    cmdSoftBounces = button(Frame6, QStringLiteral("cmdSoftBounces"), QStringLiteral("Soft bounces…"),
                            QStringLiteral("The addresses with soft bounces or refusals, and their counts"));
    Frame7 = frame(this, QStringLiteral("Frame7"), QStringLiteral("Delete all with this subject heading"));
    Label25 = label(Frame7, QStringLiteral("Label25"),
                    QStringLiteral("This is function a). See Help File Section 2."));
    Text10 = lineEdit(Frame7, QStringLiteral("Text10"));
    Text10->setAccessibleName(QStringLiteral("Delete subject heading"));
    Command7 = button(Frame7, QStringLiteral("Command7"), QStringLiteral("Get"),
                      QStringLiteral("Get the presently configured subject heading"));
    Command9 = button(Frame7, QStringLiteral("Command9"), QStringLiteral("Del"),
                      QStringLiteral("Delete the presently configured subject heading"));
    cmdApply = button(Frame7, QStringLiteral("cmdApply"), QStringLiteral("Apply"),
                      QStringLiteral("Change the currently configured subject heading"));
    cmdDel = button(Frame7, QStringLiteral("cmdDel"), QStringLiteral("Delete"),
                    QStringLiteral("Delete all emails in the database with the configured subject heading"));

    // Database location
    Frame3 = frame(this, QStringLiteral("Frame3"), QStringLiteral("Database Location"));
    Text25 = lineEdit(Frame3, QStringLiteral("Text25"));
    Text25->setAccessibleName(QStringLiteral("Database Location"));
    cmdGet2 = button(Frame3, QStringLiteral("cmdGet2"), QStringLiteral("Get"),
                     QStringLiteral("Get the presently configured database location"));
    Command35 = button(Frame3, QStringLiteral("Command35"), QStringLiteral("Apply / Change"),
                       QStringLiteral("Change the database location"));

    // Layout
    // "Apply / Change" and "Mail accounts…" act on the profile: they stand in
    // the frame's row, level with Get and Del.
    auto* profile = new QHBoxLayout(Frame5);
    profile->addWidget(Text3, 1);
    profile->addWidget(cmdGet);
    profile->addWidget(cmdDel1);
    profile->addWidget(Command4);
    profile->addWidget(cmdAccounts);

    auto* isp = new QGridLayout(Frame6);
    addHeadingRow(isp, 0, Text9, Command5, Command6, Command8, cmdFilterit);
    addHeadingRow(isp, 1, Text28, Command52, Command54, Command56, Command58);
    addHeadingRow(isp, 2, Text29, Command53, Command55, Command57, Command59);
    isp->addWidget(Label23, 3, 0, 1, 5);
    auto* reading = new QHBoxLayout;
    reading->addWidget(chkEveryReport);
    reading->addWidget(chkPlainScan);
    reading->addStretch(1);
    isp->addLayout(reading, 4, 0, 1, 5);
    auto* lists = new QHBoxLayout;
    lists->addWidget(lblListAddresses);
    lists->addWidget(txtListAddresses, 1);
    isp->addLayout(lists, 6, 0, 1, 5);
    auto* soft = new QHBoxLayout;
    soft->addWidget(lblSoftRule);
    soft->addWidget(spnSoftBounces);
    soft->addWidget(lblSoftRuleDays);
    soft->addWidget(spnSoftBounceDays);
    soft->addWidget(lblSoftRuleEnd);
    soft->addStretch(1);
    soft->addWidget(cmdSoftBounces);
    isp->addLayout(soft, 5, 0, 1, 5);
    isp->setColumnStretch(0, 1);

    auto* del = new QGridLayout(Frame7);
    addHeadingRow(del, 0, Text10, Command7, Command9, cmdApply, cmdDel);
    del->addWidget(Label25, 1, 0, 1, 5);
    del->setColumnStretch(0, 1);

    auto* db = new QHBoxLayout(Frame3);
    db->addWidget(Text25, 1);
    db->addWidget(cmdGet2);
    db->addWidget(Command35);

    auto* logPath = new QHBoxLayout;
    logPath->addWidget(Label14);
    logPath->addWidget(Text17, 1);
    logPath->addWidget(Command40);
    auto* logButtons = new QHBoxLayout;
    logButtons->addWidget(Label13, 1);
    logButtons->addWidget(Command38);
    logButtons->addWidget(Command39);

    auto* left = new QVBoxLayout;
    left->addLayout(logPath);
    left->addLayout(logButtons);
    left->addWidget(Text27, 1);

    auto* right = new QVBoxLayout;
    right->addWidget(Frame5);
    right->addWidget(Frame6);
    right->addWidget(Frame7);
    right->addWidget(Frame3);
    right->addStretch(1);

    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 2);
    layout->addLayout(right, 3);

    tabChain({Text17,      Command40, Command38,   Command39, Text27,    Text3,     cmdGet,
              cmdDel1,     Command4,  cmdAccounts, Text9,     Command5,  Command6,  Command8,
              cmdFilterit, Text28,    Command52,   Command54, Command56, Command58, Text29,
              Command53,   Command55, Command57,   Command59, Text10,    Command7,  Command9,
              cmdApply,    cmdDel,    Text25,      cmdGet2,   Command35});
}

} // namespace pelnar
