#pragma once

#include "database/donotmail.h"
#include "intake/bounceactions.h"
#include "platform/Error.h"
#include "platform/Progress.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace pelnar {

class DataView;
class SettingsStore;

namespace intake {

// What a filter pass hands on to the deletion log, as a value: the list that
// "Log" writes and why the master rows the replay deletes are removed.
struct Deletions {
    QString list;   // the deletion list text: a line break before every item; empty for nothing found
    QString reason; // the do-not-mail reason; empty gives "deletion log"
    std::vector<donotmail::Entry> details; // why each address goes (precise returned-mail reading)
};

// How returned mail is read, from the settings of the moment.
struct ReturnedMailRules {
    bool precise = true;      // false: the plain scan of the whole text of each message
    bool everyReport = false; // every stored delivery report counts as returned mail
    QStringList never;        // the user's own addresses and list addresses: never removed
    intake::SoftRule soft;
};
// The rules the settings name; ownAddresses are the accounts' addresses.
ReturnedMailRules returnedMailRules(SettingsStore& settings, const QStringList& ownAddresses);

// What a pass needs of its caller: how the system view is refreshed after its
// query changed (null: the view's own refresh; the window tells the user of a
// failure, and the pass goes on with no rows) and the progress of the rows read.
struct PassHooks {
    std::function<Status(DataView&)> refresh;
    Progress progress;
};

// One returned-mail pass of one heading.
struct ReturnedMailPass {
    QString heading; // the heading without its outer spaces; empty: nothing was read, the view is as it was
    bool found = false; // rows came up (and were read): the window shows what they held
    // The plain scan: the last message's candidates; precise reading: the removed addresses.
    QStringList shown;
    Deletions deletions;                 // reason "returned mail", always
    intake::ReturnedMailOutcome outcome; // the counts by class of precise reading
};

// Reads the system rows whose subject holds the heading through the view (left
// on that selection; the caller puts it back): the plain scan lists each
// sender and the address candidates of its text, precise reading acts on the
// failed recipients by class (see intake::actOnReturnedMail). The heading ends the
// list. An error means the returned mail could not be read; nothing was acted on.
[[nodiscard]] Result<ReturnedMailPass> returnedMailPass(DataView& system, const QString& heading,
                                                        const ReturnedMailRules& rules, const QDateTime& now,
                                                        const PassHooks& hooks = {});

// One subject-heading pass.
struct SubjectPass {
    QString heading;     // without its outer spaces; empty: nothing was read
    bool found = false;  // senders came up
    Deletions deletions; // the distinct senders; the reason is the heading
};

// The distinct senders of the system rows whose subject holds the heading,
// through the view (left on that selection).
SubjectPass subjectPass(DataView& system, const QString& heading, const PassHooks& hooks = {});

} // namespace intake
} // namespace pelnar
