#pragma once

#include "database/donotmail.h"
#include "intake/deletionlog.h"
#include "platform/Error.h"
#include "platform/Progress.h"

namespace pelnar {

class Database;

namespace intake {

// Applies deletion keys to the database: every system and master row whose
// email is the same address as an address key (equal once the brackets, quotes
// and punctuation around either are taken off, letter case ignored), and every
// system row whose subject holds any key, is deleted. "Holds" is the program's
// contains-match (letter case ignored for all of Unicode). All keys are matched in one pass
// over each table and the rows go in one transaction, so the cost grows with
// the rows plus the keys, not with their product.
// Every master row it deletes goes on the do-not-mail list with the date,
// reason, detail and block of `removal` (when given), in the same transaction.
// `removedFromMaster`, when given, gets the number of master rows deleted.
// `progress` counts the rows read, over the rows all passes will read.
[[nodiscard]] Status replayKeys(Database& db, const intake::DeletionKeys& keys,
                                const donotmail::Entry* removal = nullptr,
                                qint64* removedFromMaster = nullptr, const Progress& progress = {});

// The same result, one statement per key and field in the order
// system.email, master.email, system.subject. The reference that replayKeys()
// is checked against; its cost is keys times rows.
[[nodiscard]] Status replayKeysOneByOne(Database& db, const intake::DeletionKeys& keys);

} // namespace intake
} // namespace pelnar
