#include "app/pages/SystemPage.h"

#include "app/controls.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>

namespace pelnar {

using namespace app;

SystemPage::SystemPage(QWidget* parent) : QWidget(parent) {
    Command45 = button(this, QStringLiteral("Command45"), QStringLiteral("Delete All"));
    Combo1 = new QComboBox(this);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Combo1->setAccessibleName(QStringLiteral("Search Column?"));
    Combo1->addItems({QStringLiteral("eMail"), QStringLiteral("Subject")});
    Combo1->setPlaceholderText(QStringLiteral("Search Column?"));
    Combo1->setCurrentIndex(-1);
    Text26 = lineEdit(this, QStringLiteral("Text26"));
    Text26->setAccessibleName(QStringLiteral("Search"));
    Text26->setPlaceholderText(QStringLiteral("all or part of the word"));
    Command25 =
        button(this, QStringLiteral("Command25"), QStringLiteral("Search"),
               QStringLiteral("Choose a column and enter all or part of the word you want to search"));
    Command28 = button(this, QStringLiteral("Command28"), QStringLiteral("Refresh"),
                       QStringLiteral("Refresh the database view"));
    Command2 = button(this, QStringLiteral("Command2"), QStringLiteral("Get Emails"),
                      QStringLiteral("Use this to manually retrieve email messages from your inbox"));
    ProgressBar1 = progressBar(this, QStringLiteral("ProgressBar1"), QStringLiteral("Progress"));

    MSFlexGrid1 = new QTableView(this);
    MSFlexGrid1->setObjectName(QStringLiteral("MSFlexGrid1"));
    MSFlexGrid1->setAccessibleName(QStringLiteral("System table"));
    MSFlexGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    MSFlexGrid1->verticalHeader()->setVisible(false);
    MSFlexGrid1->verticalHeader()->setDefaultSectionSize(MSFlexGrid1->fontMetrics().height() + 6);
    MSFlexGrid1->horizontalHeader()->setStretchLastSection(true); // never narrower than its set width

    auto* search = new QHBoxLayout;
    search->addWidget(Combo1);
    search->addWidget(Text26, 1);
    search->addWidget(Command25);
    search->addWidget(Command28);
    search->addWidget(Command45);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(Command2);
    bottom->addWidget(ProgressBar1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(search);
    layout->addWidget(MSFlexGrid1, 1);
    layout->addLayout(bottom);

    pressOnEnter(Text26, Command25);
    tabChain({Combo1, Text26, Command25, Command28, Command45, MSFlexGrid1, Command2});
}

void SystemPage::setGridWidths() {
    const int widths[] = {2500, 3000, 3500, 5000, 2500};
    QHeaderView* header = MSFlexGrid1->horizontalHeader();
    const int columns = MSFlexGrid1->model() ? MSFlexGrid1->model()->columnCount() : 0;
    for (int c = 0; c < 5 && c < columns; ++c)
        header->resizeSection(c, app::twipsToPixels(this, widths[c]));
    app::growToContents(MSFlexGrid1, 0);
}

} // namespace pelnar
