#pragma once

#include "app/commands/CommandParts.h"
#include "intake/bounceactions.h"
#include "intake/deletionroad.h"
#include "platform/Error.h"

#include <QObject>
#include <QPointer>

class QLineEdit;

namespace pelnar {

class SettingsStore;
class SoftBounceWindow;

// The returned-mail filter ISP and the subject-heading filters.
class FilterCommands : public QObject {
    Q_OBJECT
  public:
    // What the commands reach of the window.
    struct Parts {
        Services& services;
        DataView* Data1;
        DataView* Data2;
        AboutPage* about;
        CreateGroupPage* createGroup;
        MasterPage* master;
        PropertiesPage* properties;
        SystemPage* systemPage;
        PleaseWait* pleaseWait;
        ResultLine* resultLine;
        StatusProgress* statusProgress;
        RefreshView refreshView;
        LogCommands* log;
        TableCommands* tables;
        QWidget* window; // the soft-bounce window opens over it
    };
    FilterCommands(const Parts& parts, QObject* parent);
    void ISP(const QString& heading);
    // The filter passes of the plan, each logged and replayed, shown in the window as they go.
    intake::FilterReport run(const intake::FilterPlan& plan);
    void Command22_Click(); // returned-mail run of "Filter" (fills the deletion list only)
    void Command23_Click(); // subject-heading collector

    // Get, Del, Apply of the four headings.
    void Command5_Click();
    void Command6_Click();
    void Command8_Click(); // "Filter"
    void Command52_Click();
    void Command54_Click();
    void Command56_Click(); // "Filter1"
    void Command53_Click();
    void Command55_Click();
    void Command57_Click(); // "Filter2"
    void Command7_Click();
    void Command9_Click();
    void cmdApply_Click(); // "Delete"

    void cmdFilterit_Click(); // "Filter"
    void Command58_Click();   // "Filter1"
    void Command59_Click();   // "Filter2"
    void cmdDel_Click();      // "Delete"

    // The counts of the returned-mail passes of one run, for the status line at its end:
    // empty when no precise pass ran since beginTally, or when no failed recipient came up.
    void beginTally();
    QString takeTallyLine();
    const intake::ReturnedMailOutcome& tally() const { return tally_; }

    void cmdSoftBounces_Click(); // the window of addresses with soft bounces
    SoftBounceWindow* softBounceWindow() const;
    // After the replay of a run started by the user: empties the Add box and the
    // group list if they still hold what ISP wrote there; the boxes the user
    // types into otherwise are left alone.
    void clearFilledBoxes();

  private:
    // Tells the user when a setting of a box could not be stored.
    void tellIfNotStored(const Status& stored);

    // One row of the heading frames: its setting, box and texts.
    struct Row {
        const QString& key;
        QLineEdit* box;
        QString applyQuestion;
        QString applied;
        QString deleteQuestion;
    };
    Row row(const QString& key) const;
    void get(const Row& r);
    void del(const Row& r);
    void apply(const Row& r);
    void returnedMailRun(const QString& key);
    // ISP's parts: the boxes before the pass, and what it found afterwards.
    void beginISP(const QString& heading);
    void showISP(const Result<intake::ReturnedMailPass>& pass);
    void showSubject(const intake::SubjectPass& pass);
    intake::PassHooks passHooks();
    // Both views back on their whole tables.
    void resetViews();

    Parts p_;
    intake::ReturnedMailOutcome tally_;
    bool tallied_ = false;
    QPointer<SoftBounceWindow> softBounces_;
    // ISP's working display of the last message's candidates.
    void fillGroupList(const QString& text);
    // What ISP last wrote into the Add box and the group list.
    bool filledBoxes_ = false;
    QString filledAdd_;
    QString filledList_;
};

} // namespace pelnar
