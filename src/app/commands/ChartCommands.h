#pragma once

#include <QObject>
#include <QPointer>

namespace pelnar {

class Kestrane;
class ListChartWindow;

// File > "List chart…": the chart window, and the day counts it draws from.
// Whenever the master view shows the whole list, its size is the list's size
// of the day; a changed count is stored.
class ChartCommands : public QObject {
    Q_OBJECT
  public:
    explicit ChartCommands(Kestrane& window);
    ~ChartCommands() override;

    void ListChart_Click();
    void cmdRefresh_Click();
    void cmdSavePng_Click();
    ListChartWindow* chartWindow() const { return window_.data(); }

  private:
    void recordSize();

    Kestrane& w_;
    QPointer<ListChartWindow> window_;
    qint64 recorded_ = -1; // the count last stored, for the day of recordedDay_
    qint64 recordedDay_ = 0;
};

} // namespace pelnar
