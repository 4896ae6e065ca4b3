#pragma once

#include "platform/Error.h"

#include <QString>
#include <QStringView>
#include <memory>
#include <optional>

namespace pelnar {

class Database;
class PreparedStatement;

// Inserts addresses (and optionally names) into a table one row at a time,
// leaving out the addresses the table already holds; the loops of the
// imports run it inside a transaction of their own.
class AddressInserter {
  public:
    enum class Options : unsigned {
        None = 0,
        WithNames = 1, // a name column beside email (an empty name is stored as NULL)
        Guarded = 2,   // addresses on the do-not-mail list are left out (and told: Inserted::DoNotMail)
    };
    enum class Inserted { Added, AlreadyThere, DoNotMail };

    // cacheKiB > 0 gives the connection that page cache while the inserter
    // lives (a large one keeps the unique index in memory), and the old size
    // back afterwards.
    [[nodiscard]] static Result<AddressInserter> open(Database& db, const QString& table, Options options,
                                                      int cacheKiB = 0);
    AddressInserter(AddressInserter&&) noexcept;
    ~AddressInserter();

    // The texts are only read during the call. An error when the engine
    // refused the row; rolledBack() then tells whether it also undid the
    // whole transaction (a full disk, an I/O error).
    [[nodiscard]] Result<Inserted> insert(QStringView email, QStringView name = {});
    bool rolledBack() const;

  private:
    AddressInserter(Database& db, Options options);
    Database* db_;
    Options options_;
    std::unique_ptr<PreparedStatement> insert_, listed_;
    std::optional<qint64> oldCache_; // the page cache to give back
};

constexpr AddressInserter::Options operator|(AddressInserter::Options a, AddressInserter::Options b) {
    return AddressInserter::Options(unsigned(a) | unsigned(b));
}
constexpr bool operator&(AddressInserter::Options a, AddressInserter::Options b) {
    return (unsigned(a) & unsigned(b)) != 0;
}

} // namespace pelnar
