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

    QGroupBox* Frame8;    // "Which days?"
    QCheckBox* Check1;    // "Monday"
    QCheckBox* Check2;
    QCheckBox* Check3;
    QCheckBox* Check4;
    QCheckBox* Check5;
    QCheckBox* Check6;
    QCheckBox* Check7;    // "Sunday"
    QCheckBox* Check8;    // "Everyday"
    QLabel* Label1;
    QLineEdit* Text18;    // hours box
    QSpinBox* UpDown1;    // steps the hours 0..24
    QLabel* Label17;      // "Hours"
    QLineEdit* Text19;    // minutes box
    QSpinBox* UpDown2;    // steps the minutes 0..60
    QLabel* Label18;      // "Minutes"
    QGroupBox* Frame9;    // "History"
    QLabel* Label35;
    QLineEdit* Text20;    // reference time box
    QLineEdit* Text21;
    QLabel* Label33;
    QListWidget* List2;   // run list
    QPushButton* Command15; // "Start Schedule"
    QPushButton* Command16; // "Stop"
    QPushButton* Command17; // "Refresh"
    QPushButton* runSchedule; // hidden: the scheduled run
    QLabel* timerNote;    // shown when the systemd user timer runs the retrieval as well

    std::array<QCheckBox*, 7> weekdayBoxes() const { return {Check1, Check2, Check3, Check4, Check5, Check6, Check7}; }
};

} // namespace pelnar
