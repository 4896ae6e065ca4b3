#include "app/LargeScreen.h"

#include <QHeaderView>
#include <QScreen>
#include <QTableView>
#include <QVBoxLayout>

namespace pelnar {

LargeScreen::LargeScreen(QTableView& source) : QWidget(nullptr, Qt::Window), source_(source) {
    setObjectName(QStringLiteral("LargeScreen"));
    setWindowTitle(QStringLiteral("View Master Table"));
    grid = new QTableView(this);
    grid->setObjectName(QStringLiteral("LargeGrid"));
    grid->setAccessibleName(QStringLiteral("Master table"));
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->setVisible(false);
    grid->verticalHeader()->setDefaultSectionSize(source.verticalHeader()->defaultSectionSize());
    grid->setModel(source.model());
    QItemSelectionModel* own = grid->selectionModel();
    grid->setSelectionModel(source.selectionModel());
    delete own;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(grid);
}

void LargeScreen::showOver(QWidget& mainWindow) {
    QHeaderView* from = source_.horizontalHeader();
    for (int c = 0; c < from->count(); ++c)
        grid->horizontalHeader()->resizeSection(c, from->sectionSize(c));
    if (!isVisible()) {
        const QRect available =
            mainWindow.screen() ? mainWindow.screen()->availableGeometry() : QRect(0, 0, 1280, 900);
        resize((available.size() * 0.9).expandedTo(mainWindow.size()));
        move(available.center() - rect().center());
    }
    show();
    raise();
    activateWindow();
    if (source_.currentIndex().isValid())
        grid->scrollTo(source_.currentIndex());
}

} // namespace pelnar
