#include "app/ListChartWindow.h"

#include "app/controls.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QHBoxLayout>
#include <QLineSeries>
#include <QPushButton>
#include <QStackedBarSeries>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>

namespace pelnar {

namespace {

QChartView* chartView(QWidget* parent, const char* name, const QString& accessible) {
    auto* view = new QChartView(new QChart, parent);
    view->setObjectName(QString::fromLatin1(name));
    view->setAccessibleName(accessible);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumSize(app::textSize(parent, 70, 14));
    view->chart()->legend()->setAlignment(Qt::AlignBottom);
    return view;
}

// Whole numbers on a count axis from 0, with a little room at the top.
void countAxis(QValueAxis* axis, qint64 largest) {
    axis->setLabelFormat(QStringLiteral("%d"));
    axis->setRange(0, double(std::max<qint64>(largest + largest / 10, 4)));
    axis->applyNiceNumbers();
}

} // namespace

ListChartWindow::ListChartWindow() {
    setObjectName(QStringLiteral("ListChartWindow"));
    setWindowTitle(QStringLiteral("Pelnar list chart"));
    charts = new QWidget(this);
    sizeChart = chartView(charts, "sizeChart", QStringLiteral("Size of the list over time"));
    removalChart = chartView(charts, "removalChart", QStringLiteral("Removals per week by reason"));
    auto* chartLayout = new QVBoxLayout(charts);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    chartLayout->addWidget(sizeChart, 1);
    chartLayout->addWidget(removalChart, 1);

    cmdRefresh = app::button(this, QStringLiteral("cmdRefresh"), QStringLiteral("Refresh"),
                             QStringLiteral("Draw the charts again from the database"));
    cmdSavePng = app::button(this, QStringLiteral("cmdSavePng"), QStringLiteral("Save as PNG…"),
                             QStringLiteral("Save both charts as one picture"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdRefresh);
    buttons->addWidget(cmdSavePng);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(charts, 1);
    layout->addLayout(buttons);
    resize(app::textSize(this, 150, 46));
}

void ListChartWindow::draw(const std::vector<listhistory::DaySize>& sizes,
                           const std::vector<listhistory::Week>& weeks) {
    // The list's size: one point per day with a count.
    QChart* size = new QChart;
    size->setTitle(sizes.empty() ? QStringLiteral("Addresses in the list (no count recorded yet)")
                                 : QStringLiteral("Addresses in the list: %L1 on %2")
                                       .arg(sizes.back().addresses)
                                       .arg(QLocale().toString(sizes.back().day, QLocale::ShortFormat)));
    size->legend()->hide();
    auto* line = new QLineSeries;
    line->setPointsVisible(sizes.size() < 60);
    qint64 largest = 0;
    for (const listhistory::DaySize& d : sizes) {
        line->append(double(QDateTime(d.day, QTime(12, 0)).toMSecsSinceEpoch()), double(d.addresses));
        largest = std::max(largest, d.addresses);
    }
    size->addSeries(line);
    auto* days = new QDateTimeAxis;
    days->setFormat(QStringLiteral("d MMM"));
    const QDate first = sizes.empty() ? QDate::currentDate() : sizes.front().day;
    const QDate last = sizes.empty() ? first : sizes.back().day;
    days->setRange(QDateTime(first.addDays(-1), QTime(0, 0)), QDateTime(last.addDays(1), QTime(0, 0)));
    days->setTickCount(std::clamp(int(first.daysTo(last)) + 3, 3, 7));
    size->addAxis(days, Qt::AlignBottom);
    line->attachAxis(days);
    auto* sizeCounts = new QValueAxis;
    countAxis(sizeCounts, largest);
    size->addAxis(sizeCounts, Qt::AlignLeft);
    line->attachAxis(sizeCounts);
    QChart* oldSize = sizeChart->chart();
    sizeChart->setChart(size);
    delete oldSize;

    // Removals: one stacked bar per week, a colour per reason.
    QChart* removed = new QChart;
    qint64 total = 0, busiest = 0;
    auto* bars = new QStackedBarSeries;
    QStringList labels;
    for (const listhistory::Week& w : weeks)
        labels << QLocale().toString(w.monday, QStringLiteral("d MMM"));
    for (int r = 0; r < listhistory::kReasons; ++r) {
        auto* set = new QBarSet(listhistory::reasonName(listhistory::Reason(r)));
        for (const listhistory::Week& w : weeks)
            *set << double(w.counts[r]);
        bars->append(set);
    }
    for (const listhistory::Week& w : weeks) {
        qint64 week = 0;
        for (qint64 c : w.counts)
            week += c;
        total += week;
        busiest = std::max(busiest, week);
    }
    removed->setTitle(
        QStringLiteral("Addresses removed per week (%L1 in %2 weeks)").arg(total).arg(weeks.size()));
    removed->addSeries(bars);
    auto* weekAxis = new QBarCategoryAxis;
    weekAxis->append(labels);
    weekAxis->setTitleText(QStringLiteral("Week beginning"));
    removed->addAxis(weekAxis, Qt::AlignBottom);
    bars->attachAxis(weekAxis);
    auto* removedCounts = new QValueAxis;
    countAxis(removedCounts, busiest);
    removed->addAxis(removedCounts, Qt::AlignLeft);
    bars->attachAxis(removedCounts);
    removed->legend()->setAlignment(Qt::AlignBottom);
    QChart* oldRemoved = removalChart->chart();
    removalChart->setChart(removed);
    delete oldRemoved;
}

QImage ListChartWindow::picture() {
    return charts->grab().toImage();
}

} // namespace pelnar
