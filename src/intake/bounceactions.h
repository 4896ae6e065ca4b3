#pragma once

#include "intake/bouncecandidates.h"
#include "platform/Error.h"
#include "platform/Progress.h"

#include <QDateTime>
#include <QStringList>
#include <vector>

namespace pelnar {

class Database;

namespace intake {

// When soft bounces remove an address: this many within this many days.
struct SoftRule {
    int bounces = 3;
    int days = 30;
};

// An address the filter removes, with why.
struct Removal {
    QString address;
    QString reason; // empty for a hard bounce (returned mail as ever); "3 soft bounces in 30 days"
    QString detail; // the class, the last status and the server's words
};

// What one pass did, by class.
struct ReturnedMailOutcome {
    std::vector<Removal> removals;
    qint64 hard = 0;        // removed on a hard bounce
    qint64 afterSoft = 0;   // removed after repeated soft bounces
    qint64 softCounted = 0; // soft bounces counted, address kept
    qint64 refused = 0;     // refused because of the sender, address kept
    ReturnedMailOutcome& operator+=(const ReturnedMailOutcome& o);
    // Nothing was counted in any class.
    bool none() const { return hard + afterSoft + softCounted + refused == 0; }
};

// Acts on the failed recipients of returned messages by class: a hard bounce
// removes the address; a soft bounce is counted, and removes the address when
// it makes rule.bounces within rule.days; a refusal because of the sender is
// counted and never removes. A message read before (in an earlier pass or run)
// counts once; its hard bounces are listed again. Addresses that wrote to the user since their last bounce
// start their count again first. progress counts the rows read.
[[nodiscard]] Result<ReturnedMailOutcome>
actOnReturnedMail(Database& db, const std::vector<ReturnedRow>& rows, const NeverRemoved& never,
                  const SoftRule& rule, const QDateTime& now, const Progress& progress = {});

// The status line of a filter run.
QString outcomeLine(const ReturnedMailOutcome& o);

} // namespace intake
} // namespace pelnar
