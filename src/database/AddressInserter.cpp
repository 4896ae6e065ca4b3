#include "database/AddressInserter.h"

#include "database/Database.h"
#include "database/PreparedStatement.h"
#include "database/identifiers.h"

#include <utility>

namespace pelnar {

using location::Engine;

namespace {
const QString kWhat = QStringLiteral("import");

void setCacheSize(Database& db, qint64 size) {
    if (auto pragma = PreparedStatement::prepare(db, QStringLiteral("PRAGMA cache_size=%1").arg(size), kWhat))
        (void)pragma->run();
}
} // namespace

// The rows on their way to the server (see finishOnServer).
struct AddressInserter::Copy {};

AddressInserter::AddressInserter(Database& db, QString table, Options options)
    : db_(&db), table_(std::move(table)), options_(options) {}
AddressInserter::AddressInserter(AddressInserter&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), table_(std::move(other.table_)), options_(other.options_),
      counts_(other.counts_), insert_(std::move(other.insert_)), listed_(std::move(other.listed_)),
      copy_(std::move(other.copy_)), oldCache_(std::exchange(other.oldCache_, std::nullopt)) {}

AddressInserter::~AddressInserter() {
    if (db_ && oldCache_)
        setCacheSize(*db_, *oldCache_);
}

Result<AddressInserter> AddressInserter::open(Database& db, const QString& table, Options options,
                                              int cacheKiB) {
    AddressInserter inserter(db, table, options);
    if (db.engine() == Engine::Postgres)
        return inserter;
    const bool names = options & Options::WithNames;
    const QString columns = names ? QStringLiteral("email, name") : QStringLiteral("email");
    const QString values = names ? QStringLiteral("?1, ?2") : QStringLiteral("?1");
    const QString sql = options & Options::Guarded
                            ? QStringLiteral("INSERT OR IGNORE INTO %1 (%2) SELECT %3 "
                                             "WHERE NOT EXISTS (SELECT 1 FROM donotmail WHERE email = ?1)")
                            : QStringLiteral("INSERT OR IGNORE INTO %1 (%2) VALUES (%3)");
    auto insert = PreparedStatement::prepare(db, sql.arg(quoteIdentifier(table), columns, values), kWhat);
    if (!insert)
        return tl::unexpected(insert.error());
    inserter.insert_ = std::make_unique<PreparedStatement>(std::move(*insert));
    if (options & Options::Guarded) {
        auto listed =
            PreparedStatement::prepare(db, QStringLiteral("SELECT 1 FROM donotmail WHERE email = ?"), kWhat);
        if (!listed)
            return tl::unexpected(listed.error());
        inserter.listed_ = std::make_unique<PreparedStatement>(std::move(*listed));
    }
    if (cacheKiB > 0) {
        if (auto pragma = PreparedStatement::prepare(db, QStringLiteral("PRAGMA cache_size"), kWhat);
            pragma && pragma->step().value_or(false))
            inserter.oldCache_ = pragma->integer(0);
        setCacheSize(db, -qint64(cacheKiB));
    }
    return inserter;
}

Status AddressInserter::insert(QStringView email, QStringView name) {
    return db_->engine() == Engine::Postgres ? insertOnServer(email, name) : insertInFile(email, name);
}

Result<AddressInserter::Counts> AddressInserter::finish() {
    if (db_->engine() == Engine::Postgres)
        return finishOnServer();
    return counts_;
}

Status AddressInserter::insertInFile(QStringView email, QStringView name) {
    insert_->reset();
    if (Status s = insert_->bindBorrowed(1, email); !s)
        return s;
    if (options_ & Options::WithNames) {
        Status s = name.isEmpty() ? insert_->bindNull(2) : insert_->bindBorrowed(2, name);
        if (!s)
            return s;
    }
    const Status done = insert_->run();
    insert_->reset();
    if (!done)
        return done;
    if (db_->changes() > 0) {
        ++counts_.added;
        return {};
    }
    if (listed_) {
        listed_->reset();
        const bool found = listed_->bindBorrowed(1, email) && listed_->step().value_or(false);
        listed_->reset();
        if (found) {
            ++counts_.doNotMail;
            return {};
        }
    }
    ++counts_.alreadyThere;
    return {};
}

Status AddressInserter::insertOnServer(QStringView, QStringView) {
    return fail(kWhat, QStringLiteral("not yet"));
}

Result<AddressInserter::Counts> AddressInserter::finishOnServer() {
    return fail(kWhat, QStringLiteral("not yet"));
}

bool AddressInserter::rolledBack() const {
    // A server undoes its whole transaction at any failure.
    return db_->engine() == Engine::Postgres || !db_->inTransaction();
}

} // namespace pelnar
