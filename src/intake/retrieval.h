#pragma once

#include "platform/Error.h"
#include "platform/Progress.h"
#include "platform/spaces.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace pelnar {
class DataView;
namespace mail {
class MailSystem;
struct MessageFields;
} // namespace mail
} // namespace pelnar

namespace pelnar::intake {

using pelnar::progressPercent;

// The fields of one `system` row, in the order they are set.
std::vector<std::pair<QString, QString>> systemRow(const mail::MessageFields& message);
// The same row as it is stored: each value in UTF-8 (nothing for a NULL), the
// note text as the reader made it (MessageFields::noteUtf8).
std::vector<std::pair<QString, std::optional<QByteArray>>> storedRow(const mail::MessageFields& message);

struct RetrievalFailure {
    // Busy: another process was retrieving from the same database; nothing was done.
    enum class Stage { SignOn, Fetch, Read, Store, Stopped, Busy };
    Stage stage = Stage::SignOn;
    qint64 index = -1; // the message (0-based) for Read and Store
    Error error;
};

struct RetrievalReport {
    QString server;    // the Inbox read from, without user information
    qint64 listed = 0; // messages in the Inbox
    qint64 count = 0;  // messages in the fetched set: those not stored before (all of them when the account
                       // reads the whole Inbox)
    qint64 stored = 0;
    qint64 firstRowId = 0; // the system row of the first message stored; 0 when none was
    qint64 unreadable = 0; // messages left out: the mailbox would not give them (no row stored)
    std::optional<RetrievalFailure> stop;  // the failure that ended the retrieval
    std::vector<RetrievalFailure> skipped; // failures passed over (OnFailure::Skip)
    bool complete() const { return !stop; }
};

enum class OnFailure {
    Stop, // the first failure ends the retrieval
    Skip, // from the fetch on a failure is passed over; only a failed sign-on ends it
};

struct RetrievalObserver {
    // False when nobody looks at the view while the rows come in (the command
    // line): it is then not refreshed during the retrieval at all, and its
    // rows are those of before until the caller refreshes it.
    bool showsRows = true;
    std::function<void(int percent)> progress;
    // Shows the rows stored so far: the view has just been refreshed.
    std::function<void()> rowsShown;
    // Called while the mail layer waits for the server and after each group of
    // rows; false stops the retrieval (the rows stored so far stay).
    std::function<bool()> keepGoing;
};

// Signs on, fetches the Inbox and stores one `system` row per message through
// the view (whatever selection it holds), then signs off. The fetched set is
// the messages of the Inbox that this database has not stored before for the
// account, unless the account reads the whole Inbox; each stored row's message
// is recorded in the same transaction as the row, so a row and its record are
// kept or lost together. Rows are committed
// in small groups before every refresh of the view, so a failure keeps every
// row stored before it. The view is refreshed now and then while the rows
// come in (not after every row: a refresh re-reads the whole selection), and
// once more after a failure; a complete run leaves the last refresh to the
// caller, which resets the view to the whole table.
RetrievalReport retrieveInbox(mail::MailSystem& mail, DataView& view, OnFailure mode,
                              const RetrievalObserver& observer);

// Where the copy into master after a retrieval starts: the first system row
// no copy has taken yet (this retrieval's, and those of one that never reached
// its copy); past the last row when every row was copied, and 0 (copy
// everything, as a copy by hand does) when that cannot be read.
qint64 uncopiedFrom(DataView& system);

// A URL fit to show: without user name and password.
QString displayServer(const QString& url);

// The report of a retrieval that did not start because another process was
// retrieving from the same database.
RetrievalReport busyReport();
// What the user is told then.
QString busyText();

// One message for the user about the failure that ended a retrieval.
QString failureText(const RetrievalReport& report);
// A short line for the schedule's run list.
QString runNote(const RetrievalReport& report);

// The message after a complete run that left messages out; empty when none was.
QString unreadableText(const RetrievalReport& report);

} // namespace pelnar::intake
