#include "database/listmove.h"

#include "database/Database.h"
#include "database/PreparedStatement.h"
#include "database/bouncecounts.h"
#include "database/identifiers.h"
#include "database/postgres/CopyWriter.h"
#include "database/postgres/PostgresConnection.h"
#include "platform/counted.h"

#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace pelnar::listmove {

namespace {

const QString kWhat = QStringLiteral("move list");

struct Column {
    QString name;
    bool integer = false;
};

// A table of the list and how its rows are copied.
struct Table {
    QString name;
    std::vector<Column> columns;
    bool keepsRowId; // the row id goes along (grids and notes refer to it)
    QString order;   // the order the rows are read and written in
    qint64 Counts::*count;
    bool madeOnFirstUse = false; // may be missing in an older list
};

const std::vector<Table>& tables() {
    static const std::vector<Table> all = {
        {schema::System,
         {{QStringLiteral("email")},
          {QStringLiteral("name")},
          {QStringLiteral("subject")},
          {QStringLiteral("date")},
          {QStringLiteral("text")},
          {QStringLiteral("bounce")}},
         true,
         QStringLiteral("rowid"),
         &Counts::messages},
        {schema::Master,
         {{QStringLiteral("email")}, {QStringLiteral("name")}},
         true,
         QStringLiteral("rowid"),
         &Counts::addresses},
        {schema::Groups,
         {{QStringLiteral("groups")}, {QStringLiteral("groups2")}},
         true,
         QStringLiteral("rowid"),
         &Counts::groups},
        {schema::Import, {{QStringLiteral("email")}}, true, QStringLiteral("rowid"), &Counts::toClean},
        {schema::DoNotMail,
         {{QStringLiteral("email")},
          {QStringLiteral("date")},
          {QStringLiteral("reason")},
          {QStringLiteral("detail")},
          {QStringLiteral("block")}},
         true,
         QStringLiteral("rowid"),
         &Counts::doNotMail},
        {schema::Fetched,
         {{QStringLiteral("account")}, {QStringLiteral("key")}},
         false,
         QStringLiteral("account, key"),
         &Counts::fetched},
        {schema::Uncopied,
         {{QStringLiteral("id"), true}, {QStringLiteral("fromrow"), true}},
         false,
         QStringLiteral("id"),
         &Counts::uncopied},
        {QStringLiteral("listsize"),
         {{QStringLiteral("day")}, {QStringLiteral("addresses"), true}},
         true,
         QStringLiteral("rowid"),
         &Counts::days},
        {QStringLiteral("bounce_counts"),
         {{QStringLiteral("email")},
          {QStringLiteral("source")},
          {QStringLiteral("bounced")},
          {QStringLiteral("class")},
          {QStringLiteral("status")},
          {QStringLiteral("reason")},
          {QStringLiteral("counted"), true}},
         true,
         QStringLiteral("rowid"),
         &Counts::bounces,
         true},
    };
    return all;
}

// The columns as they are written: the row id first where it goes along.
QStringList written(const Table& t) {
    QStringList names;
    if (t.keepsRowId)
        names << QStringLiteral("rowid");
    for (const Column& c : t.columns)
        names << c.name;
    return names;
}

QString joinedIdentifiers(const QStringList& names) {
    QStringList quoted;
    for (const QString& n : names)
        quoted << (n == u"rowid" ? n : quoteIdentifier(n));
    return quoted.join(QStringLiteral(", "));
}

bool postgres(const Database& db) {
    return db.engine() == location::Engine::Postgres;
}

[[nodiscard]] Result<bool> tableExists(Database& db, const QString& table) {
    const QString sql =
        postgres(db) ? QStringLiteral("SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = "
                                      "current_schema() AND tablename = ?")
                     : QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?");
    Result<qint64> found = selectNumber(db, sql, {table}, kWhat);
    if (!found)
        return tl::unexpected(found.error());
    return *found > 0;
}

[[nodiscard]] Result<qint64> rowsOf(Database& db, const Table& t) {
    if (t.madeOnFirstUse) {
        Result<bool> exists = tableExists(db, t.name);
        if (!exists)
            return tl::unexpected(exists.error());
        if (!*exists)
            return 0;
    }
    return selectNumber(db, QStringLiteral("SELECT count(*) FROM %1").arg(quoteIdentifier(t.name)), {},
                        kWhat);
}

// Where the rows of one table go: row by row through a prepared INSERT on
// SQLite, through COPY on PostgreSQL.
class Sink {
  public:
    virtual ~Sink() = default;
    // The source row (the written columns in order).
    [[nodiscard]] virtual Status add(const PreparedStatement& row, const Table& t) = 0;
    [[nodiscard]] virtual Status finish() = 0;
};

class InsertSink final : public Sink {
  public:
    explicit InsertSink(PreparedStatement insert) : insert_(std::move(insert)) {}
    Status add(const PreparedStatement& row, const Table& t) override {
        int i = 0;
        auto bind = [&](bool integer) -> Status {
            const int param = i + 1;
            const int column = i++;
            if (row.isNull(column))
                return insert_.bindNull(param);
            if (integer)
                return insert_.bind(param, row.integer(column));
            return insert_.bind(param, row.text(column));
        };
        if (t.keepsRowId)
            if (Status s = bind(true); !s)
                return s;
        for (const Column& c : t.columns)
            if (Status s = bind(c.integer); !s)
                return s;
        Status done = insert_.run();
        insert_.reset();
        return done;
    }
    Status finish() override { return {}; }

  private:
    PreparedStatement insert_;
};

class CopySink final : public Sink {
  public:
    explicit CopySink(postgres::CopyWriter writer) : writer_(std::move(writer)) {}
    Status add(const PreparedStatement& row, const Table& t) override {
        int column = 0;
        auto value = [&](bool integer) {
            if (row.isNull(column))
                writer_.addNull();
            else if (integer)
                writer_.add(row.integer(column));
            else
                writer_.add(row.text(column));
            ++column;
        };
        if (t.keepsRowId)
            value(true);
        for (const Column& c : t.columns)
            value(c.integer);
        return writer_.endRow();
    }
    Status finish() override {
        return writer_.finish().map([](qint64) {});
    }

  private:
    postgres::CopyWriter writer_;
};

// The PostgreSQL connection under a database of that engine, for COPY.
pg_conn* copyConnection(Database& db) {
    return db.postgres() ? db.postgres()->handle() : nullptr;
}

[[nodiscard]] Result<std::unique_ptr<Sink>> sinkFor(Database& target, const Table& t) {
    const QStringList columns = written(t);
    if (postgres(target)) {
        auto writer = postgres::CopyWriter::start(copyConnection(target), t.name, columns,
                                                  postgres::CopyWriter::Format::Text, kWhat);
        if (!writer)
            return tl::unexpected(writer.error());
        return std::make_unique<CopySink>(std::move(*writer));
    }
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    auto insert = PreparedStatement::prepare(
        target,
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
            .arg(quoteIdentifier(t.name), joinedIdentifiers(columns), marks.join(QStringLiteral(", "))),
        kWhat);
    if (!insert)
        return tl::unexpected(insert.error());
    return std::make_unique<InsertSink>(std::move(*insert));
}

// Copies one table's rows; done counts every row copied so far, of total.
[[nodiscard]] Result<qint64> copyTable(Database& source, Database& target, const Table& t, qint64& done,
                                       qint64 total, const Progress& progress) {
    auto read =
        PreparedStatement::prepare(source,
                                   QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                                       .arg(joinedIdentifiers(written(t)), quoteIdentifier(t.name), t.order),
                                   kWhat);
    if (!read)
        return tl::unexpected(read.error());
    Result<std::unique_ptr<Sink>> sink = sinkFor(target, t);
    if (!sink)
        return tl::unexpected(sink.error());
    qint64 rows = 0;
    for (;;) {
        Result<bool> row = read->step();
        if (!row)
            return tl::unexpected(row.error());
        if (!*row)
            break;
        if (Status added = (*sink)->add(*read, t); !added)
            return tl::unexpected(added.error());
        ++rows;
        report(progress, ++done, total);
    }
    if (Status finished = (*sink)->finish(); !finished)
        return tl::unexpected(finished.error());
    return rows;
}

// On PostgreSQL the row ids come from an identity sequence, which the rows
// written with their own ids did not move: the next row gets the id after the
// largest.
[[nodiscard]] Status moveIdentities(Database& target) {
    if (!postgres(target))
        return {};
    for (const Table& t : tables()) {
        if (!t.keepsRowId)
            continue;
        const Result<qint64> moved = runStatement(
            target,
            QStringLiteral("SELECT setval(pg_get_serial_sequence(?, 'rowid'), max(rowid)) FROM %1")
                .arg(quoteIdentifier(t.name)),
            {t.name}, kWhat);
        if (!moved)
            return tl::unexpected(moved.error());
    }
    return {};
}

// An SQLite target keeps its indexes in memory while the rows go in (a large
// list's indexes take many pages), and gets its own page cache back afterwards.
class WideCache {
  public:
    explicit WideCache(Database& db) : db_(db) {
        if (postgres(db))
            return;
        if (auto q = PreparedStatement::prepare(db, QStringLiteral("PRAGMA cache_size"), kWhat);
            q && q->step().value_or(false))
            old_ = q->integer(0);
        set(-kCacheKiB);
    }
    ~WideCache() {
        if (old_)
            set(*old_);
    }

  private:
    static constexpr qint64 kCacheKiB = 64 * 1024;
    void set(qint64 size) {
        (void)runStatement(db_, QStringLiteral("PRAGMA cache_size=%1").arg(size), {}, kWhat);
    }
    Database& db_;
    std::optional<qint64> old_;
};

// The source's rows as they are at one moment, however long the copy takes.
[[nodiscard]] Status beginReading(Database& source) {
    if (Status begun = source.beginTransaction(); !begun)
        return begun;
    if (!postgres(source))
        return {};
    return runStatement(source, QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY"),
                        {}, kWhat)
        .map([](qint64) {});
}

QString refusal(const Counts& there) {
    return QStringLiteral("The database already holds a list (%1), so nothing was copied. Choose an empty "
                          "database.")
        .arg(describe(there));
}

} // namespace

qint64 Counts::total() const {
    return addresses + messages + doNotMail + fetched + groups + toClean + days + bounces + uncopied;
}

Result<Counts> count(Database& db) {
    Counts counts;
    for (const Table& t : tables()) {
        Result<qint64> rows = rowsOf(db, t);
        if (!rows)
            return tl::unexpected(rows.error());
        counts.*t.count = *rows;
    }
    return counts;
}

QString describe(const Counts& c) {
    QStringList parts = {platform::counted(c.addresses, u"address", u"addresses"),
                         platform::counted(c.messages, u"message", u"messages"),
                         platform::counted(c.doNotMail, u"do-not-mail entry", u"do-not-mail entries"),
                         platform::counted(c.fetched, u"fetched-message record", u"fetched-message records")};
    if (c.groups)
        parts << platform::counted(c.groups, u"group row", u"group rows");
    if (c.toClean)
        parts << platform::counted(c.toClean, u"row to clean", u"rows to clean");
    if (c.days)
        parts << platform::counted(c.days, u"day of list sizes", u"days of list sizes");
    if (c.bounces)
        parts << platform::counted(c.bounces, u"bounce record", u"bounce records");
    const QString last = parts.takeLast();
    return parts.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

Result<Counts> copy(Database& source, Database& target, const Progress& progress) {
    if (Status reading = beginReading(source); !reading)
        return tl::unexpected(reading.error());
    // Nothing was written to the source: its transaction only ends the reading.
    struct EndReading {
        Database& db;
        ~EndReading() { (void)db.commitTransaction(kWhat); }
    } endReading{source};

    const Result<Counts> rows = count(source);
    if (!rows)
        return tl::unexpected(rows.error());
    Counts copied;
    qint64 done = 0;
    const WideCache cache(target);
    // Under the write lock, so that no other program fills the target between
    // the look and the copy; in one unit, so that a failure leaves it empty.
    const Status filled = target.writeTransaction(
        [&]() -> Status {
            return target.unit([&]() -> Status {
                const Result<Counts> there = count(target);
                if (!there)
                    return tl::unexpected(there.error());
                if (there->total() > 0)
                    return fail(kWhat, QStringLiteral("the target holds rows"), refusal(*there));
                for (const Table& t : tables()) {
                    if (rows.value().*t.count == 0)
                        continue;
                    if (t.name == u"bounce_counts")
                        if (Status made = bouncecounts::ensureTable(target); !made)
                            return made;
                    Result<qint64> n = copyTable(source, target, t, done, rows->total(), progress);
                    if (!n)
                        return tl::unexpected(n.error());
                    copied.*t.count = *n;
                }
                return moveIdentities(target);
            });
        },
        {});
    if (!filled)
        return tl::unexpected(filled.error());
    return copied;
}

} // namespace pelnar::listmove
