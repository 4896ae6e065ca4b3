#include "database/bouncecounts.h"

#include "database/Database.h"
#include "database/PreparedStatement.h"
#include "platform/datetimetext.h"

namespace pelnar::bouncecounts {

using location::Engine;

namespace {

const QString kWhat = QStringLiteral("bounce counts");

// The statements whose texts differ between the engines. The file engine's
// email column compares without regard to letter case itself; on the server
// the same ASCII fold is pelnar_nocase(email), and the stored ISO times are
// compared byte by byte ("C") whatever the database's collation.
struct Sql {
    QStringList create;  // on the file engine made on first use
    QString sameAddress; // the test "email is the bound address"
    QString later;       // the rows of addresses that wrote after their last counted bounce
    QString summary;
    QString bounced; // the time of a bounce, as it orders
};

const Sql& sqlFor(Engine engine) {
    static const Sql sqlite{
        {QStringLiteral("CREATE TABLE IF NOT EXISTS bounce_counts (email TEXT COLLATE NOCASE, source TEXT, "
                        "bounced TEXT, class TEXT, status TEXT, reason TEXT, counted INTEGER, "
                        "UNIQUE(email, source))")},
        QStringLiteral("email = ?"),
        QStringLiteral("SELECT c.email, max(c.bounced), s.date FROM bounce_counts c JOIN system s "
                       "ON s.email = c.email COLLATE NOCASE WHERE c.counted = 1 GROUP BY c.email, s.date"),
        QStringLiteral("SELECT email, sum(class = 'soft' AND counted = 1), sum(class = 'refused'), "
                       "min(bounced), max(bounced) FROM bounce_counts GROUP BY email COLLATE NOCASE "
                       "HAVING sum(class = 'soft' AND counted = 1) > 0 OR sum(class = 'refused') > 0 "
                       "ORDER BY 2 DESC, 5 DESC"),
        QStringLiteral("bounced"),
    };
    static const Sql postgres{
        {}, // made with the server's schema
        QStringLiteral("pelnar_nocase(email) = pelnar_nocase(?)"),
        QStringLiteral("SELECT min(c.email), max(c.bounced COLLATE \"C\"), s.date FROM bounce_counts c "
                       "JOIN system s ON pelnar_nocase(s.email) = pelnar_nocase(c.email) WHERE c.counted = 1 "
                       "GROUP BY pelnar_nocase(c.email), s.date"),
        QStringLiteral("SELECT min(email), "
                       "sum(CASE WHEN class = 'soft' AND counted = 1 THEN 1 ELSE 0 END) AS soft, "
                       "sum(CASE WHEN class = 'refused' THEN 1 ELSE 0 END) AS refused, "
                       "min(bounced COLLATE \"C\"), max(bounced COLLATE \"C\") AS last FROM bounce_counts "
                       "GROUP BY pelnar_nocase(email) HAVING sum(CASE WHEN class = 'soft' AND counted = 1 "
                       "THEN 1 ELSE 0 END) > 0 OR sum(CASE WHEN class = 'refused' THEN 1 ELSE 0 END) > 0 "
                       "ORDER BY soft DESC, last DESC"),
        QStringLiteral("bounced COLLATE \"C\""),
    };
    return engine == Engine::Postgres ? postgres : sqlite;
}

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
    if (Status s = ensureTable(db); !s)
        return tl::unexpected(s.error());
    return selectNumber(db, sql, params, kWhat);
}

} // namespace

// The table is made on first use, in files old and new alike.
Status ensureTable(Database& db) {
    for (const QString& sql : sqlFor(db.engine()).create)
        if (Status s = runStatement(db, sql, {}, kWhat).map([](qint64) {}); !s)
            return s;
    return {};
}

Result<bool> record(Database& db, const Bounce& b) {
    const bool counts = b.cls == mail::BounceClass::Soft;
    if (Status s = ensureTable(db); !s)
        return tl::unexpected(s.error());
    auto q = runStatement(
        db,
        QStringLiteral("INSERT INTO bounce_counts (email, source, bounced, class, status, reason, counted) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING"),
        {b.email, b.source, iso(b.when), mail::bounceClassName(b.cls), b.status, b.reason, counts ? 1 : 0},
        kWhat);
    if (!q)
        return tl::unexpected(q.error());
    return *q > 0;
}

Result<qint64> softSince(Database& db, const QString& email, const QDateTime& since) {
    const Sql& sql = sqlFor(db.engine());
    return number(db,
                  QStringLiteral("SELECT count(*) FROM bounce_counts WHERE %1 AND class = 'soft' AND "
                                 "counted = 1 AND %2 >= ?")
                      .arg(sql.sameAddress, sql.bounced),
                  {email, iso(since)});
}

Status stopCounting(Database& db, const QString& email) {
    if (Status s = ensureTable(db); !s)
        return s;
    return runStatement(db,
                        QStringLiteral("UPDATE bounce_counts SET counted = 0 WHERE ") +
                            sqlFor(db.engine()).sameAddress,
                        {email}, kWhat)
        .map([](qint64) {});
}

Result<qint64> resetByLaterMail(Database& db) {
    // The stored dates are the program's date-time text: compared here, not in SQL.
    auto q = query(db, sqlFor(db.engine()).later, {});
    if (!q)
        return tl::unexpected(q.error());
    QStringList wrote;
    Status read = q->forEachRow([&](const PreparedStatement& row) {
        const QString email = row.text(0);
        const std::optional<QDateTime> mailed = platform::parseDateTime(row.text(2));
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
    auto q = query(db, sqlFor(db.engine()).summary, {});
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
    auto last = query(db,
                      QStringLiteral("SELECT status, reason FROM bounce_counts WHERE %1 AND class <> 'hard' "
                                     "ORDER BY %2 DESC LIMIT 1")
                          .arg(sqlFor(db.engine()).sameAddress, sqlFor(db.engine()).bounced),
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
