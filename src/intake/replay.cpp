#include "intake/replay.h"

#include "database/Database.h"
#include "database/celltext.h"
#include "database/loggedrows.h"
#include "database/onewriter.h"
#include "database/textrows.h"
#include "intake/KeyMatcher.h"
#include "platform/addresstext.h"
#include "platform/ascii.h"

#include <QSet>

namespace pelnar::replay {

namespace {

constexpr std::uint8_t kAddress = loggedrows::kByAddress; // the key deletes by email
constexpr std::uint8_t kAny = loggedrows::kBySubject;     // the key deletes by subject

QByteArray foldUtf8(std::string_view utf8) {
    return celltext::fromUtf8(utf8).toCaseFolded().toUtf8();
}

// Keys are matched in passes of at most this many bytes of keys: one pass's
// automata take about ten bytes per key byte, so a log of any length is
// replayed in some tens of megabytes; each further pass reads the tables again.
constexpr qsizetype kBytesPerPass = qsizetype(4) << 20;

// The contains-match compares ASCII keys with the stored text as it is (ASCII
// letters without regard to case) and every other key, case-folded, with the
// case-folded text. Two automata keep those two comparisons apart.
// An address key matches an address only when both are the same address:
// equal once bare and case-folded, so that a key never takes the addresses
// that merely contain it (another domain, a longer local part).
struct Matchers {
    KeyMatcher plain;        // ASCII keys, against the stored text
    KeyMatcher folded;       // the other keys case-folded, against the case-folded text
    QSet<QString> addresses; // this pass's address keys, bare and case-folded
    // The rows read so far: every statement asks about each row's email first,
    // so the calls that ask about an address count the rows.
    const Progress* progress = nullptr;
    mutable qint64 rowsRead = 0;
    qint64 rowsInAll = 0;

    // The keys from `from` on, up to the pass's bytes (one key at least);
    // `from` moves past them.
    Matchers(const deletionlog::Keys& keys, const QSet<QString>& addressKeys, qsizetype& from) {
        qsizetype bytes = 0;
        for (; from < keys.all.size() && bytes < kBytesPerPass; ++from) {
            const QString& key = keys.all[from];
            if (addressKeys.contains(key))
                addresses.insert(addresstext::key(key));
            const QByteArray utf8 = isAscii(key) ? key.toUtf8() : key.toCaseFolded().toUtf8();
            bytes += utf8.size();
            (isAscii(key) ? plain : folded).add(utf8, kAny);
        }
        plain.build();
        folded.build();
    }

    bool matches(std::string_view text, std::uint8_t wanted) const {
        if ((wanted & kAddress) && !addresses.isEmpty() &&
            addresses.contains(addresstext::key(celltext::fromUtf8(text))))
            return true;
        if (!(wanted & kAny))
            return false;
        if (plain.matches(text, wanted))
            return true;
        if ((folded.flags() & wanted) == 0)
            return false;
        // An ASCII text folds to its lower case, which the automaton compares anyway.
        if (isAscii(text))
            return folded.matches(text, wanted);
        const QByteArray f = foldUtf8(text);
        return folded.matches(std::string_view(f.constData(), size_t(f.size())), wanted);
    }
};

} // namespace

Status apply(Database& db, const deletionlog::Keys& keys, const donotmail::Entry* removal,
             qint64* removedFromMaster, const Progress& progress) {
    if (removedFromMaster)
        *removedFromMaster = 0;
    if (keys.all.isEmpty()) {
        report(progress, 1, 1);
        return {};
    }
    const QSet<QString> addresses(keys.addresses.begin(), keys.addresses.end());
    // Each pass reads system once and, when it holds address keys, master (see
    // loggedrows::masterReadsPerPass).
    const qint64 rowsPerPass =
        progress ? countRows(db, schema::System).value_or(0) +
                       (addresses.isEmpty() ? 0
                                            : countRows(db, schema::Master).value_or(0) *
                                                  loggedrows::masterReadsPerPass(db.engine(), removal))
                 : 0;
    qint64 passes = 1;
    qint64 removed = 0;
    Status applied = asOneWriter(db, [&]() -> Status {
        for (qsizetype from = 0, pass = 0; from < keys.all.size(); ++pass) {
            const qsizetype first = from;
            Matchers matchers(keys, addresses, from);
            // A log of many passes moves the bar once over all of them; the
            // first pass's share of the keys tells how many there will be.
            if (pass == 0)
                passes = (keys.all.size() + (from - first) - 1) / (from - first);
            if (progress) {
                matchers.progress = &progress;
                matchers.rowsRead = std::min<qint64>(pass, passes - 1) * rowsPerPass;
                matchers.rowsInAll = passes * rowsPerPass;
            }
            const loggedrows::Matcher matches = [&matchers](std::optional<std::string_view> text,
                                                            std::uint8_t wanted) {
                if (matchers.progress && wanted == kAddress)
                    report(*matchers.progress, ++matchers.rowsRead, matchers.rowsInAll);
                return text && matchers.matches(*text, wanted);
            };
            if (Status r =
                    loggedrows::deleteMatching(db, matches, !matchers.addresses.isEmpty(), removal, removed);
                !r)
                return r;
        }
        return {};
    });
    if (removedFromMaster)
        *removedFromMaster = removed;
    if (applied)
        report(progress, 1, 1);
    return applied;
}

Status applyOneByOne(Database& db, const deletionlog::Keys& keys) {
    const QSet<QString> addresses(keys.addresses.begin(), keys.addresses.end());
    for (const QString& key : keys.all) {
        if (addresses.contains(key))
            for (const QString& table : {schema::System, schema::Master})
                if (Status s = loggedrows::deleteSameAddress(db, table, key); !s)
                    return s;
        if (Status s = loggedrows::deleteContaining(db, schema::System, QStringLiteral("subject"), key); !s)
            return s;
    }
    return {};
}

} // namespace pelnar::replay
