#include "app/commands/ChartCommands.h"

#include "app/ListChartWindow.h"
#include "app/ResultLine.h"
#include "app/openover.h"
#include "app/savetarget.h"
#include "database/DataView.h"
#include "database/Database.h"
#include "database/listhistory.h"
#include "platform/Clock.h"
#include "platform/Ui.h"

#include <QAction>
#include <QDir>
#include <QPushButton>
#include <QSaveFile>

namespace pelnar {

ChartCommands::ChartCommands(const Parts& parts, QObject* parent) : QObject(parent), p_(parts) {
    connect(p_.ListChart, &QAction::triggered, this, &ChartCommands::ListChart_Click);
    connect(p_.Data2, &DataView::rowSetChanged, this, &ChartCommands::recordSize);
    recordSize();
}

ChartCommands::~ChartCommands() {
    delete window_.data();
}

void ChartCommands::recordSize() {
    DataView& view = *p_.Data2;
    if (!(view.recordSource() == Query::wholeTable(schema::Master)))
        return;
    const QDate today = p_.services.clock.now().date();
    if (view.recordCount() == recorded_ && today.toJulianDay() == recordedDay_)
        return;
    auto db = view.database();
    // Never inside a transaction someone else has open: the count waits for the next refresh.
    if (!db || (*db)->inTransaction())
        return;
    if (listhistory::recordSize(**db, today, view.recordCount())) {
        recorded_ = view.recordCount();
        recordedDay_ = today.toJulianDay();
    }
}

void ChartCommands::ListChart_Click() {
    if (!window_) {
        window_ = new ListChartWindow;
        app::openOver(window_, p_.window);
        connect(window_->cmdRefresh, &QPushButton::clicked, this, &ChartCommands::cmdRefresh_Click);
        connect(window_->cmdSavePng, &QPushButton::clicked, this, &ChartCommands::cmdSavePng_Click);
    }
    cmdRefresh_Click();
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void ChartCommands::cmdRefresh_Click() {
    if (!window_)
        return;
    auto db = p_.Data2->database();
    if (!db) {
        p_.services.ui.tell(QStringLiteral("The database %1 could not be opened: %2")
                                .arg(p_.Data2->databaseName(), db.error().message()),
                            Icon::Exclamation);
        return;
    }
    const auto sizes = listhistory::sizes(**db);
    const auto removals = listhistory::removals(**db);
    const QDate today = p_.services.clock.now().date();
    window_->draw(sizes ? *sizes : std::vector<listhistory::DaySize>{},
                  listhistory::perWeek(removals ? *removals : std::vector<listhistory::Removal>{}, today,
                                       ListChartWindow::kWeeks));
}

void ChartCommands::cmdSavePng_Click() {
    if (!window_)
        return;
    const auto path = app::chooseSaveTarget(p_.services, QStringLiteral("PNG pictures (*.png)"));
    if (!path)
        return;
    QSaveFile file(*path);
    const bool saved =
        file.open(QIODevice::WriteOnly) && window_->picture().save(&file, "PNG") && file.commit();
    if (!saved) {
        p_.services.ui.tell(QStringLiteral("The picture could not be saved to %1: %2")
                                .arg(QDir::toNativeSeparators(*path), file.errorString()),
                            Icon::Exclamation);
        return;
    }
    p_.resultLine->tell(QStringLiteral("Saved the chart to %1.").arg(QDir::toNativeSeparators(*path)));
}

} // namespace pelnar
