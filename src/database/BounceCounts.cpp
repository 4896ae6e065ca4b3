#include "database/BounceCounts.h"

#include "database/Database.h"
#include "platform/datetimetext.h"

#include <QSqlError>
#include <QSqlQuery>

namespace pelnar::bouncecounts {

namespace {

const QString kWhat = QStringLiteral("bounce counts");

Error failed(const QSqlQuery& q) { return Database::errorOf(kWhat, q.lastError()); }

// The table is made on first use, in databases old and new alike.
Status ensureTable(Database& db) {
    QSqlQuery q(db.connection());
    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS bounce_counts (email TEXT COLLATE NOCASE, source TEXT, "
                               "bounced TEXT, class TEXT, status TEXT, reason TEXT, counted INTEGER, "
                               "UNIQUE(email, source))")))
        return tl::unexpected(failed(q));
    return {};
}

QString iso(const QDateTime& t) { return t.toUTC().toString(Qt::ISODate); }
QDateTime fromIso(const QString& s) { return QDateTime::fromString(s, Qt::ISODate); }

Result<QSqlQuery> run(Database& db, const QString& sql, const QVariantList& params) {
    if (Status s = ensureTable(db); !s)
        return tl::unexpected(s.error());
    QSqlQuery q(db.connection());
    if (!q.prepare(sql))
        return tl::unexpected(failed(q));
    for (const QVariant& v : params)
        q.addBindValue(v);
    if (!q.exec())
        return tl::unexpected(failed(q));
    return q;
}

} // namespace

Result<bool> record(Database& db, const Bounce& b) {
    const bool counts = b.cls == mail::bounce::Class::Soft;
    auto q = run(db,
                 QStringLiteral("INSERT OR IGNORE INTO bounce_counts (email, source, bounced, class, status, reason, "
                                "counted) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                 {b.email, b.source, iso(b.when), mail::bounce::className(b.cls), b.status, b.reason, counts ? 1 : 0});
    if (!q)
        return tl::unexpected(q.error());
    return q->numRowsAffected() > 0;
}

Result<qint64> softSince(Database& db, const QString& email, const QDateTime& since) {
    auto q = run(db,
                 QStringLiteral("SELECT count(*) FROM bounce_counts WHERE email = ? AND class = 'soft' AND counted = 1 "
                                "AND bounced >= ?"),
                 {email, iso(since)});
    if (!q)
        return tl::unexpected(q.error());
    return q->next() ? q->value(0).toLongLong() : 0;
}

Status stopCounting(Database& db, const QString& email) {
    auto q = run(db, QStringLiteral("UPDATE bounce_counts SET counted = 0 WHERE email = ?"), {email});
    if (!q)
        return tl::unexpected(q.error());
    return {};
}

Result<qint64> resetByLaterMail(Database& db) {
    // The stored dates are the program's date-time text: compared here, not in SQL.
    auto q = run(db,
                 QStringLiteral("SELECT c.email, max(c.bounced), s.date FROM bounce_counts c JOIN system s "
                                "ON s.email = c.email COLLATE NOCASE WHERE c.counted = 1 GROUP BY c.email, s.date"),
                 {});
    if (!q)
        return tl::unexpected(q.error());
    QStringList wrote;
    while (q->next()) {
        const QString email = q->value(0).toString();
        const std::optional<QDateTime> mailed = datetimetext::parse(q->value(2).toString());
        if (mailed && *mailed > fromIso(q->value(1).toString()) && !wrote.contains(email, Qt::CaseInsensitive))
            wrote << email;
    }
    q->finish();
    for (const QString& email : wrote)
        if (Status s = stopCounting(db, email); !s)
            return tl::unexpected(s.error());
    return qint64(wrote.size());
}

Result<std::vector<Summary>> summary(Database& db) {
    auto q = run(db,
                 QStringLiteral("SELECT email, sum(class = 'soft' AND counted = 1), sum(class = 'refused'), "
                                "min(bounced), max(bounced) FROM bounce_counts GROUP BY email COLLATE NOCASE "
                                "HAVING sum(class = 'soft' AND counted = 1) > 0 OR sum(class = 'refused') > 0 "
                                "ORDER BY 2 DESC, 5 DESC"),
                 {});
    if (!q)
        return tl::unexpected(q.error());
    std::vector<Summary> out;
    while (q->next())
        out.push_back({q->value(0).toString(), q->value(1).toLongLong(), q->value(2).toLongLong(),
                       fromIso(q->value(3).toString()), fromIso(q->value(4).toString()), {}, {}});
    q->finish();
    for (Summary& s : out) {
        auto last = run(db,
                        QStringLiteral("SELECT status, reason FROM bounce_counts WHERE email = ? AND class <> 'hard' "
                                       "ORDER BY bounced DESC LIMIT 1"),
                        {s.email});
        if (last && last->next()) {
            s.lastStatus = last->value(0).toString();
            s.lastReason = last->value(1).toString();
        }
    }
    return out;
}

} // namespace pelnar::bouncecounts
