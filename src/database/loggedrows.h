#pragma once

#include "database/donotmail.h"
#include "database/location.h"
#include "platform/Error.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace pelnar {

class Database;

// Deleting the rows a deletion log names, as operations an engine carries
// out; which text matches which key is the caller's rule.
namespace loggedrows {

// What a key may delete by: the flags a matcher is asked about.
constexpr std::uint8_t kByAddress = 1; // system.email and master.email
constexpr std::uint8_t kBySubject = 2; // system.subject (and, by contains-match, email)

// True when the text (UTF-8; nothing for NULL) matches a key with one of the wanted flags.
using Matcher = std::function<bool(std::optional<std::string_view> utf8, std::uint8_t wanted)>;

// One pass over the tables: deletes every system row whose email matches
// with kByAddress or whose subject matches with kBySubject and, when
// withAddresses, every master row whose email matches with kByAddress (put on
// the do-not-mail list with the date, reason, detail and block of `removal`
// first, when given). Adds the master rows deleted to removedFromMaster. Run
// it inside a transaction; the matcher is asked only while the call runs.
// On a database server the matcher is asked in the program over one read of
// each table and the rows it takes go in one statement; a row that another
// program changed or added meanwhile is left as it is.
[[nodiscard]] Status deleteMatching(Database& db, const Matcher& matches, bool withAddresses,
                                    const donotmail::Entry* removal, qint64& removedFromMaster);

// How many times deleteMatching reads master in a pass (for a progress bar):
// the file engine lists the rows it deletes in a read of their own.
int masterReadsPerPass(location::Engine engine, bool withRemoval);

// Deletes the rows of table whose email is the same address as key (equal
// once bare and case-folded, see platform/addresstext.h).
[[nodiscard]] Status deleteSameAddress(Database& db, const QString& table, const QString& key);

// Deletes the rows of table whose field holds text (the contains-match).
[[nodiscard]] Status deleteContaining(Database& db, const QString& table, const QString& field,
                                      const QString& text);

} // namespace loggedrows
} // namespace pelnar
