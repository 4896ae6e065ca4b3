#include "app/Kestrane.h"
#include "app/commands/RetrievalCommands.h"
#include "app/commands/ScheduleCommands.h"
#include "app/pages/SchedulePage.h"
#include "app/pages/SystemPage.h"
#include "platform/datetimetext.h"
#include "scheduler/tick.h"
#include "support/TestApp.h"
#include "support/files.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace pelnar;
namespace st = pelnar::scheduler::texts;

namespace {

// Monday..Friday checked, minutes mode with M = 2, started at the clock's time.
void startMinutes(test::TestApp& app, int minutes = 2) {
    SchedulePage* p = app.window().schedule();
    const auto boxes = p->weekdayBoxes();
    for (size_t i = 0; i < 5; ++i)
        boxes[i]->setChecked(true);
    p->Text19->setText(QString::number(minutes));
    p->Command15->click();
}

// Runs fn once, at the first yield to the window system inside a retrieval.
class InsideRetrieval {
  public:
    InsideRetrieval(Kestrane& w, std::function<void()> fn) {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this, &w, fn] {
            if (w.retrieval()->retrieving()) {
                timer_.stop();
                fired = true;
                fn();
            }
        });
        timer_.start();
    }
    bool fired = false;

  private:
    QTimer timer_;
};

} // namespace

class ScheduleTest : public QObject {
    Q_OBJECT
  private slots:
    void everydayChecksAllAndSingleBoxesLeaveIt();
    void upDownsShowAndHideEachOther();
    void startRefusesWhatCannotRun_data();
    void startRefusesWhatCannotRun();
    void startStopRefresh();
    void ticksThroughMinutesAndRunsAtTheInterval();
    void failedSignOnGoesIntoTheRunListAndTheScheduleGoesOn();
    void badBoxTextIsToldOncePerStart();
    void tickDuringGetEmailsIsDeferred();
    void getEmailsDuringAScheduledRunIsRefused();
    void stopDuringARunsYield();
    void clockJumps_data();
    void clockJumps();
    void timerNoteFollowsSystemctl_data();
    void timerNoteFollowsSystemctl();
};

void ScheduleTest::everydayChecksAllAndSingleBoxesLeaveIt() {
    test::TestApp app;
    SchedulePage* p = app.window().schedule();
    p->Check8->click();
    for (QCheckBox* box : p->weekdayBoxes())
        QVERIFY(box->isChecked());
    p->Check7->click(); // Sunday
    QVERIFY(!p->Check7->isChecked());
    QVERIFY(p->Check8->isChecked());
    p->Check8->click();
    for (QCheckBox* box : p->weekdayBoxes())
        QVERIFY(!box->isChecked());
}

void ScheduleTest::upDownsShowAndHideEachOther() {
    test::TestApp app;
    Kestrane& w = app.window();
    w.show();
    SchedulePage* p = w.schedule();
    w.SSTab1()->setCurrentWidget(p);
    auto hoursShown = [p] {
        return p->Text18->isVisible() && p->UpDown1->isVisible() && p->Label17->isVisible();
    };
    auto minutesShown = [p] {
        return p->Text19->isVisible() && p->UpDown2->isVisible() && p->Label18->isVisible();
    };
    QVERIFY(hoursShown() && minutesShown());

    p->UpDown2->stepUp();
    QCOMPARE(p->Text19->text(), QStringLiteral("1"));
    QVERIFY(!hoursShown() && minutesShown());
    p->UpDown2->stepDown();
    QCOMPARE(p->Text19->text(), QStringLiteral("0"));
    QVERIFY(hoursShown() && minutesShown());

    // Typing changes no visibility; the next step starts from the typed number.
    p->Text18->setText(QStringLiteral("5"));
    QVERIFY(hoursShown() && minutesShown());
    p->UpDown1->stepUp();
    QCOMPARE(p->Text18->text(), QStringLiteral("6"));
    QVERIFY(hoursShown() && !minutesShown());

    // Refresh puts "0" into both boxes; the minutes stay hidden until the hours up-down changes.
    app.ui.expectTell(st::Stopped, Icon::Information);
    p->Command17->click();
    QCOMPARE(p->Text18->text(), QStringLiteral("0"));
    QCOMPARE(p->Text19->text(), QStringLiteral("0"));
    QVERIFY(hoursShown() && !minutesShown());
    p->UpDown1->stepUp();
    p->UpDown1->stepDown();
    QVERIFY(hoursShown() && minutesShown());
    QCOMPARE(p->UpDown1->maximum(), 24);
    QCOMPARE(p->UpDown2->maximum(), 60);
    VERIFY_UI_DONE(app.ui);
}

void ScheduleTest::startRefusesWhatCannotRun_data() {
    QTest::addColumn<bool>("anyDay");
    QTest::addColumn<QString>("hours");
    QTest::addColumn<QString>("minutes");
    QTest::addColumn<QString>("message");
    QTest::newRow("no day") << false << "0"
                            << "5" << st::NoDaysAtStart;
    QTest::newRow("no interval") << true << "0"
                                 << "0" << st::NoIntervalAtStart;
    QTest::newRow("hours not a number")
        << true << "one"
        << "0" << st::notANumber(QStringLiteral("Hours"), QStringLiteral("one"));
    QTest::newRow("minutes empty") << true << "0"
                                   << "" << st::notANumber(QStringLiteral("Minutes"), QString());
    QTest::newRow("negative minutes")
        << true << "0"
        << "-5" << st::negative(QStringLiteral("Minutes"), QStringLiteral("-5"));
    QTest::newRow("negative hours") << true << "-1"
                                    << "30" << st::negative(QStringLiteral("Hours"), QStringLiteral("-1"));
}

void ScheduleTest::startRefusesWhatCannotRun() {
    QFETCH(bool, anyDay);
    QFETCH(QString, hours);
    QFETCH(QString, minutes);
    QFETCH(QString, message);
    test::TestApp app;
    SchedulePage* p = app.window().schedule();
    p->Check3->setChecked(anyDay);
    p->Text18->setText(hours);
    p->Text19->setText(minutes);
    app.ui.expectTell(message);
    p->Command15->click();
    VERIFY_UI_DONE(app.ui);
    QVERIFY(!app.window().Timer1()->isActive());
    QVERIFY(p->Text20->text().isEmpty());
}

void ScheduleTest::startStopRefresh() {
    test::TestApp app;
    Kestrane& w = app.window();
    SchedulePage* p = w.schedule();
    startMinutes(app);
    QVERIFY(w.Timer1()->isActive());
    QCOMPARE(w.Timer1()->interval(), 60000);
    QCOMPARE(p->Text20->text(), platform::formatDateTime(app.clock.now()));
    p->Command16->click();
    QVERIFY(!w.Timer1()->isActive());
    QCOMPARE(p->Text20->text(), platform::formatDateTime(app.clock.now()));

    app.clock.advanceSecs(90);
    p->Command15->click(); // a new reference time
    QCOMPARE(p->Text20->text(), platform::formatDateTime(app.clock.now()));
    p->List2->addItem(QStringLiteral("earlier run"));
    p->Text21->setText(QStringLiteral("x"));
    app.ui.expectTell(st::Stopped, Icon::Information);
    p->Command17->click();
    QVERIFY(!w.Timer1()->isActive());
    QVERIFY(p->Text20->text().isEmpty() && p->Text21->text().isEmpty());
    QCOMPARE(p->List2->count(), 0);
    QCOMPARE(p->Text19->text(), QStringLiteral("0"));
    VERIFY_UI_DONE(app.ui);
}

void ScheduleTest::ticksThroughMinutesAndRunsAtTheInterval() {
    test::TestApp app; // the clock starts on Monday 10:00:30
    Kestrane& w = app.window();
    SchedulePage* p = w.schedule();
    startMinutes(app);
    app.clock.advanceSecs(60);
    w.scheduler()->Timer1_Timer();
    QCOMPARE(p->List2->count(), 0);
    app.clock.advanceSecs(60); // 10:02:30, count 2
    w.scheduler()->Timer1_Timer();
    QCOMPARE(p->List2->count(), 1);
    QVERIFY(p->List2->item(0)->text().startsWith(platform::formatDateTime(app.clock.now())));
    QCOMPARE(p->Text20->text(), platform::formatDateTime(app.clock.now()));
    QVERIFY(w.Timer1()->isActive());
    // Counting starts again from the run.
    app.clock.advanceSecs(60);
    w.scheduler()->Timer1_Timer();
    QCOMPARE(p->List2->count(), 1);
    // A late tick, five minutes on, still runs.
    app.clock.advanceSecs(300);
    w.scheduler()->Timer1_Timer();
    QCOMPARE(p->List2->count(), 2);
    // Saturday is not chosen: no run, no message.
    app.clock.set(QDateTime(QDate(2026, 12, 19), QTime(12, 0)));
    w.scheduler()->Timer1_Timer();
    QCOMPARE(p->List2->count(), 2);
    VERIFY_UI_DONE(app.ui);
}

void ScheduleTest::failedSignOnGoesIntoTheRunListAndTheScheduleGoesOn() {
    test::TestApp app; // no mail profile and no logon dialogue: the sign-on fails
    Kestrane& w = app.window();
    SchedulePage* p = w.schedule();
    startMinutes(app, 1);
    app.clock.advanceSecs(60);
    w.scheduler()->Timer1_Timer();
    QCOMPARE(p->List2->count(), 1);
    const QString entry = p->List2->item(0)->text();
    QVERIFY2(entry.startsWith(platform::formatDateTime(app.clock.now()) + QStringLiteral("  sign-on to ")),
             qPrintable(entry));
    QVERIFY(w.Timer1()->isActive());
    QCOMPARE(w.systemPage()->ProgressBar1->value(), 0);
    QVERIFY(!app.ui.waitCursor());
    app.clock.advanceSecs(60);
    w.scheduler()->Timer1_Timer();
    QCOMPARE(p->List2->count(), 2);
    VERIFY_UI_DONE(app.ui);
}

void ScheduleTest::badBoxTextIsToldOncePerStart() {
    test::TestApp app;
    Kestrane& w = app.window();
    SchedulePage* p = w.schedule();
    startMinutes(app);
    p->Text20->setText(QStringLiteral("yesterday"));
    app.ui.expectTell(st::notADateTime(QStringLiteral("yesterday")), Icon::Exclamation);
    for (int i = 0; i < 3; ++i) {
        app.clock.advanceSecs(60);
        w.scheduler()->Timer1_Timer();
    }
    QCOMPARE(p->List2->count(), 0);
    VERIFY_UI_DONE(app.ui);

    // A new start sets the reference again; a bad minutes text is told once more.
    p->Command15->click();
    p->Text19->setText(QStringLiteral("two"));
    app.ui.expectTell(st::notANumber(QStringLiteral("Minutes"), QStringLiteral("two")), Icon::Exclamation);
    app.clock.advanceSecs(180);
    w.scheduler()->Timer1_Timer();
    w.scheduler()->Timer1_Timer();
    QCOMPARE(p->List2->count(), 0);
    QVERIFY(w.Timer1()->isActive());
    VERIFY_UI_DONE(app.ui);
}

void ScheduleTest::tickDuringGetEmailsIsDeferred() {
    test::TestApp app;
    QVERIFY(app.settings.write(keys::WarningMessages, QStringLiteral("1")));
    Kestrane& w = app.window();
    SchedulePage* p = w.schedule();
    startMinutes(app, 1);
    app.clock.advanceSecs(120);
    // The tick comes while "Get Emails" yields to the window system.
    InsideRetrieval inside(w, [&] { w.scheduler()->Timer1_Timer(); });
    app.ui.expect(retrievaltexts::AskIsp, Buttons::OkCancel, Icon::Question, Answer::Cancel);
    app.ui.expect(retrievaltexts::AskSubject, Buttons::OkCancel, Icon::Question, Answer::Cancel);
    app.ui.expectStartingWith(QStringLiteral("The sign-on to "), Buttons::Ok, Icon::Exclamation, Answer::Ok);
    w.systemPage()->Command2->click();
    VERIFY_UI_DONE(app.ui);
    QVERIFY(inside.fired);
    QCOMPARE(p->List2->count(), 0);
    // The next tick runs.
    app.clock.advanceSecs(60);
    w.scheduler()->Timer1_Timer();
    QCOMPARE(p->List2->count(), 1);
}

void ScheduleTest::getEmailsDuringAScheduledRunIsRefused() {
    test::TestApp app;
    Kestrane& w = app.window();
    startMinutes(app, 1);
    app.clock.advanceSecs(60);
    InsideRetrieval inside(w, [&] { w.systemPage()->Command2->click(); });
    app.ui.expectTell(retrievaltexts::Busy, Icon::Information);
    w.scheduler()->Timer1_Timer();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(w.schedule()->List2->count(), 1);
    QVERIFY(!w.retrieval()->retrieving());
}

void ScheduleTest::stopDuringARunsYield() {
    test::TestApp app;
    Kestrane& w = app.window();
    startMinutes(app, 1);
    app.clock.advanceSecs(60);
    bool timerOffInside = false;
    InsideRetrieval inside(w, [&] {
        timerOffInside = !w.Timer1()->isActive();
        w.schedule()->Command16->click();
    });
    w.scheduler()->Timer1_Timer();
    QVERIFY(timerOffInside);
    QCOMPARE(w.schedule()->List2->count(), 1);
    // The run finishes and the tick turns the timer on again.
    QVERIFY(w.Timer1()->isActive());
}

void ScheduleTest::clockJumps_data() {
    QTest::addColumn<int>("hours");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QList<qint64>>("jumps"); // seconds, one tick after each
    QTest::addColumn<int>("ticksToRun");      // at most this many minute ticks after the last jump
    const qint64 tenYears = qint64(3653) * 86400;
    QTest::newRow("ten years ahead and back, every 2 minutes")
        << 0 << 2 << QList<qint64>{tenYears, -tenYears} << 3;
    QTest::newRow("ten years ahead and back, hourly") << 1 << 0 << QList<qint64>{tenYears, -tenYears} << 61;
    QTest::newRow("seven hours back, hourly") << 1 << 0 << QList<qint64>{-7 * 3600} << 61;
    QTest::newRow("seven hours ahead, hourly") << 1 << 0 << QList<qint64>{7 * 3600} << 0;
    QTest::newRow("an hour back (zone or daylight saving), every 30 minutes")
        << 0 << 30 << QList<qint64>{-3600} << 31;
    QTest::newRow("a minute back, every 2 minutes") << 0 << 2 << QList<qint64>{-60} << 3;
}

// The wall clock jumps (set by hand, a new zone, a wrong time from the
// network put right); the schedule's interval holds from the jump on.
void ScheduleTest::clockJumps() {
    QFETCH(int, hours);
    QFETCH(int, minutes);
    QFETCH(QList<qint64>, jumps);
    QFETCH(int, ticksToRun);
    test::TestApp app;
    Kestrane& w = app.window();
    SchedulePage* p = w.schedule();
    for (QCheckBox* box : p->weekdayBoxes())
        box->setChecked(true);
    p->Text18->setText(QString::number(hours));
    p->Text19->setText(QString::number(minutes));
    p->Command15->click();
    // The tick right after the last jump is tick 0.
    int before = 0;
    for (qsizetype i = 0; i < jumps.size(); ++i) {
        before = p->List2->count();
        app.clock.advanceSecs(jumps[i]);
        w.scheduler()->Timer1_Timer();
    }
    int ticks = 0;
    while (p->List2->count() == before && ticks < ticksToRun + 600) {
        app.clock.advanceSecs(60);
        w.scheduler()->Timer1_Timer();
        ++ticks;
    }
    QVERIFY2(p->List2->count() > before, "no run came");
    QVERIFY2(ticks <= ticksToRun, qPrintable(QStringLiteral("the first run came after %1 ticks").arg(ticks)));
    QVERIFY(w.Timer1()->isActive());
    VERIFY_UI_DONE(app.ui);
}

// The page tells of the systemd timer from what "systemctl --user is-enabled"
// answers: a stand-in on PATH records what it was asked and answers.
void ScheduleTest::timerNoteFollowsSystemctl_data() {
    QTest::addColumn<QByteArray>("script"); // the stand-in's body; empty: no systemctl at all
    QTest::addColumn<bool>("shown");
    QTest::newRow("enabled") << QByteArray("echo enabled; exit 0") << true;
    QTest::newRow("disabled") << QByteArray("echo disabled; exit 1") << false;
    QTest::newRow("no such unit") << QByteArray("echo 'Failed to get unit file state' >&2; exit 1") << false;
    QTest::newRow("no user manager") << QByteArray("exit 1") << false;
    QTest::newRow("no systemctl") << QByteArray() << false;
}

void ScheduleTest::timerNoteFollowsSystemctl() {
    QFETCH(QByteArray, script);
    QFETCH(bool, shown);
    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    const QString asked = bin.filePath(QStringLiteral("asked"));
    if (!script.isEmpty()) {
        const QString tool = bin.filePath(QStringLiteral("systemctl"));
        test::writeFile(tool, "#!/bin/sh\necho \"$@\" > '" + asked.toUtf8() + "'\n" + script + "\n");
        QVERIFY(QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    const QByteArray oldPath = qgetenv("PATH");
    // Without the stand-in nothing else is found either.
    qputenv("PATH", script.isEmpty() ? bin.path().toUtf8() : bin.path().toUtf8() + ':' + oldPath);
    struct Restore {
        QByteArray path;
        ~Restore() { qputenv("PATH", path); }
    } restore{oldPath};

    test::TestApp app;
    Kestrane& w = app.window();
    if (!script.isEmpty())
        QTRY_VERIFY(QFile::exists(asked));
    QTest::qWait(200);
    QCOMPARE(!w.schedule()->timerNote->isHidden(), shown);
    if (!script.isEmpty())
        QCOMPARE(test::readFile(asked), QByteArray("--user is-enabled pelnar-get-emails.timer\n"));
}

QTEST_MAIN(ScheduleTest)
#include "test_schedule.moc"
