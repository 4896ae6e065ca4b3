#include "database/bouncecounts.h"

#include "database/Database.h"
#include "database/PreparedStatement.h"
#include "platform/datetimetext.h"

namespace pelnar::bouncecounts {

namespace {

const QString kWhat = QStringLiteral("bounce counts");

QString iso(const QDateTime& t) {
    return t.toUTC().toString(Qt::ISODate);
}
QDateTime fromIso(const QString& s) {
    return QDateTime::fromString(s, Qt::ISODate);
}

// The statement compiled and bound, ready to step.
[[nodiscard]] Result<PreparedStatement> query(Database& db, const QString& sql, const QVariantList& params) {
    if (Status s = ensureTable(db); !s)
        return tl::unexpected(s.error());
    return PreparedStatement::prepare(db, sql, params, kWhat);
}

// The first column of the first row as a number; 0 for no row.
[[nodiscard]] Result<qint64> number(Database& db, const QString& sql, const QVariantList& params) {
    auto q = query(db, sql, params);
    if (!q)
        return tl::unexpected(q.error());
    Result<bool> row = q->step();
    if (!row)
        return tl::unexpected(row.error());
    return *row ? q->integer(0) : 0;
}

} // namespace

// The table is made on first use, in databases old and new alike.
Status ensureTable(Database& db) {
    return runStatement(db,
                        QStringLiteral("CREATE TABLE IF NOT EXISTS bounce_counts (email TEXT COLLATE NOCASE, "
                                       "source TEXT, bounced TEXT, class TEXT, status TEXT, reason TEXT, "
                                       "counted INTEGER, UNIQUE(email, source))"),
                        {}, kWhat)
        .map([](qint64) {});
}

Result<bool> record(Database& db, const Bounce& b) {
    const bool counts = b.cls == mail::bounce::Class::Soft;
    if (Status s = ensureTable(db); !s)
        return tl::unexpected(s.error());
    auto q = runStatement(
        db,
        QStringLiteral("INSERT OR IGNORE INTO bounce_counts (email, source, bounced, class, status, reason, "
                       "counted) VALUES (?, ?, ?, ?, ?, ?, ?)"),
        {b.email, b.source, iso(b.when), mail::bounce::className(b.cls), b.status, b.reason, counts ? 1 : 0},
        kWhat);
    if (!q)
        return tl::unexpected(q.error());
    return *q > 0;
}

Result<qint64> softSince(Database& db, const QString& email, const QDateTime& since) {
    return number(db,
                  QStringLiteral("SELECT count(*) FROM bounce_counts WHERE email = ? AND class = 'soft' AND "
                                 "counted = 1 AND bounced >= ?"),
                  {email, iso(since)});
}

Status stopCounting(Database& db, const QString& email) {
    if (Status s = ensureTable(db); !s)
        return s;
    return runStatement(db, QStringLiteral("UPDATE bounce_counts SET counted = 0 WHERE email = ?"), {email},
                        kWhat)
        .map([](qint64) {});
}

Result<qint64> resetByLaterMail(Database& db) {
    // The stored dates are the program's date-time text: compared here, not in SQL.
    auto q = query(
        db,
        QStringLiteral("SELECT c.email, max(c.bounced), s.date FROM bounce_counts c JOIN system s "
                       "ON s.email = c.email COLLATE NOCASE WHERE c.counted = 1 GROUP BY c.email, s.date"),
        {});
    if (!q)
        return tl::unexpected(q.error());
    QStringList wrote;
    Status read = q->forEachRow([&](const PreparedStatement& row) {
        const QString email = row.text(0);
        const std::optional<QDateTime> mailed = datetimetext::parse(row.text(2));
        if (mailed && *mailed > fromIso(row.text(1)) && !wrote.contains(email, Qt::CaseInsensitive))
            wrote << email;
    });
    if (!read)
        return tl::unexpected(read.error());
    for (const QString& email : wrote)
        if (Status s = stopCounting(db, email); !s)
            return tl::unexpected(s.error());
    return qint64(wrote.size());
}

Result<std::vector<Summary>> summary(Database& db) {
    auto q =
        query(db,
              QStringLiteral("SELECT email, sum(class = 'soft' AND counted = 1), sum(class = 'refused'), "
                             "min(bounced), max(bounced) FROM bounce_counts GROUP BY email COLLATE NOCASE "
                             "HAVING sum(class = 'soft' AND counted = 1) > 0 OR sum(class = 'refused') > 0 "
                             "ORDER BY 2 DESC, 5 DESC"),
              {});
    if (!q)
        return tl::unexpected(q.error());
    std::vector<Summary> out;
    Status read = q->forEachRow([&](const PreparedStatement& row) {
        out.push_back({row.text(0),
                       row.integer(1),
                       row.integer(2),
                       fromIso(row.text(3)),
                       fromIso(row.text(4)),
                       {},
                       {}});
    });
    if (!read)
        return tl::unexpected(read.error());
    auto last =
        query(db,
              QStringLiteral("SELECT status, reason FROM bounce_counts WHERE email = ? AND class <> 'hard' "
                             "ORDER BY bounced DESC LIMIT 1"),
              {});
    if (!last)
        return out;
    for (Summary& s : out) {
        last->reset();
        if (last->bind(1, s.email) && last->step().value_or(false)) {
            s.lastStatus = last->text(0);
            s.lastReason = last->text(1);
        }
    }
    return out;
}

} // namespace pelnar::bouncecounts
