#pragma once

#include "app/commands/CommandParts.h"
#include "intake/retrieval.h"
#include "intake/runcounts.h"

#include <QObject>

namespace pelnar {

// "Get Emails": retrieval from the Inbox with the filter passes, and the same
// road without questions for the scheduled run.
class RetrievalCommands : public QObject {
    Q_OBJECT
  public:
    // What the commands reach of the window.
    struct Parts {
        Services& services;
        DataView* Data1;
        DataView* Data2;
        PropertiesPage* properties;
        SystemPage* systemPage;
        PleaseWait* pleaseWait;
        ResultLine* resultLine;
        StatusProgress* statusProgress;
        FilterCommands* filters;
        TableCommands* tables;
    };
    RetrievalCommands(const Parts& parts, QObject* parent);
    void Command2_Click();

    enum class Road {
        Manual, // "Get Emails": waiting window, stops at the first failure, filters by the one-shot switches
        Scheduled, // the scheduled run: passes over failures after the sign-on, every filter on every run
    };
    // Everything from the waiting window to the two refreshes: the sign-on, the
    // rows, the copy into master, the filter passes. The caller has set the
    // wait cursor and the profile; this resets the cursor and the progress bar.
    intake::RetrievalReport retrieve(Road road);

    // True while a retrieval ("Get Emails" or a scheduled run) is under way.
    bool retrieving() const { return retrieving_; }
    // What the last complete retrieval did (also shown in the status bar).
    const intake::RunCounts& lastCounts() const { return lastCounts_; }

  protected:
    bool retrieving_ = false;

  private:
    bool confirmImport();
    // The filter passes the switches name, each logged and replayed; returns the master rows deleted.
    qint64 filterPasses(bool returnedMail, bool subjectHeadings);
    void finish();
    Parts p_;
    intake::RunCounts lastCounts_;
};

namespace retrievaltexts {
inline const QString AskIsp =
    QStringLiteral("Do you want delete incorrect or invalid addresses as returned by your ISP? All deleted "
                   "entries can be viewed in the log file.");
inline const QString AskSubject =
    QStringLiteral("Do you want delete messages with a specific subject heading? All deleted entries can be "
                   "viewed in the log file.");
inline const QString AskImport = QStringLiteral("This will begin import of new messages into the database");
QString databaseDiffers();
QString databaseReminder();
QString askProfile(const QString& name);
inline const QString Busy = QStringLiteral("Emails are being retrieved already (by the schedule or by \"Get "
                                           "Emails\"). Please try again when that has finished.");
} // namespace retrievaltexts

} // namespace pelnar
