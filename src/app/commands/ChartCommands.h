#pragma once

#include "app/commands/CommandParts.h"

#include <QObject>
#include <QPointer>

namespace pelnar {

class ListChartWindow;

// File > "List chart…": the chart window, and the day counts it draws from.
// Whenever the master view shows the whole list, its size is the list's size
// of the day; a changed count is stored.
class ChartCommands : public QObject {
    Q_OBJECT
  public:
    // What the commands reach of the window.
    struct Parts {
        Services& services;
        DataView* Data2;
        QAction* ListChart; // menu item "List chart…"
        ResultLine* resultLine;
        QWidget* window; // the chart opens over it
    };
    ChartCommands(const Parts& parts, QObject* parent);
    ~ChartCommands() override;

    void ListChart_Click();
    void cmdRefresh_Click();
    void cmdSavePng_Click();
    ListChartWindow* chartWindow() const { return window_.data(); }

  private:
    void recordSize();

    Parts p_;
    QPointer<ListChartWindow> window_;
    qint64 recorded_ = -1; // the count last stored, for the day of recordedDay_
    qint64 recordedDay_ = 0;
};

} // namespace pelnar
