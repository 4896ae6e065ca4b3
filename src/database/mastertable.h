#pragma once

#include "database/Database.h"
#include "platform/Error.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace pelnar {

// What changing one address of master came to.
enum class AddressChange {
    Changed,         // the row now holds the new address
    UnknownOld,      // master holds no row with the old address: nothing changed
    NewAlreadyThere, // another row already holds the new address: nothing changed
};

// Changes the one master row whose email equals oldEmail (letter case ignored,
// as the unique index compares) to newEmail, stored as given. Refuses, without
// changing anything, when no row holds oldEmail or another row holds newEmail.
[[nodiscard]] Result<AddressChange> changeMasterAddress(Database& db, const QString& oldEmail,
                                                        const QString& newEmail);

// What copying system's senders into master came to.
struct MasterCopy {
    qint64 added = 0;          // new master rows
    qint64 skippedRemoved = 0; // addresses left out because they are on the do-not-mail list
};

// Copies the senders of the system rows from fromRowId on (all rows for 0)
// into master, skipping addresses master holds and those on the do-not-mail
// list (see Statement::copySystemToMaster), in one transaction that also
// clears the note of rows not copied yet (fetched::noteUncopied).
[[nodiscard]] Result<MasterCopy> copySystemToMaster(Database& db, qint64 fromRowId = 0);

// The copy itself, inside the caller's transaction (if any): the rows it added.
[[nodiscard]] Result<qint64> copySenders(Database& db, qint64 fromRowId);

// The distinct non-empty addresses of master, read in one pass straight into
// the entries of the address list. progress gets the position over the table's
// row count (0..100) whenever it changes.
[[nodiscard]] Result<QStringList> distinctMasterAddresses(Database& db,
                                                          const std::function<void(int)>& progress = {});

} // namespace pelnar
