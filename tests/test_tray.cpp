// Closing the main window while a schedule runs: keep running in the system
// tray (the icon's tooltip tells the next run) or stop the schedule.
#include "app/Kestrane.h"
#include "app/TrayKeeper.h"
#include "app/pages/SchedulePage.h"
#include "platform/datetimetext.h"
#include "support/TestApp.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

using namespace pelnar;

Q_DECLARE_METATYPE(pelnar::Answer)

namespace {

const QString kAskTray =
    QStringLiteral("A schedule is running. Keep Pelnar running in the system tray so that the "
                   "schedule goes on? Choose No to stop the schedule and close.");
const QString kAskNoTray =
    QStringLiteral("A schedule is running. Closing the window stops it. Close anyway?");

// Monday..Friday, every 5 minutes, started at the clock's time (a Monday, 10:00:30).
Kestrane& startSchedule(test::TestApp& app, bool trayAvailable) {
    Kestrane& w = app.window();
    w.tray()->setTrayAvailable([trayAvailable]() { return trayAvailable; });
    w.show();
    SchedulePage* p = w.schedule();
    const auto boxes = p->weekdayBoxes();
    for (size_t i = 0; i < 5; ++i)
        boxes[i]->setChecked(true);
    p->Text19->setText(QStringLiteral("5"));
    p->Command15->click();
    return w;
}

} // namespace

class TrayTest : public QObject {
    Q_OBJECT
  private slots:
    void closeWithoutScheduleAsksNothing();
    void keepRunningInTheTray();
    void noStopsTheScheduleAndCloses();
    void withoutATray_data();
    void withoutATray();
};

void TrayTest::closeWithoutScheduleAsksNothing() {
    test::TestApp app;
    Kestrane& w = app.window();
    w.tray()->setTrayAvailable([]() { return true; });
    w.show();
    QVERIFY(w.close());
    QVERIFY(!w.isVisible());
    VERIFY_UI_DONE(app.ui);
}

void TrayTest::keepRunningInTheTray() {
    test::TestApp app;
    Kestrane& w = startSchedule(app, true);
    QVERIFY(w.Timer1()->isActive());
    app.ui.expect(kAskTray, Buttons::YesNo, Icon::Question, Answer::Yes);
    QVERIFY(!w.close());
    VERIFY_UI_DONE(app.ui);
    QVERIFY(!w.isVisible());
    QVERIFY(w.Timer1()->isActive());
    QVERIFY(w.tray()->icon()->isVisible());
    QVERIFY(!QApplication::quitOnLastWindowClosed()); // closing another window does not end it
    const QString next = platform::formatDateTime(QDateTime(QDate(2026, 12, 14), QTime(10, 5, 0)));
    QCOMPARE(w.tray()->icon()->toolTip(),
             QStringLiteral("Pelnar: the schedule is running; next run at %1").arg(next));
    // A tick before the run keeps the time; the run itself moves it on.
    app.clock.advanceSecs(60);
    w.Timer1()->setInterval(1); // real ticks, on the test's clock
    QTest::qWait(30);
    QVERIFY(w.tray()->icon()->toolTip().endsWith(next));
    w.Timer1()->setInterval(60000);

    // Back from the tray the window shows and the schedule still runs.
    w.tray()->showAction()->trigger();
    QVERIFY(w.isVisible());
    QVERIFY(QApplication::quitOnLastWindowClosed());
    QVERIFY(!w.tray()->icon()->isVisible());
    QVERIFY(w.Timer1()->isActive());
    // "Stop the schedule and quit" from the tray's menu asks nothing more.
    app.ui.expect(kAskTray, Buttons::YesNo, Icon::Question, Answer::Yes);
    w.close();
    w.tray()->quitAction()->trigger();
    VERIFY_UI_DONE(app.ui);
    QVERIFY(!w.Timer1()->isActive());
    QVERIFY(!w.isVisible());
    QVERIFY(!w.tray()->icon()->isVisible());
}

void TrayTest::noStopsTheScheduleAndCloses() {
    test::TestApp app;
    Kestrane& w = startSchedule(app, true);
    app.ui.expect(kAskTray, Buttons::YesNo, Icon::Question, Answer::No);
    QVERIFY(w.close());
    VERIFY_UI_DONE(app.ui);
    QVERIFY(!w.isVisible());
    QVERIFY(!w.Timer1()->isActive());
    QVERIFY(!w.tray()->icon()->isVisible());
}

void TrayTest::withoutATray_data() {
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("closed");
    QTest::newRow("OK stops and closes") << Answer::Ok << true;
    QTest::newRow("Cancel keeps both") << Answer::Cancel << false;
}

void TrayTest::withoutATray() {
    QFETCH(Answer, answer);
    QFETCH(bool, closed);
    test::TestApp app;
    Kestrane& w = startSchedule(app, false);
    app.ui.expect(kAskNoTray, Buttons::OkCancel, Icon::Question, answer);
    QCOMPARE(w.close(), closed);
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(w.isVisible(), !closed);
    QCOMPARE(w.Timer1()->isActive(), !closed);
    QVERIFY(!w.tray()->icon()->isVisible());
}

QTEST_MAIN(TrayTest)
#include "test_tray.moc"
