#pragma once

#include <QObject>

namespace pelnar {

class Kestrane;

// Tab "Schedule": the timer, its tick and the scheduled run.
class ScheduleCommands : public QObject {
    Q_OBJECT
public:
    explicit ScheduleCommands(Kestrane& window);
    void runSchedule_Click();
private:
    Kestrane& w_;
};

} // namespace pelnar
