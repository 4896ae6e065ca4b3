#include "app/commands/ScheduleCommands.h"

#include "app/StatusProgress.h"
#include "app/commands/RetrievalCommands.h"
#include "app/commands/SendCommands.h"
#include "app/pages/CreateGroupPage.h"
#include "app/pages/MasterPage.h"
#include "app/pages/SchedulePage.h"
#include "platform/Clock.h"
#include "platform/Ui.h"
#include "platform/datetimetext.h"
#include "platform/mail/MailSystem.h"
#include "platform/usertimer.h"
#include "scheduler/tick.h"
#include "settings/SettingsStore.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

namespace pelnar {

namespace st = scheduler::texts;

ScheduleCommands::ScheduleCommands(const Parts& parts, QObject* parent) : QObject(parent), p_(parts) {
    SchedulePage* p = p_.schedule;
    connect(p->Check8, &QCheckBox::clicked, this, &ScheduleCommands::Check8_Click);
    connect(p->UpDown1, &QSpinBox::valueChanged, this, [this, p](int v) {
        p->Text18->setText(QString::number(v));
        UpDown1_Change();
    });
    connect(p->UpDown2, &QSpinBox::valueChanged, this, [this, p](int v) {
        p->Text19->setText(QString::number(v));
        UpDown2_Change();
    });
    // Typing into a box moves its up-down control along without the
    // show-and-hide of a step, so the next step starts from the typed number.
    auto follow = [](QSpinBox* spin) {
        return [spin](const QString& text) {
            bool ok = false;
            const int v = text.trimmed().toInt(&ok);
            if (ok && v >= spin->minimum() && v <= spin->maximum()) {
                const QSignalBlocker block(spin);
                spin->setValue(v);
            }
        };
    };
    connect(p->Text18, &QLineEdit::textChanged, this, follow(p->UpDown1));
    connect(p->Text19, &QLineEdit::textChanged, this, follow(p->UpDown2));
    connect(p->Command15, &QPushButton::clicked, this, &ScheduleCommands::Command15_Click);
    connect(p->Command16, &QPushButton::clicked, this, &ScheduleCommands::Command16_Click);
    connect(p->Command17, &QPushButton::clicked, this, &ScheduleCommands::Command17_Click);
    connect(p->runSchedule, &QPushButton::clicked, this, [this]() { runSchedule_Click(); });
    connect(p_.Timer1, &QTimer::timeout, this, &ScheduleCommands::Timer1_Timer);
    // A systemd timer may run the same retrieval while the window is closed.
    platform::askEnabled(this, platform::GetEmailsTimer, [p]() { p->timerNote->show(); });
}

void ScheduleCommands::Check8_Click() {
    const bool on = p_.schedule->Check8->isChecked();
    for (QCheckBox* box : p_.schedule->weekdayBoxes())
        box->setChecked(on);
}

void ScheduleCommands::UpDown1_Change() {
    SchedulePage* p = p_.schedule;
    const bool show = scheduler::intervalNumber(p->Text18->text()).value_or(0) == 0;
    p->Text19->setVisible(show);
    p->UpDown2->setVisible(show);
    p->Label18->setVisible(show);
}

void ScheduleCommands::UpDown2_Change() {
    SchedulePage* p = p_.schedule;
    const bool show = scheduler::intervalNumber(p->Text19->text()).value_or(0) == 0;
    p->Text18->setVisible(show);
    p->UpDown1->setVisible(show);
    p->Label17->setVisible(show);
}

void ScheduleCommands::Command15_Click() {
    Ui& ui = p_.services.ui;
    SchedulePage* p = p_.schedule;
    bool anyDay = false;
    for (QCheckBox* box : p->weekdayBoxes())
        anyDay = anyDay || box->isChecked();
    if (!anyDay) {
        ui.tell(st::NoDaysAtStart);
        return;
    }
    const auto hours = scheduler::intervalNumber(p->Text18->text());
    if (!hours) {
        ui.tell(st::notANumber(QStringLiteral("Hours"), p->Text18->text()));
        return;
    }
    const auto minutes = scheduler::intervalNumber(p->Text19->text());
    if (!minutes) {
        ui.tell(st::notANumber(QStringLiteral("Minutes"), p->Text19->text()));
        return;
    }
    if (*hours < 0 || *minutes < 0) {
        const bool hoursBelow = *hours < 0;
        ui.tell(st::negative(hoursBelow ? QStringLiteral("Hours") : QStringLiteral("Minutes"),
                             hoursBelow ? p->Text18->text() : p->Text19->text()));
        return;
    }
    if (*hours == 0 && *minutes == 0) {
        ui.tell(st::NoIntervalAtStart);
        return;
    }
    p->Text20->setText(platform::formatDateTime(p_.services.clock.now()));
    toldBadValue_ = false;
    p_.Timer1->start();
}

void ScheduleCommands::Command16_Click() {
    p_.Timer1->stop();
}

void ScheduleCommands::Command17_Click() {
    SchedulePage* p = p_.schedule;
    p->Text20->clear();
    p->Text21->clear();
    // The boxes get "0" without the show-and-hide of a step.
    for (QLineEdit* box : {p->Text18, p->Text19})
        box->setText(QStringLiteral("0"));
    p->List2->clear();
    p_.Timer1->stop();
    p_.services.ui.tell(st::Stopped, Icon::Information);
}

void ScheduleCommands::Timer1_Timer() {
    // A retrieval is under way (a tick inside "Get Emails" or inside a run):
    // the next tick tries again, and the count at or above the interval then
    // starts the run. A tick whose message is still open waits the same way,
    // and so does a tick while a long command lets the window paint.
    if (ticking_ || p_.retrieval->retrieving() || p_.statusProgress->running() || p_.sending->sending())
        return;
    ticking_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{ticking_};

    Ui& ui = p_.services.ui;
    SchedulePage* p = p_.schedule;
    scheduler::Weekdays days{};
    const auto boxes = p->weekdayBoxes();
    for (size_t i = 0; i < boxes.size(); ++i)
        days[i] = boxes[i]->isChecked();
    ui.yield();
    const auto decision = scheduler::decideTick(p_.services.clock.now(), p->Text20->text(), p->Text18->text(),
                                                p->Text19->text(), days);
    if (decision.resetReference)
        p->Text20->setText(platform::formatDateTime(*decision.resetReference));
    using A = scheduler::TickDecision::Action;
    switch (decision.action) {
    case A::Nothing:
        return;
    case A::TellNoDays:
    case A::TellNoInterval:
        ui.tell(decision.message);
        return;
    case A::TellBadValue:
        if (!toldBadValue_) {
            toldBadValue_ = true;
            ui.tell(decision.message, Icon::Exclamation);
        }
        return;
    case A::Run:
        break;
    }

    p_.Timer1->stop();
    const QString started = platform::formatDateTime(p_.services.clock.now());
    auto* entry = new QListWidgetItem(started);
    entry->setData(Qt::UserRole, ++runs_);
    p->List2->addItem(entry);
    const qint64 run = runs_;
    p->Text20->setText(platform::formatDateTime(p_.services.clock.now()));
    const intake::RetrievalReport report = runSchedule_Click();
    // "Refresh" may have cleared the list while the run yielded: find the entry again.
    const QString note = intake::runNote(report);
    for (int i = p->List2->count() - 1; i >= 0 && !note.isEmpty(); --i) {
        if (p->List2->item(i)->data(Qt::UserRole).toLongLong() == run) {
            p->List2->item(i)->setText(started + QStringLiteral("  ") + note);
            break;
        }
    }
    p_.Timer1->start();
}

intake::RetrievalReport ScheduleCommands::runSchedule_Click() {
    p_.Timer1->stop();
    Ui& ui = p_.services.ui;
    ui.setWaitCursor(true);
    const QString profile = p_.services.settings.read(keys::Profile);
    if (!profile.isEmpty())
        p_.services.mail.setUserName(profile);
    // An unattended run leaves every box the user may be editing as it was,
    // also those the filters use as their working space.
    const QString add = p_.master->Text1->text(), search = p_.master->Text23->text();
    const QString clicked = p_.master->Text2->text(), changeTo = p_.master->Text7->text();
    const QString groupList = p_.createGroup->RichTextBox1->toPlainText();
    intake::RetrievalReport report = p_.retrieval->retrieve(RetrievalCommands::Road::Scheduled);
    p_.master->Text1->setText(add);
    p_.master->Text23->setText(search);
    p_.master->Text2->setText(clicked);
    p_.master->Text7->setText(changeTo);
    if (p_.createGroup->RichTextBox1->toPlainText() != groupList)
        p_.createGroup->RichTextBox1->setPlainText(groupList);
    return report;
}

} // namespace pelnar
