#pragma once

#include <QWidget>
#include <array>

class QPushButton;
class QLineEdit;
class QCheckBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QSpinBox;

namespace pelnar {

// Tab "Schedule": weekdays, interval, start and stop of the schedule, run history.
class SchedulePage : public QWidget {
    Q_OBJECT
  public:
    explicit SchedulePage(QWidget* parent = nullptr);

    QGroupBox* Frame8;        // "Which days?"
    QCheckBox* Check1;        // "Monday"
    QCheckBox* Check2;        // "Tuesday"
    QCheckBox* Check3;        // "Wednesday"
    QCheckBox* Check4;        // "Thursday"
    QCheckBox* Check5;        // "Friday"
    QCheckBox* Check6;        // "Saturday"
    QCheckBox* Check7;        // "Sunday"
    QCheckBox* Check8;        // "Everyday"
    QLabel* Label1;           // "Set Interval (reduce to 0 to view hours or minutes)"
    QLineEdit* Text18;        // hours box
    QSpinBox* UpDown1;        // steps the hours 0..24
    QLabel* Label17;          // "Hours"
    QLineEdit* Text19;        // minutes box
    QSpinBox* UpDown2;        // steps the minutes 0..60
    QLabel* Label18;          // "Minutes"
    QGroupBox* Frame9;        // "History"
    QLabel* Label35;          // "Last eMail retrieval finished at:"
    QLineEdit* Text20;        // reference time box
    QLineEdit* Text21;        // second "History" box, cleared by "Refresh"
    QLabel* Label33;          // "Session record for this schedule period"
    QListWidget* List2;       // run list
    QPushButton* Command15;   // "Start Schedule"
    QPushButton* Command16;   // "Stop"
    QPushButton* Command17;   // "Refresh"
    QPushButton* runSchedule; // hidden: the scheduled run
    QLabel* timerNote;        // shown when the systemd user timer runs the retrieval as well

    std::array<QCheckBox*, 7> weekdayBoxes() const {
        return {Check1, Check2, Check3, Check4, Check5, Check6, Check7};
    }
};

} // namespace pelnar
