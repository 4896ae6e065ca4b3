#include "app/TrayKeeper.h"

#include "app/Kestrane.h"
#include "app/appicon.h"
#include "app/commands/ScheduleCommands.h"
#include "app/pages/SchedulePage.h"
#include "platform/Clock.h"
#include "platform/Ui.h"
#include "platform/datetimetext.h"
#include "scheduler/tick.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

namespace pelnar {

TrayKeeper::TrayKeeper(Kestrane& window)
    : QObject(&window), w_(window), icon_(new QSystemTrayIcon(app::appIcon(), this)),
      available_([]() { return QSystemTrayIcon::isSystemTrayAvailable(); }) {
    icon_->setObjectName(QStringLiteral("trayIcon"));
    auto* menu = new QMenu(&window);
    show_ = menu->addAction(QStringLiteral("Show Pelnar"));
    quit_ = menu->addAction(QStringLiteral("Stop the schedule and quit"));
    icon_->setContextMenu(menu);
    connect(show_, &QAction::triggered, this, &TrayKeeper::showWindow);
    connect(quit_, &QAction::triggered, this, &TrayKeeper::stopAndQuit);
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            showWindow();
    });
    // After each tick (and the run it may start) the next run time moves on.
    connect(w_.Timer1(), &QTimer::timeout, this, &TrayKeeper::updateTooltip);
}

QString TrayKeeper::tooltip() const {
    SchedulePage* p = w_.schedule();
    scheduler::Weekdays days{};
    const auto boxes = p->weekdayBoxes();
    for (size_t i = 0; i < boxes.size(); ++i)
        days[i] = boxes[i]->isChecked();
    const auto next = scheduler::nextRun(w_.services().clock.now(), p->Text20->text(), p->Text18->text(),
                                         p->Text19->text(), days);
    if (!w_.Timer1()->isActive())
        return QStringLiteral("Pelnar: the schedule is stopped");
    if (!next)
        return QStringLiteral("Pelnar: the schedule is running");
    return QStringLiteral("Pelnar: the schedule is running; next run at %1")
        .arg(platform::formatDateTime(*next));
}

void TrayKeeper::updateTooltip() {
    if (icon_->isVisible())
        icon_->setToolTip(tooltip());
}

bool TrayKeeper::allowClose() {
    if (!w_.Timer1()->isActive() || icon_->isVisible())
        return true;
    Ui& ui = w_.services().ui;
    if (available_()) {
        const Answer answer =
            ui.ask(QStringLiteral(
                       "A schedule is running. Keep Pelnar running in the system tray so that the schedule "
                       "goes on? Choose No to stop the schedule and close."),
                   Buttons::YesNo, Icon::Question);
        if (answer == Answer::Yes) {
            icon_->setToolTip(tooltip());
            icon_->show();
            // Closing another window (the chart, the list-cleaning window) must
            // not end the program while it runs in the tray.
            QApplication::setQuitOnLastWindowClosed(false);
            w_.hide();
            return false;
        }
    } else if (ui.ask(QStringLiteral("A schedule is running. Closing the window stops it. Close anyway?"),
                      Buttons::OkCancel, Icon::Question) != Answer::Ok) {
        return false;
    }
    w_.scheduler()->Command16_Click();
    return true;
}

void TrayKeeper::showWindow() {
    icon_->hide();
    QApplication::setQuitOnLastWindowClosed(true);
    w_.show();
    w_.raise();
    w_.activateWindow();
}

void TrayKeeper::stopAndQuit() {
    w_.scheduler()->Command16_Click();
    icon_->hide();
    QApplication::setQuitOnLastWindowClosed(true);
    w_.close();
}

} // namespace pelnar
