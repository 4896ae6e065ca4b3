#pragma once

#include "platform/Error.h"

#include <QString>
#include <QStringView>
#include <memory>
#include <optional>

namespace pelnar {

class Database;
class PreparedStatement;

// Inserts addresses (and optionally names) into a table, leaving out the
// addresses the table already holds; the loops of the imports run it inside a
// transaction of their own and call finish() before it ends. The file engine
// takes each row as it comes; a database server gets the rows through COPY
// into a temporary table and stores them all in finish(), in the order they
// came, with one statement.
class AddressInserter {
  public:
    enum class Options : unsigned {
        None = 0,
        WithNames = 1, // a name column beside email (an empty name is stored as NULL)
        Guarded = 2,   // addresses on the do-not-mail list are left out (and counted: Counts::doNotMail)
    };
    // What the rows came to.
    struct Counts {
        qint64 added = 0;
        qint64 alreadyThere = 0; // the table held the address (or an earlier row gave it)
        qint64 doNotMail = 0;
    };

    // cacheKiB > 0 gives the file engine's connection that page cache while
    // the inserter lives (a large one keeps the unique index in memory), and
    // the old size back afterwards.
    [[nodiscard]] static Result<AddressInserter> open(Database& db, const QString& table, Options options,
                                                      int cacheKiB = 0);
    AddressInserter(AddressInserter&&) noexcept;
    ~AddressInserter();

    // The texts are only read during the call. An error when the engine
    // refused the row; rolledBack() then tells whether it also undid the
    // whole transaction (a full disk, an I/O error, or any failure on a
    // server, which ends its transaction).
    [[nodiscard]] Status insert(QStringView email, QStringView name = {});
    // Stores what is still to be stored, inside the transaction; the counts
    // of every row inserted.
    [[nodiscard]] Result<Counts> finish();
    // The rows stored so far (on a server none before finish()).
    const Counts& counts() const { return counts_; }
    bool rolledBack() const;

  private:
    struct Copy;
    AddressInserter(Database& db, QString table, Options options);
    [[nodiscard]] Status insertInFile(QStringView email, QStringView name);
    [[nodiscard]] Status insertOnServer(QStringView email, QStringView name);
    [[nodiscard]] Result<Counts> finishOnServer();

    Database* db_;
    QString table_;
    Options options_;
    Counts counts_;
    std::unique_ptr<PreparedStatement> insert_, listed_;
    std::unique_ptr<Copy> copy_;     // the server's rows on their way
    std::optional<qint64> oldCache_; // the page cache to give back
};

constexpr AddressInserter::Options operator|(AddressInserter::Options a, AddressInserter::Options b) {
    return AddressInserter::Options(unsigned(a) | unsigned(b));
}
constexpr bool operator&(AddressInserter::Options a, AddressInserter::Options b) {
    return (unsigned(a) & unsigned(b)) != 0;
}

} // namespace pelnar
