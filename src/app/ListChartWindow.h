#pragma once

#include "database/listhistory.h"

#include <QImage>
#include <QWidget>

class QPushButton;
class QLabel;
QT_BEGIN_NAMESPACE
class QChartView;
QT_END_NAMESPACE

namespace pelnar {

// "List chart": the size of the address list over time and the addresses
// removed per week by reason, each as a chart, with a button that saves both
// as one PNG picture.
class ListChartWindow : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWeeks = 12;

    ListChartWindow();

    // Draws the charts from the day counts and the weeks of removals.
    void draw(const std::vector<listhistory::DaySize>& sizes, const std::vector<listhistory::Week>& weeks);
    // Both charts as one picture, as on screen.
    QImage picture();

    QChartView* sizeChart;    // "Size of the list over time"
    QChartView* removalChart; // "Removals per week by reason"
    QPushButton* cmdRefresh;  // "Refresh"
    QPushButton* cmdSavePng;  // "Save as PNG…"
    QWidget* charts;          // what the picture shows
};

} // namespace pelnar
