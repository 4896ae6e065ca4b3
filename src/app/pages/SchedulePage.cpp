#include "app/pages/SchedulePage.h"

#include "app/controls.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace pelnar {

using namespace app;

SchedulePage::SchedulePage(QWidget* parent) : QWidget(parent) {
    Frame8 = frame(this, QStringLiteral("Frame8"), QStringLiteral("Which days?"));
    Check1 = checkBox(Frame8, QStringLiteral("Check1"), QStringLiteral("Monday"));
    Check2 = checkBox(Frame8, QStringLiteral("Check2"), QStringLiteral("Tuesday"));
    Check3 = checkBox(Frame8, QStringLiteral("Check3"), QStringLiteral("Wednesday"));
    Check4 = checkBox(Frame8, QStringLiteral("Check4"), QStringLiteral("Thursday"));
    Check5 = checkBox(Frame8, QStringLiteral("Check5"), QStringLiteral("Friday"));
    Check6 = checkBox(Frame8, QStringLiteral("Check6"), QStringLiteral("Saturday"));
    Check7 = checkBox(Frame8, QStringLiteral("Check7"), QStringLiteral("Sunday"));
    Check8 = checkBox(Frame8, QStringLiteral("Check8"), QStringLiteral("Everyday"));
    Label1 = label(this, QStringLiteral("Label1"),
                   QStringLiteral("Set Interval (reduce to 0 to view hours or minutes)"));
    Text18 = lineEdit(this, QStringLiteral("Text18"));
    Text18->setAccessibleName(QStringLiteral("Hours"));
    UpDown1 = new QSpinBox(this);
    UpDown1->setObjectName(QStringLiteral("UpDown1"));
    UpDown1->setAccessibleName(QStringLiteral("Hours"));
    UpDown1->setRange(0, 24);
    Label17 = label(this, QStringLiteral("Label17"), QStringLiteral("Hours"));
    Text19 = lineEdit(this, QStringLiteral("Text19"));
    Text19->setAccessibleName(QStringLiteral("Minutes"));
    UpDown2 = new QSpinBox(this);
    UpDown2->setObjectName(QStringLiteral("UpDown2"));
    UpDown2->setAccessibleName(QStringLiteral("Minutes"));
    UpDown2->setRange(0, 60);
    Label18 = label(this, QStringLiteral("Label18"), QStringLiteral("Minutes"));
    Label17->setBuddy(Text18);
    Label18->setBuddy(Text19);
    Frame9 = frame(this, QStringLiteral("Frame9"), QStringLiteral("History"));
    Label35 = label(Frame9, QStringLiteral("Label35"), QStringLiteral("Last eMail retrieval finished at:"));
    Text20 = lineEdit(Frame9, QStringLiteral("Text20"));
    Text20->setAccessibleName(QStringLiteral("Last eMail retrieval finished at:"));
    Text21 = lineEdit(Frame9, QStringLiteral("Text21"));
    Text21->setAccessibleName(QStringLiteral("History"));
    Label33 =
        label(Frame9, QStringLiteral("Label33"), QStringLiteral("Session record for this schedule period"));
    List2 = listBox(Frame9, QStringLiteral("List2"));
    List2->setAccessibleName(QStringLiteral("Session record for this schedule period"));
    Command15 = button(this, QStringLiteral("Command15"), QStringLiteral("Start Schedule"),
                       QStringLiteral("Start the schedule"));
    Command16 = button(this, QStringLiteral("Command16"), QStringLiteral("Stop"),
                       QStringLiteral("Stop all scheduled tasks"));
    Command17 = button(this, QStringLiteral("Command17"), QStringLiteral("Refresh"),
                       QStringLiteral("Stop and refresh lists and text"));
    runSchedule = hiddenButton(this, QStringLiteral("runSchedule"),
                               QStringLiteral("This mirrors command2 for scheduler"));

    auto* days = new QGridLayout(Frame8);
    const auto boxes = weekdayBoxes();
    for (int i = 0; i < 7; ++i)
        days->addWidget(boxes[size_t(i)], i % 4, i / 4);
    days->addWidget(Check8, 3, 1);

    // The interval boxes hold a few digits; their up-downs sit right beside them.
    fitToDigits(Text18, 3);
    fitToDigits(Text19, 3);
    auto* interval = new QGridLayout;
    interval->setColumnStretch(3, 1);
    interval->addWidget(Label1, 0, 0, 1, 4);
    interval->addWidget(Text18, 1, 0);
    interval->addWidget(UpDown1, 1, 1);
    interval->addWidget(Label17, 1, 2);
    interval->addWidget(Text19, 2, 0);
    interval->addWidget(UpDown2, 2, 1);
    interval->addWidget(Label18, 2, 2);

    auto* history = new QVBoxLayout(Frame9);
    history->addWidget(Label35);
    history->addWidget(Text20);
    history->addWidget(Text21);
    history->addWidget(Label33);
    history->addWidget(List2, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Command15);
    buttons->addWidget(Command16);
    buttons->addWidget(Command17);
    buttons->addStretch(1);

    timerNote = label(this, QStringLiteral("timerNote"),
                      QStringLiteral("The timer pelnar-get-emails.timer is enabled: it retrieves the Inbox "
                                     "without the window as well."));
    timerNote->setWordWrap(true);
    timerNote->hide();

    auto* left = new QVBoxLayout;
    left->addWidget(Frame8);
    left->addLayout(interval);
    left->addLayout(buttons);
    left->addWidget(timerNote);
    left->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addWidget(Frame9, 1);

    tabChain({Check1, Check2, Check3, Check4, Check5, Check6, Check7, Check8, Text18, UpDown1, Text19,
              UpDown2, Command15, Command16, Command17, Text20, Text21, List2});
}

} // namespace pelnar
