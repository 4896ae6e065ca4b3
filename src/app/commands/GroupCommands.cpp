#include "app/commands/GroupCommands.h"

#include "app/StatusProgress.h"
#include "app/commands/LogCommands.h"
#include "app/commands/SendCommands.h"
#include "app/pages/CreateGroupPage.h"
#include "app/pages/PropertiesPage.h"
#include "app/pages/SendMailPage.h"
#include "database/DataView.h"
#include "groups/addressfile.h"
#include "platform/Ui.h"
#include "platform/paths.h"
#include "platform/textfile.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

namespace pelnar {

namespace {
const QString kTextFiles = QStringLiteral("Text files (*.TXT *.txt)");
}

GroupCommands::GroupCommands(const Parts& parts, QObject* parent) : QObject(parent), p_(parts) {
    connect(p_.sendMail->Command29, &QPushButton::clicked, this, &GroupCommands::Command29_Click);
    connect(p_.createGroup->Command30, &QPushButton::clicked, this, &GroupCommands::Command30_Click);
    connect(p_.createGroup->Command41, &QPushButton::clicked, this, &GroupCommands::Command41_Click);
    connect(p_.createGroup->cmdUpdateToDB, &QPushButton::clicked, this, &GroupCommands::cmdUpdateToDB_Click);
}

void GroupCommands::Command29_Click() {
    Ui& ui = p_.services.ui;
    const QString addresses = boxText(p_.sendMail->Text12);
    if (addresses.isEmpty()) {
        ui.tell(QStringLiteral("You must have at least one email address in the Address Box"));
        return;
    }
    FileDialog& dialog = p_.sending->CommonDialog1;
    dialog.filter = kTextFiles;
    dialog.folder = platform::defaultFolder();
    auto path = p_.sending->showSave();
    p_.createGroup->RichTextBox1->setPlainText(addresses);
    if (!path)
        return;
    // "Get File" lists *.txt: a name given without an extension gets that one.
    if (QFileInfo(*path).suffix().isEmpty())
        *path += QStringLiteral(".txt");
    Status s = p_.log->checkSaveTarget(*path);
    if (s)
        s = platform::writeText(*path, addresses);
    if (!s)
        ui.tell(s.error().message(), Icon::Exclamation);
}

void GroupCommands::failAllAddresses() {
    p_.createGroup->ProgressBar2->setValue(0);
    p_.services.ui.tell(
        QStringLiteral("An error occurred. Please check that there is at least one record in the "
                       "database. If the error continues, please report with full details to ") +
            app::kSupportAddress + u'.',
        Icon::Information);
}

void GroupCommands::Command30_Click() {
    CreateGroupPage* page = p_.createGroup;
    DataView& view = *p_.Data2;
    page->RichTextBox1->clear();
    page->Text30->clear();
    // The whole list, whatever search the view showed last.
    view.setRecordSource(Query::distinctEmail(schema::Master));
    if (!p_.refreshView(view))
        return failAllAddresses();
    const RowSet& rows = view.rowSet();
    const int column = rows.columnIndex(QStringLiteral("email"));
    if (rows.rowCount() == 0 || column < 0)
        return failAllAddresses();
    const Progress shown = paintingBar(page->ProgressBar2);
    QString list = groups::allAddressesText(rows, column, [&shown](int percent) { shown(percent, 100); });
    list = groups::keepAddressPieces(list);
    page->RichTextBox1->setPlainText(list);
    Ui& ui = p_.services.ui;
    ui.tell(
        QStringLiteral("Please enter a filename and path where you would like you group list to be stored!"));
    FileDialog& dialog = p_.sending->CommonDialog1;
    dialog.filter = kTextFiles;
    dialog.folder = platform::defaultFolder();
    if (const auto path = p_.sending->showSave()) {
        Status s = p_.log->checkSaveTarget(*path);
        if (s)
            s = platform::writeText(*path, list);
        if (!s)
            ui.tell(s.error().message(), Icon::Exclamation);
    }
    page->ProgressBar2->setValue(0);
}

void GroupCommands::Command41_Click() {
    p_.services.ui.tell(
        QStringLiteral(
            "To make smaller groups click the send mail tab. Then click on 'Show all email addresses' to "
            "retrieve the email list. Next tick the 'multiple recipients' checkbox. Then click on each "
            "email address that you want to be part of a group. They will all appear in the address box. "
            "You can scroll down to quickly add adresses. Finally click on the 'make group' button and "
            "choose a file name and location for the group."),
        Icon::Information);
}

void GroupCommands::cmdUpdateToDB_Click() {
    Ui& ui = p_.services.ui;
    const QString group = p_.properties->Text29->text();
    if (group.isEmpty()) {
        ui.tell(QStringLiteral(
            "Please enter a group name in the text box and add it to the Database by clickong on "
            "the group button"));
        return;
    }
    const Statement update = Statement::updateContains(
        schema::Groups, QStringLiteral("groups2"),
        groups::storedGroupList(boxText(p_.createGroup->RichTextBox1)), QStringLiteral("groups"), group);
    if (auto changed = p_.Data1->execute(update); !changed)
        ui.tell(QStringLiteral("The group list could not be stored: %1").arg(changed.error().message()),
                Icon::Exclamation);
}

} // namespace pelnar
