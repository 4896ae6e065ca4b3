#pragma once

#include "platform/Error.h"

#include <QSet>
#include <QString>
#include <optional>

namespace pelnar {

class Database;

// What retrievals stored, per mail account: the key of every message whose
// row went into system (see mail::MailSystem::key), so the next retrieval
// reads only the messages not stored before.
namespace fetched {

// The keys of the account's messages stored before.
[[nodiscard]] Result<QSet<QString>> keysOf(Database& db, const QString& account);

// Records a message as stored; run it in the transaction that stores its row,
// so a row and its record are kept or lost together.
[[nodiscard]] Status record(Database& db, const QString& account, const QString& key);

// Forgets what every account stored: the next retrievals read the whole Inbox.
[[nodiscard]] Status forgetAll(Database& db);

// The copy into master after a retrieval takes the system rows not copied yet:
// those from the first row a retrieval stored after the last copy. A retrieval
// notes its first row in the transaction that stores it (an earlier note
// stays); every copy clears the note in its own transaction, so rows stored by
// a retrieval that never reached its copy (a kill, a failure) go in with the next.
[[nodiscard]] Status noteUncopied(Database& db, qint64 rowId);
// The first row not copied yet; nothing when every stored row was copied.
[[nodiscard]] Result<std::optional<qint64>> uncopiedFrom(Database& db);
[[nodiscard]] Status clearUncopied(Database& db);

} // namespace fetched
} // namespace pelnar
