#include "intake/deletionroad.h"

#include "database/DataView.h"
#include "database/donotmail.h"
#include "intake/deletionlog.h"
#include "intake/replay.h"
#include "platform/Clock.h"
#include "platform/datetimetext.h"
#include "platform/filesafety.h"
#include "platform/textfile.h"
#include "settings/SettingsStore.h"

#include <QFile>

namespace pelnar::intake {

namespace {
// The list with every line break as CRLF, as the log files have them: an item
// of a message's text may hold a lone line feed or carriage return.
QString withCrlf(const QString& list) {
    QString out;
    out.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QChar c = list[i];
        if (c == u'\r' || c == u'\n') {
            out += platform::crlf;
            if (c == u'\r' && i + 1 < list.size() && list[i + 1] == u'\n')
                ++i;
        } else {
            out += c;
        }
    }
    return out;
}
} // namespace

Status writeDeletionLog(const QString& cumulativeLog, const QString& batchLog, const QString& dateLine,
                        const QString& list) {
    const QString block = intake::deletionBlock(dateLine, withCrlf(list));
    // The batch log first: when it cannot be written nothing is deleted, so the
    // cumulative log must not get the block either.
    Status written = platform::checkWritable(cumulativeLog, {batchLog});
    if (written)
        written = platform::checkWritable(batchLog, {cumulativeLog});
    if (written)
        written = platform::writeText(batchLog, block);
    if (written)
        written = platform::appendText(cumulativeLog, block);
    if (!written && !platform::sameFile(batchLog, cumulativeLog) && !platform::isOpenDatabaseFile(batchLog))
        QFile::remove(batchLog); // never leave an older block for the replay
    return written;
}

Status replayLines(Database& db, const QStringList& lines, const Deletions& why, const QString& dateLine,
                   qint64& removedFromMaster, const Progress& progress) {
    const donotmail::Entry removal{QString(), dateLine,
                                   why.reason.isEmpty() ? donotmail::DeletionLog : why.reason, QString(),
                                   intake::cleanDeletionText(lines.join(platform::crlf)).trimmed()};
    removedFromMaster = 0;
    Status deleted =
        intake::replayKeys(db, intake::keysOfLines(lines), &removal, &removedFromMaster, progress);
    if (!deleted || why.details.empty())
        return deleted;
    std::vector<donotmail::Entry> details = why.details;
    for (donotmail::Entry& e : details) {
        e.date = removal.date;
        e.block = removal.block;
    }
    return donotmail::add(db, details);
}

FilterPlan filterPlan(SettingsStore& settings, const QStringList& ownAddresses, bool returnedMail,
                      bool subjectHeadings) {
    FilterPlan plan;
    if (returnedMail)
        for (const QString& key : {keys::Filter, keys::Filter1, keys::Filter2})
            plan.returnedMailHeadings << settings.read(key);
    if (subjectHeadings)
        plan.subjectHeading = settings.read(keys::Delete);
    plan.rules = returnedMailRules(settings, ownAddresses);
    const QStringList logs = settings.logFiles();
    plan.cumulativeLog = logs[0];
    plan.batchLog = logs[1];
    return plan;
}

namespace {
template <typename F, typename... Args> void call(const F& hook, Args&&... args) {
    if (hook)
        hook(std::forward<Args>(args)...);
}
} // namespace

bool logDeletions(const QString& cumulativeLog, const QString& batchLog, const QString& list,
                  const Clock& clock, const FilterHooks& hooks) {
    call(hooks.logging);
    const Status written =
        writeDeletionLog(cumulativeLog, batchLog, platform::formatDateTime(clock.now()), list);
    call(hooks.logged, written);
    return bool(written);
}

bool replayBatchLog(DataView& system, const QString& batchLog, const Deletions& why, const Clock& clock,
                    const FilterHooks& hooks, qint64& removedFromMaster) {
    // Our own file: stray NULs do not stop the replay (the keys are clean).
    auto lines = platform::readLines(batchLog, qint64(1) << 30, platform::Nuls::Kept);
    if (!lines) {
        call(hooks.batchUnreadable, batchLog, lines.error());
        return false;
    }
    call(hooks.replaying, lines->isEmpty() ? QString() : intake::cleanDeletionText(lines->last()));
    qint64 removed = 0;
    auto db = system.database();
    const Status deleted =
        db ? replayLines(**db, *lines, why, platform::formatDateTime(clock.now()), removed, hooks.deleting)
           : Status(tl::unexpected(db.error()));
    removedFromMaster += removed;
    call(hooks.replayed, deleted);
    return bool(deleted);
}

namespace {
// "Log", then "Read log and delete from database", of one pass's deletions;
// an older batch log is never applied after a failed "Log".
void logAndReplay(DataView& system, const FilterPlan& plan, const Clock& clock, const FilterHooks& hooks,
                  const Deletions& deletions, FilterReport& report) {
    report.failed = !logDeletions(plan.cumulativeLog, plan.batchLog, deletions.list, clock, hooks) ||
                    !replayBatchLog(system, plan.batchLog, deletions, clock, hooks, report.removed);
}
} // namespace

FilterReport runFilters(DataView& system, const FilterPlan& plan, const Clock& clock,
                        const FilterHooks& hooks) {
    FilterReport report;
    for (const QString& heading : plan.returnedMailHeadings) {
        call(hooks.beforeReturnedMail, heading);
        const Result<ReturnedMailPass> pass =
            returnedMailPass(system, heading, plan.rules, clock.now(), hooks.pass);
        call(hooks.returnedMailRead, pass);
        Deletions deletions{QString(), donotmail::ReturnedMail, {}};
        if (pass) {
            report.tally += pass->outcome;
            deletions = pass->deletions;
        }
        logAndReplay(system, plan, clock, hooks, deletions, report);
    }
    if (plan.subjectHeading) {
        const SubjectPass pass = subjectPass(system, *plan.subjectHeading, hooks.pass);
        call(hooks.subjectRead, pass);
        logAndReplay(system, plan, clock, hooks, pass.deletions, report);
    }
    return report;
}

namespace roadtexts {

QString logNotWritten(const Error& error) {
    return QStringLiteral("The deletion log could not be written, so nothing will be deleted. %1")
        .arg(error.message());
}

QString batchUnreadable(const QString& batchLog, const Error& error) {
    return QStringLiteral("The batch log %1 could not be read, so nothing was deleted. %2")
        .arg(batchLog, error.message());
}

QString notDeleted(const Error& error) {
    return QStringLiteral("The logged rows could not be deleted: %1").arg(error.message());
}

QString returnedMailUnreadable(const Error& error) {
    return QStringLiteral("The returned mail could not be read: %1").arg(error.message());
}

} // namespace roadtexts

} // namespace pelnar::intake
