#pragma once

#include "app/commands/CommandParts.h"
#include "intake/retrieval.h"

#include <QObject>

namespace pelnar {

// Tab "Schedule": the timer, its tick and the scheduled run.
class ScheduleCommands : public QObject {
    Q_OBJECT
  public:
    // What the commands reach of the window.
    struct Parts {
        Services& services;
        SchedulePage* schedule;
        MasterPage* master;
        CreateGroupPage* createGroup;
        QTimer* Timer1; // the schedule's tick, once a minute
        StatusProgress* statusProgress;
        RetrievalCommands* retrieval;
        SendCommands* sending;
    };
    ScheduleCommands(const Parts& parts, QObject* parent);

    void Check8_Click();    // "Everyday"
    void UpDown1_Change();  // hours stepped: show or hide the minutes controls
    void UpDown2_Change();  // minutes stepped: show or hide the hours controls
    void Command15_Click(); // "Start Schedule"
    void Command16_Click(); // "Stop"
    void Command17_Click(); // "Refresh"
    void Timer1_Timer();    // the tick
    // The scheduled run; what it passed over or why it ended goes into the run list.
    intake::RetrievalReport runSchedule_Click();

  private:
    Parts p_;
    bool ticking_ = false;      // a tick is showing a message: the next one waits
    bool toldBadValue_ = false; // a box's text was reported since the last start
    qint64 runs_ = 0;           // numbers the run list's entries
};

} // namespace pelnar
