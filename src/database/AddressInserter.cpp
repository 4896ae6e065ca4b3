#include "database/AddressInserter.h"

#include "database/Database.h"
#include "database/PreparedStatement.h"
#include "database/identifiers.h"
#include "database/postgres/CopyWriter.h"
#include "database/postgres/PostgresConnection.h"

#include <utility>
#include <vector>

namespace pelnar {

using location::Engine;

namespace {
const QString kWhat = QStringLiteral("import");

void setCacheSize(Database& db, qint64 size) {
    if (auto pragma = PreparedStatement::prepare(db, QStringLiteral("PRAGMA cache_size=%1").arg(size), kWhat))
        (void)pragma->run();
}
} // namespace

// The rows on their way to the server (see finishOnServer), kept here until
// then: the import loops ask the database other questions between rows (the
// do-not-mail list), which a COPY in progress on the connection would refuse.
struct AddressInserter::Copy {
    std::vector<QString> emails, names;
};

namespace {
const QString kIncoming = QStringLiteral("pelnar_incoming");
} // namespace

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

Status AddressInserter::insertOnServer(QStringView email, QStringView name) {
    if (email.contains(QChar(0)) || name.contains(QChar(0)))
        return fail(kWhat, QStringLiteral("text holds the character U+0000"),
                    QStringLiteral("The database server cannot store a text holding the character U+0000."));
    if (!copy_)
        copy_ = std::make_unique<Copy>();
    copy_->emails.push_back(email.toString());
    if (options_ & Options::WithNames)
        copy_->names.push_back(name.toString());
    return {};
}

Result<AddressInserter::Counts> AddressInserter::finishOnServer() {
    if (!copy_ || copy_->emails.empty())
        return counts_; // no row came
    const std::unique_ptr<Copy> rows = std::move(copy_);
    for (const QString& sql :
         {QStringLiteral("CREATE TEMPORARY TABLE IF NOT EXISTS %1 (n bigint, email text, name text)"),
          QStringLiteral("TRUNCATE %1")})
        if (auto made = runStatement(*db_, sql.arg(kIncoming), {}, kWhat); !made)
            return tl::unexpected(made.error());
    {
        auto writer = postgres::CopyWriter::start(
            db_->postgres()->handle(), kIncoming,
            {QStringLiteral("n"), QStringLiteral("email"), QStringLiteral("name")},
            postgres::CopyWriter::Format::Text, kWhat);
        if (!writer)
            return tl::unexpected(writer.error());
        for (size_t i = 0; i < rows->emails.size(); ++i) {
            writer->add(qint64(i + 1));
            writer->add(rows->emails[i]);
            if (i < rows->names.size() && !rows->names[i].isEmpty())
                writer->add(rows->names[i]);
            else
                writer->addNull();
            if (Status s = writer->endRow(); !s)
                return tl::unexpected(s.error());
        }
        auto sent = writer->finish();
        if (!sent)
            return tl::unexpected(sent.error());
    }
    // The planner needs the table's size to join it well with a large list.
    if (auto analysed = runStatement(*db_, QStringLiteral("ANALYZE ") + kIncoming, {}, kWhat); !analysed)
        return tl::unexpected(analysed.error());
    const bool guarded = options_ & Options::Guarded;
    const QString listed = QStringLiteral(
        "EXISTS (SELECT 1 FROM donotmail d WHERE pelnar_nocase(d.email) = pelnar_nocase(i.email))");
    const QString columns =
        options_ & Options::WithNames ? QStringLiteral("email, name") : QStringLiteral("email");
    const QString values =
        options_ & Options::WithNames ? QStringLiteral("i.email, i.name") : QStringLiteral("i.email");
    // One statement, in the order the rows came: ON CONFLICT leaves out an
    // address the table holds (or an earlier row gave), also one another
    // program stores meanwhile.
    const QString sql =
        QStringLiteral("WITH added AS (INSERT INTO %1 (%2) SELECT %3 FROM %4 i%5 ORDER BY i.n "
                       "ON CONFLICT DO NOTHING RETURNING 1) SELECT (SELECT count(*) FROM added), %6, "
                       "(SELECT count(*) FROM %4)")
            .arg(quoteIdentifier(table_), columns, values, kIncoming,
                 guarded ? QStringLiteral(" WHERE NOT ") + listed : QString(),
                 guarded ? QStringLiteral("(SELECT count(*) FROM %1 i WHERE %2)").arg(kIncoming, listed)
                         : QStringLiteral("0"));
    auto q = PreparedStatement::prepare(*db_, sql, kWhat);
    if (!q)
        return tl::unexpected(q.error());
    Result<bool> row = q->step();
    if (!row)
        return tl::unexpected(row.error());
    if (!*row)
        return fail(kWhat, QStringLiteral("no counts"));
    counts_.added += q->integer(0);
    counts_.doNotMail += q->integer(1);
    counts_.alreadyThere += q->integer(2) - q->integer(0) - q->integer(1);
    q.value().reset();
    (void)runStatement(*db_, QStringLiteral("TRUNCATE ") + kIncoming, {}, kWhat);
    return counts_;
}

bool AddressInserter::rolledBack() const {
    // A server undoes its whole transaction at any failure.
    return db_->engine() == Engine::Postgres || !db_->inTransaction();
}

} // namespace pelnar
