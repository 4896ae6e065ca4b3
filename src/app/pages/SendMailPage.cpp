#include "app/pages/SendMailPage.h"

#include "app/controls.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace pelnar {

using namespace app;

SendMailPage::SendMailPage(QWidget* parent) : QWidget(parent) {
    Command47 = button(this, QStringLiteral("Command47"), QStringLiteral("Get File"));
    Command46 = button(this, QStringLiteral("Command46"), QStringLiteral("<<<"));
    Command26 = button(this, QStringLiteral("Command26"), QStringLiteral("Show all email addresses"),
                       QStringLiteral("Show All eMail Addresses And Groups In Database"));
    Check14 = checkBox(this, QStringLiteral("Check14"), QStringLiteral("Multiple Recipients"));
    List1 =
        listBox(this, QStringLiteral("List1"), QStringLiteral("List of All eMail Addresses in the Database"));
    List1->setUniformItemSizes(true); // keeps a list of a million addresses quick to lay out
    Command14 = button(this, QStringLiteral("Command14"), QStringLiteral("Refresh"),
                       QStringLiteral("Clear Address List"));
    ProgressBar3 = progressBar(this, QStringLiteral("ProgressBar3"), QStringLiteral("Sending progress"));
    Text12 = textBox(this, QStringLiteral("Text12"), QStringLiteral("Insert eMail Address Here"));
    Label28 = label(this, QStringLiteral("Label28"),
                    QStringLiteral("Address (Double Click Address Box To View Complete List)"));
    Text13 = lineEdit(this, QStringLiteral("Text13"), QStringLiteral("Insert Subject Here"));
    Label29 = label(this, QStringLiteral("Label29"), QStringLiteral("Subject"));
    Text14 = textBox(this, QStringLiteral("Text14"), QStringLiteral("Insert Message HEre"));
    Text14->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Label30 = label(this, QStringLiteral("Label30"), QStringLiteral("Message"));
    Text15 = lineEdit(this, QStringLiteral("Text15"));
    Text15->setAccessibleName(QStringLiteral("Attachment"));
    cmdAttachment = button(this, QStringLiteral("cmdAttachment"), QStringLiteral("Attachment"),
                           QStringLiteral("Add An Attachment"));
    Check9 = checkBox(this, QStringLiteral("Check9"), QStringLiteral("Use Mail Client "));
    Command13 =
        button(this, QStringLiteral("Command13"), QStringLiteral("Send Mail"), QStringLiteral("Send eMails"));
    Command29 = button(this, QStringLiteral("Command29"), QStringLiteral("Create Group"),
                       QStringLiteral("Send eMails"));
    Command34 = hiddenButton(this, QStringLiteral("Command34"), QStringLiteral("Get File"));
    Label28->setBuddy(Text12);
    Label29->setBuddy(Text13);
    Label30->setBuddy(Text14);

    auto* left = new QVBoxLayout;
    auto* listTools = new QHBoxLayout;
    listTools->addWidget(Command26);
    listTools->addWidget(Command47);
    listTools->addWidget(Command14);
    listTools->addStretch(1);
    left->addLayout(listTools);
    left->addWidget(Check14);
    left->addWidget(List1, 1);
    left->addWidget(ProgressBar3);

    // "<<<" stands between the list and the address box it fills.
    auto* middle = new QVBoxLayout;
    middle->addStretch(1);
    middle->addWidget(Command46);
    middle->addStretch(2);

    // Each label above its box, so the boxes use the whole width.
    auto* right = new QVBoxLayout;
    right->addWidget(Label28);
    right->addWidget(Text12, 2);
    right->addWidget(Label29);
    right->addWidget(Text13);
    right->addWidget(Label30);
    right->addWidget(Text14, 3);
    auto* attachment = new QHBoxLayout;
    attachment->addWidget(cmdAttachment);
    attachment->addWidget(Text15, 1);
    right->addLayout(attachment);
    auto* actions = new QHBoxLayout;
    actions->addWidget(Check9);
    actions->addStretch(1);
    actions->addWidget(Command29);
    actions->addWidget(Command13);
    right->addLayout(actions);

    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 2);
    layout->addLayout(middle);
    layout->addLayout(right, 3);

    tabChain({Command26, Command47, Command14, Check14, List1, Command46, Text12, Text13, Text14,
              cmdAttachment, Text15, Check9, Command29, Command13});
}

} // namespace pelnar
