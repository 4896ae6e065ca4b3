#pragma once

#include "intake/filterpasses.h"
#include "platform/Error.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace pelnar {

class Clock;
class DataView;
class Database;
class SettingsStore;

namespace intake {

// "Log": the block of the list (dated dateLine, every line break as CRLF) goes first into the batch log
// (replaced), then onto the end of the cumulative log, both synced before
// anything is deleted. When either cannot be written nothing may be deleted:
// the batch log is taken away (unless it is the cumulative log or the open
// database) so that no older block is replayed, and the error is returned.
[[nodiscard]] Status writeDeletionLog(const QString& cumulativeLog, const QString& batchLog,
                                      const QString& dateLine, const QString& list);

// "Read log and delete from database", once the batch log's lines are read:
// deletes what they name (see intake::replayKeys) and puts every master row it
// deletes on the do-not-mail list with why.reason (or "deletion log"), the
// date line and the block; the entries of why.details then replace those of
// their addresses. `removedFromMaster` gets the master rows deleted, also
// when a later step fails; progress counts the rows read.
[[nodiscard]] Status replayLines(Database& db, const QStringList& lines, const Deletions& why,
                                 const QString& dateLine, qint64& removedFromMaster,
                                 const Progress& progress = {});

// What the caller shows along the deletion road; every hook may be left empty.
struct FilterHooks {
    PassHooks pass;
    std::function<void(const QString& heading)> beforeReturnedMail; // the heading as the plan holds it
    std::function<void(const Result<ReturnedMailPass>& pass)> returnedMailRead;
    std::function<void(const SubjectPass& pass)> subjectRead;
    std::function<void()> logging; // "Log" is about to write
    std::function<void(const Status& written)> logged;
    // The batch log could not be read back: nothing was deleted.
    std::function<void(const QString& batchLog, const Error& error)> batchUnreadable;
    // The batch log's lines are read and about to be deleted; lastLine is the last of them.
    std::function<void(const QString& lastLine)> replaying;
    Progress deleting; // the rows the replay has read
    std::function<void(const Status& deleted)> replayed;
};

// "Log" of one list, dated by the clock, with the hooks logging and logged.
// True when both files were written.
bool logDeletions(const QString& cumulativeLog, const QString& batchLog, const QString& list,
                  const Clock& clock, const FilterHooks& hooks);
// "Read log and delete from database": reads the batch log and deletes what
// it names through the system view's database (replayLines), with the hooks
// batchUnreadable, replaying and replayed. Adds the master rows deleted to
// removedFromMaster; true when everything went.
bool replayBatchLog(DataView& system, const QString& batchLog, const Deletions& why, const Clock& clock,
                    const FilterHooks& hooks, qint64& removedFromMaster);

// The filter passes of a run, each followed by its "Log" and replay.
struct FilterPlan {
    QStringList returnedMailHeadings;      // one returned-mail pass per heading, in order
    std::optional<QString> subjectHeading; // then a subject-heading pass, when set
    ReturnedMailRules rules;
    QString cumulativeLog, batchLog;
};
// The plan the settings name: the three returned-mail headings (Filter,
// Filter1, Filter2) when returnedMail, the Delete heading when subjectHeadings.
FilterPlan filterPlan(SettingsStore& settings, const QStringList& ownAddresses, bool returnedMail,
                      bool subjectHeadings);

struct FilterReport {
    qint64 removed = 0;                // master rows the replays deleted
    intake::ReturnedMailOutcome tally; // the counts of the precise returned-mail passes
    bool failed = false;               // the last log or replay failed (and its hook was told)
};

// Runs the plan over the system view's database. Every pass is logged and
// replayed, also one that found nothing or could not read the returned mail
// (its block is then empty); a log that cannot be written skips its replay.
FilterReport runFilters(DataView& system, const FilterPlan& plan, const Clock& clock,
                        const FilterHooks& hooks = {});

// The messages of the road, for whoever tells the user.
namespace roadtexts {
QString logNotWritten(const Error& error);
QString batchUnreadable(const QString& batchLog, const Error& error);
QString notDeleted(const Error& error);
QString returnedMailUnreadable(const Error& error);
} // namespace roadtexts

} // namespace intake
} // namespace pelnar
