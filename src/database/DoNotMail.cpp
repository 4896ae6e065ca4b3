#include "database/DoNotMail.h"

#include "database/Database.h"
#include "database/Query.h"

#include <QSqlError>
#include <QSqlQuery>

namespace pelnar::donotmail {

namespace {

// An address removed again keeps one entry, the newest.
const QString kUpsert = QStringLiteral(" ON CONFLICT(email) DO UPDATE SET date = excluded.date, reason = excluded.reason, "
                                       "detail = excluded.detail, block = excluded.block");

Status run(QSqlQuery& q, const QString& what) {
    if (!q.exec())
        return tl::unexpected(Database::errorOf(what, q.lastError()));
    return {};
}

QVariant nullable(const QString& text) { return text.isNull() ? QVariant(QMetaType(QMetaType::QString)) : text; }

Entry entryOf(const QSqlQuery& q) {
    return Entry{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                 q.value(3).isNull() ? QString() : q.value(3).toString(), q.value(4).toString()};
}

const QString kColumns = QStringLiteral("email, date, reason, detail, block");

} // namespace

Status add(Database& db, const std::vector<Entry>& entries) {
    return db.transaction([&]() -> Status {
        QSqlQuery q(db.connection());
        if (!q.prepare(QStringLiteral("INSERT INTO donotmail(%1) VALUES (?, ?, ?, ?, ?)").arg(kColumns) + kUpsert))
            return tl::unexpected(Database::errorOf(QStringLiteral("keep removed address"), q.lastError()));
        for (const Entry& e : entries) {
            if (e.email.trimmed().isEmpty())
                continue;
            q.addBindValue(e.email);
            q.addBindValue(e.date);
            q.addBindValue(e.reason);
            q.addBindValue(nullable(e.detail));
            q.addBindValue(e.block);
            if (Status s = run(q, QStringLiteral("keep removed address")); !s)
                return s;
        }
        return {};
    });
}

Status addMasterRows(Database& db, const QString& condition, const Entry& about) {
    QSqlQuery q(db.connection());
    // "WHERE" before the upsert clause keeps SQLite from reading ON as a join.
    if (!q.prepare(QStringLiteral("INSERT INTO donotmail(%1) SELECT email, ?, ?, ?, ? FROM master "
                                  "WHERE email IS NOT NULL AND email <> '' AND (%2)")
                       .arg(kColumns, condition) +
                   kUpsert))
        return tl::unexpected(Database::errorOf(QStringLiteral("keep removed addresses"), q.lastError()));
    q.addBindValue(about.date);
    q.addBindValue(about.reason);
    q.addBindValue(nullable(about.detail));
    q.addBindValue(about.block);
    return run(q, QStringLiteral("keep removed addresses"));
}

Result<std::optional<Entry>> find(Database& db, const QString& email) {
    QSqlQuery q(db.connection());
    q.prepare(QStringLiteral("SELECT %1 FROM donotmail WHERE email = ?").arg(kColumns));
    q.addBindValue(email.trimmed());
    if (Status s = run(q, QStringLiteral("look up removed address")); !s)
        return tl::unexpected(s.error());
    if (!q.next())
        return std::optional<Entry>();
    return std::optional<Entry>(entryOf(q));
}

bool isListed(Database& db, const QString& email) {
    auto lookup = db.cachedStatement(QStringLiteral("SELECT 1 FROM donotmail WHERE email = ?"),
                                     QStringLiteral("read removed addresses"));
    const QString trimmed = email.trimmed();
    return lookup && (*lookup)->bindBorrowed(1, trimmed) && (*lookup)->step().value_or(false);
}

Result<std::vector<Entry>> list(Database& db, const QString& text) {
    QSqlQuery q(db.connection());
    q.setForwardOnly(true);
    QString sql = QStringLiteral("SELECT %1 FROM donotmail").arg(kColumns);
    if (!text.isEmpty())
        sql += QStringLiteral(" WHERE fold(email) LIKE fold(?) ESCAPE '\\' OR fold(reason) LIKE fold(?) ESCAPE '\\'");
    q.prepare(sql + QStringLiteral(" ORDER BY rowid DESC"));
    if (!text.isEmpty()) {
        q.addBindValue(containsPattern(text));
        q.addBindValue(containsPattern(text));
    }
    if (Status s = run(q, QStringLiteral("list removed addresses")); !s)
        return tl::unexpected(s.error());
    std::vector<Entry> out;
    while (q.next())
        out.push_back(entryOf(q));
    return out;
}

Result<qint64> lift(Database& db, const QStringList& emails) {
    qint64 lifted = 0;
    Status s = db.transaction([&]() -> Status {
        QSqlQuery q(db.connection());
        q.prepare(QStringLiteral("DELETE FROM donotmail WHERE email = ?"));
        for (const QString& email : emails) {
            q.addBindValue(email.trimmed());
            if (Status r = run(q, QStringLiteral("lift removed address")); !r)
                return r;
            lifted += q.numRowsAffected();
        }
        return {};
    });
    if (!s)
        return tl::unexpected(s.error());
    return lifted;
}

QString csvText(const std::vector<Entry>& entries) {
    auto field = [](const QString& text) {
        if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r'))
            return text;
        QString quoted = text;
        quoted.replace(u'"', QStringLiteral("\"\""));
        return u'"' + quoted + u'"';
    };
    QString out = QStringLiteral("email,date,reason,detail\r\n");
    for (const Entry& e : entries)
        out += field(e.email) + u',' + field(e.date) + u',' + field(e.reason) + u',' + field(e.detail) +
               QStringLiteral("\r\n");
    return out;
}

Result<qint64> size(Database& db) {
    QSqlQuery q(db.connection());
    if (!q.exec(QStringLiteral("SELECT count(*) FROM donotmail")))
        return tl::unexpected(Database::errorOf(QStringLiteral("count removed addresses"), q.lastError()));
    return q.next() ? q.value(0).toLongLong() : 0;
}

} // namespace pelnar::donotmail
