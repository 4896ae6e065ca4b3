#include "app/pages/CreateGroupPage.h"

#include "app/controls.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace pelnar {

using namespace app;

CreateGroupPage::CreateGroupPage(QWidget* parent) : QWidget(parent) {
    Frame4 = frame(this, QStringLiteral("Frame4"), QString(), QStringLiteral("Smaller groups"));
    Command41 = button(Frame4, QStringLiteral("Command41"), QStringLiteral("Make smaller groups"));
    Frame2 = frame(this, QStringLiteral("Frame2"), QString(), QStringLiteral("All addresses"));
    Command30 =
        button(Frame2, QStringLiteral("Command30"), QStringLiteral("Make a text file of all addresses"),
               QStringLiteral("Add eMail Addresses To Group"));
    cmdUpdateToDB = button(this, QStringLiteral("cmdUpdateToDB"), QStringLiteral("Update"));
    RichTextBox1 = textBox(this, QStringLiteral("RichTextBox1"));
    RichTextBox1->setAccessibleName(QStringLiteral("Group list"));
    ProgressBar2 = progressBar(this, QStringLiteral("ProgressBar2"), QStringLiteral("Group progress"));
    Text30 = lineEdit(this, QStringLiteral("Text30"), QStringLiteral("For System Use"));
    Text30->setText(QStringLiteral("System Use Only"));
    Text30->setVisible(false);

    // The two frames have no captions: each holds one command, and the
    // three commands share one width in one column.
    (new QVBoxLayout(Frame4))->addWidget(Command41);
    (new QVBoxLayout(Frame2))->addWidget(Command30);
    auto* update = new QVBoxLayout;
    // Inset like the framed buttons above it, so the three line up.
    QMargins inset = Frame2->contentsMargins() + Frame2->layout()->contentsMargins();
    inset.setTop(0);
    update->setContentsMargins(inset);
    update->addWidget(cmdUpdateToDB);
    auto* tools = new QVBoxLayout;
    tools->addWidget(Frame4);
    tools->addWidget(Frame2);
    tools->addLayout(update);
    tools->addStretch(1);
    auto* main = new QVBoxLayout;
    main->addWidget(RichTextBox1, 1);
    main->addWidget(ProgressBar2);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(main, 1);
    layout->addLayout(tools);

    tabChain({RichTextBox1, Command41, Command30, cmdUpdateToDB});
}

} // namespace pelnar
