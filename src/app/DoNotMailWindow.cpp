#include "app/DoNotMailWindow.h"

#include "app/controls.h"
#include "platform/Ui.h"
#include "platform/paths.h"
#include "platform/textfile.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>
#include <set>

namespace pelnar {

using namespace app;

DoNotMailWindow::DoNotMailWindow(Ui& ui, std::function<Result<Database*>()> database,
                                 std::function<Status(const QString&)> checkSaveTarget, QWidget* parent)
    : QWidget(parent, Qt::Window), ui_(ui), database_(std::move(database)),
      checkSaveTarget_(std::move(checkSaveTarget)) {
    setObjectName(QStringLiteral("DoNotMailWindow"));
    setWindowTitle(QStringLiteral("Do-not-mail list"));
    txtSearch = lineEdit(this, QStringLiteral("txtSearch"));
    txtSearch->setAccessibleName(QStringLiteral("Search"));
    txtSearch->setPlaceholderText(QStringLiteral("part of an address or reason"));
    cmdSearch = button(this, QStringLiteral("cmdSearch"), QStringLiteral("Search"));
    grdList = new QTableWidget(0, 4, this);
    grdList->setObjectName(QStringLiteral("grdList"));
    grdList->setAccessibleName(QStringLiteral("Removed addresses"));
    grdList->setHorizontalHeaderLabels({QStringLiteral("Address"), QStringLiteral("Removed"),
                                        QStringLiteral("Reason"), QStringLiteral("Detail")});
    grdList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdList->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grdList->verticalHeader()->setVisible(false);
    grdList->verticalHeader()->setDefaultSectionSize(grdList->fontMetrics().height() + 6);
    grdList->horizontalHeader()->setStretchLastSection(true);
    lblCount = label(this, QStringLiteral("lblCount"), QString());
    cmdLift =
        button(this, QStringLiteral("cmdLift"), QStringLiteral("Lift"),
               QStringLiteral(
                   "Takes the chosen addresses off the list: they may be added to the master table again"));
    cmdExport = button(this, QStringLiteral("cmdExport"), QStringLiteral("Export"));
    cmdClose = button(this, QStringLiteral("cmdClose"), QStringLiteral("Close"));

    auto* search = new QHBoxLayout;
    search->addWidget(txtSearch, 1);
    search->addWidget(cmdSearch);
    auto* actions = new QHBoxLayout;
    actions->addWidget(lblCount, 1);
    actions->addWidget(cmdLift);
    actions->addWidget(cmdExport);
    actions->addWidget(cmdClose);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(search);
    layout->addWidget(grdList, 1);
    layout->addLayout(actions);
    resize(textSize(this, 100, 25));

    pressOnEnter(txtSearch, cmdSearch);
    tabChain({txtSearch, cmdSearch, grdList, cmdLift, cmdExport, cmdClose});
    connect(cmdSearch, &QPushButton::clicked, this, &DoNotMailWindow::cmdSearch_Click);
    connect(cmdLift, &QPushButton::clicked, this, &DoNotMailWindow::cmdLift_Click);
    connect(cmdExport, &QPushButton::clicked, this, &DoNotMailWindow::cmdExport_Click);
    connect(cmdClose, &QPushButton::clicked, this, &QWidget::close);
}

void DoNotMailWindow::cmdSearch_Click() {
    auto db = database_();
    Result<std::vector<donotmail::Entry>> entries =
        db ? donotmail::list(**db, txtSearch->text()) : tl::unexpected(db.error());
    if (!entries) {
        showEntries({});
        ui_.tell(QStringLiteral("The do-not-mail list could not be read: %1").arg(entries.error().message()),
                 Icon::Exclamation);
        return;
    }
    showEntries(*entries);
}

void DoNotMailWindow::showEntries(const std::vector<donotmail::Entry>& entries) {
    shown_ = entries;
    grdList->clearContents();
    grdList->setRowCount(int(entries.size()));
    for (int r = 0; r < int(entries.size()); ++r) {
        const donotmail::Entry& e = entries[size_t(r)];
        int c = 0;
        for (const QString& text : {e.email, e.date, e.reason, e.detail})
            grdList->setItem(r, c++, new QTableWidgetItem(text));
    }
    grdList->resizeColumnsToContents();
    lblCount->setText(entries.size() == 1 ? QStringLiteral("1 address")
                                          : QStringLiteral("%1 addresses").arg(entries.size()));
}

void DoNotMailWindow::cmdLift_Click() {
    std::set<int> rows;
    for (const QModelIndex& index : grdList->selectionModel()->selectedIndexes())
        rows.insert(index.row());
    if (rows.empty()) {
        ui_.tell(QStringLiteral("Choose the addresses to take off the list first."));
        return;
    }
    QStringList emails;
    for (int r : rows)
        if (r < int(shown_.size()))
            emails << shown_[size_t(r)].email;
    auto db = database_();
    Result<qint64> lifted = db ? donotmail::lift(**db, emails) : tl::unexpected(db.error());
    if (!lifted)
        ui_.tell(
            QStringLiteral("The addresses could not be taken off the list: %1").arg(lifted.error().message()),
            Icon::Exclamation);
    cmdSearch_Click();
}

void DoNotMailWindow::cmdExport_Click() {
    const auto path = ui_.saveFile(QStringLiteral("CSV files (*.csv *.CSV)"), platform::defaultFolder());
    if (!path)
        return;
    if (Status target = checkSaveTarget_(*path); !target) {
        ui_.tell(target.error().message(), Icon::Exclamation);
        return;
    }
    auto db = database_();
    // The whole list, whatever the search shows.
    Result<std::vector<donotmail::Entry>> entries = db ? donotmail::list(**db) : tl::unexpected(db.error());
    Status written = entries ? platform::writeText(*path, donotmail::csvText(*entries))
                             : Status(tl::unexpected(entries.error()));
    if (!written) {
        ui_.tell(
            QStringLiteral("The do-not-mail list could not be exported: %1").arg(written.error().message()),
            Icon::Exclamation);
        return;
    }
    ui_.tell(QStringLiteral("Finished!"));
}

} // namespace pelnar
