#include "database/AddressInserter.h"

#include "database/Database.h"
#include "database/PreparedStatement.h"
#include "database/identifiers.h"

#include <utility>

namespace pelnar {

namespace {
const QString kWhat = QStringLiteral("import");

void setCacheSize(Database& db, qint64 size) {
    if (auto pragma = PreparedStatement::prepare(db, QStringLiteral("PRAGMA cache_size=%1").arg(size), kWhat))
        (void)pragma->run();
}
} // namespace

AddressInserter::AddressInserter(Database& db, Options options) : db_(&db), options_(options) {}
AddressInserter::AddressInserter(AddressInserter&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), options_(other.options_), insert_(std::move(other.insert_)),
      listed_(std::move(other.listed_)), oldCache_(std::exchange(other.oldCache_, std::nullopt)) {}

AddressInserter::~AddressInserter() {
    if (db_ && oldCache_)
        setCacheSize(*db_, *oldCache_);
}

Result<AddressInserter> AddressInserter::open(Database& db, const QString& table, Options options,
                                              int cacheKiB) {
    const bool names = options & Options::WithNames;
    const QString columns = names ? QStringLiteral("email, name") : QStringLiteral("email");
    const QString values = names ? QStringLiteral("?1, ?2") : QStringLiteral("?1");
    const QString sql = options & Options::Guarded
                            ? QStringLiteral("INSERT OR IGNORE INTO %1 (%2) SELECT %3 "
                                             "WHERE NOT EXISTS (SELECT 1 FROM donotmail WHERE email = ?1)")
                            : QStringLiteral("INSERT OR IGNORE INTO %1 (%2) VALUES (%3)");
    AddressInserter inserter(db, options);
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

Result<AddressInserter::Inserted> AddressInserter::insert(QStringView email, QStringView name) {
    insert_->reset();
    if (Status s = insert_->bindBorrowed(1, email); !s)
        return tl::unexpected(s.error());
    if (options_ & Options::WithNames) {
        Status s = name.isEmpty() ? insert_->bindNull(2) : insert_->bindBorrowed(2, name);
        if (!s)
            return tl::unexpected(s.error());
    }
    const Status done = insert_->run();
    insert_->reset();
    if (!done)
        return tl::unexpected(done.error());
    if (db_->changes() > 0)
        return Inserted::Added;
    if (listed_) {
        listed_->reset();
        const bool found = listed_->bindBorrowed(1, email) && listed_->step().value_or(false);
        listed_->reset();
        if (found)
            return Inserted::DoNotMail;
    }
    return Inserted::AlreadyThere;
}

bool AddressInserter::rolledBack() const {
    return !db_->inTransaction();
}

} // namespace pelnar
