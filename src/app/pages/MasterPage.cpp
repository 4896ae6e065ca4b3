#include "app/pages/MasterPage.h"

#include "app/controls.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>

namespace pelnar {

using namespace app;

MasterPage::MasterPage(QWidget* parent) : QWidget(parent) {
    Command44 =
        button(this, QStringLiteral("Command44"), QStringLiteral("Add To Master"),
               QStringLiteral("This button adds all the unique email addresses from the system database to "
                              "the master database "));
    Command43 = button(this, QStringLiteral("Command43"), QStringLiteral("Delete A Record"));
    Command42 = button(this, QStringLiteral("Command42"), QStringLiteral("Delete All Records"));
    Command37 = button(this, QStringLiteral("Command37"), QStringLiteral("Search Name"));
    Text16 = lineEdit(this, QStringLiteral("Text16"));
    Text16->setAccessibleName(QStringLiteral("Search Name"));
    Text16->setPlaceholderText(QStringLiteral("part of a name"));
    Command36 = button(this, QStringLiteral("Command36"), QStringLiteral("Count"));
    Command33 = button(this, QStringLiteral("Command33"), QStringLiteral("Sort"));
    Command21 = button(this, QStringLiteral("Command21"), QStringLiteral("Change"));
    Text7 = lineEdit(this, QStringLiteral("Text7"));
    Text7->setAccessibleName(QStringLiteral("Change"));
    Text7->setPlaceholderText(QStringLiteral("new address"));
    cmdADD = button(this, QStringLiteral("cmdADD"), QStringLiteral("Add"));
    Text1 = lineEdit(this, QStringLiteral("Text1"));
    Text1->setAccessibleName(QStringLiteral("Add"));
    Text1->setPlaceholderText(QStringLiteral("address to add"));
    Command19 = button(this, QStringLiteral("Command19"), QStringLiteral("Search Email"));
    Text23 = lineEdit(this, QStringLiteral("Text23"));
    Text23->setAccessibleName(QStringLiteral("Search Email"));
    Text23->setPlaceholderText(QStringLiteral("part of an address"));
    Command20 = button(this, QStringLiteral("Command20"), QStringLiteral("Refresh"));
    cmdLargeScreen = button(this, QStringLiteral("cmdLargeScreen"), QStringLiteral("View Large Screen"));
    chkDoNotMail =
        checkBox(this, QStringLiteral("chkDoNotMail"), QStringLiteral("Keep deleted addresses off the list"));
    chkDoNotMail->setToolTip(
        QStringLiteral("\"Delete A Record\" and \"Delete All Records\" put the addresses they delete "
                       "on the do-not-mail list, so no retrieval or import adds them again"));
    Text2 = lineEdit(this, QStringLiteral("Text2"));
    Text2->setVisible(false);

    MSFlexGrid5 = new QTableView(this);
    MSFlexGrid5->setObjectName(QStringLiteral("MSFlexGrid5"));
    MSFlexGrid5->setAccessibleName(QStringLiteral("Master table"));
    MSFlexGrid5->setEditTriggers(QAbstractItemView::NoEditTriggers);
    MSFlexGrid5->verticalHeader()->setVisible(false);
    MSFlexGrid5->verticalHeader()->setDefaultSectionSize(MSFlexGrid5->fontMetrics().height() + 6);
    // The last column takes the rest of the grid's width and never gets
    // narrower than the width it was given.
    MSFlexGrid5->horizontalHeader()->setStretchLastSection(true);

    auto* tools = new QGridLayout;
    int row = 0;
    auto pair = [&](QWidget* box, QWidget* action) {
        tools->addWidget(box, row, 0);
        tools->addWidget(action, row, 1);
        ++row;
    };
    pair(Text1, cmdADD);
    pair(Text7, Command21);
    pair(Text23, Command19);
    pair(Text16, Command37);
    tools->addWidget(Command44, row, 0, 1, 2), ++row;
    tools->addWidget(Command20, row, 0), tools->addWidget(Command36, row, 1), ++row;
    tools->addWidget(Command33, row, 0), tools->addWidget(Command43, row, 1), ++row;
    tools->addWidget(Command42, row, 0), tools->addWidget(cmdLargeScreen, row, 1), ++row;
    tools->addWidget(chkDoNotMail, row, 0, 1, 2), ++row;
    tools->setRowStretch(row, 1);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(MSFlexGrid5, 1);
    layout->addLayout(tools);

    pressOnEnter(Text1, cmdADD);
    pressOnEnter(Text23, Command19);
    pressOnEnter(Text16, Command37);
    tabChain({MSFlexGrid5, Text1, cmdADD, Text7, Command21, Text23, Command19, Text16, Command37, Command44,
              Command20, Command36, Command33, Command43, Command42, cmdLargeScreen, chkDoNotMail});
}

} // namespace pelnar
