#include "app/SoftBounceWindow.h"

#include "app/controls.h"
#include "database/bouncecounts.h"
#include "platform/Ui.h"
#include "platform/counted.h"
#include "platform/datetimetext.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace pelnar {

using namespace app;

SoftBounceWindow::SoftBounceWindow(Ui& ui, std::function<Result<Database*>()> database, QWidget* parent)
    : QWidget(parent, Qt::Window), ui_(ui), database_(std::move(database)) {
    setObjectName(QStringLiteral("SoftBounceWindow"));
    setWindowTitle(QStringLiteral("Soft bounces"));
    grdBounces = new QTableWidget(0, 6, this);
    grdBounces->setObjectName(QStringLiteral("grdBounces"));
    grdBounces->setAccessibleName(QStringLiteral("Addresses with soft bounces"));
    grdBounces->setHorizontalHeaderLabels({QStringLiteral("Address"), QStringLiteral("Soft bounces"),
                                           QStringLiteral("Refused (sender)"), QStringLiteral("First"),
                                           QStringLiteral("Last"), QStringLiteral("Last reason")});
    grdBounces->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdBounces->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdBounces->verticalHeader()->setVisible(false);
    grdBounces->horizontalHeader()->setStretchLastSection(true);
    lblCount = label(this, QStringLiteral("lblCount"), QString());
    cmdRefresh = button(this, QStringLiteral("cmdRefresh"), QStringLiteral("Refresh"));
    cmdClose = button(this, QStringLiteral("cmdClose"), QStringLiteral("Close"));

    auto* actions = new QHBoxLayout;
    actions->addWidget(lblCount, 1);
    actions->addWidget(cmdRefresh);
    actions->addWidget(cmdClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grdBounces, 1);
    layout->addLayout(actions);
    resize(textSize(this, 110, 25));
    tabChain({grdBounces, cmdRefresh, cmdClose});
    connect(cmdRefresh, &QPushButton::clicked, this, &SoftBounceWindow::cmdRefresh_Click);
    connect(cmdClose, &QPushButton::clicked, this, &QWidget::close);
}

void SoftBounceWindow::cmdRefresh_Click() {
    auto db = database_();
    auto rows = db ? bouncecounts::summary(**db)
                   : Result<std::vector<bouncecounts::Summary>>(tl::unexpected(db.error()));
    grdBounces->setRowCount(0);
    if (!rows) {
        lblCount->clear();
        ui_.tell(QStringLiteral("The bounce counts could not be read: %1").arg(rows.error().message()),
                 Icon::Exclamation);
        return;
    }
    grdBounces->setRowCount(int(rows->size()));
    auto when = [](const QDateTime& t) {
        return t.isValid() ? platform::formatDateTime(t.toLocalTime()) : QString();
    };
    for (int r = 0; r < int(rows->size()); ++r) {
        const bouncecounts::Summary& s = (*rows)[size_t(r)];
        const QString reason =
            s.lastStatus.isEmpty() ? s.lastReason : s.lastStatus + QStringLiteral(" ") + s.lastReason;
        const QStringList cells{
            s.email, QString::number(s.soft), QString::number(s.refused), when(s.first), when(s.last),
            reason};
        for (int c = 0; c < int(cells.size()); ++c)
            grdBounces->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    grdBounces->resizeColumnsToContents();
    lblCount->setText(platform::counted(qint64(rows->size()), u"address", u"addresses"));
}

} // namespace pelnar
