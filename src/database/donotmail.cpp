#include "database/donotmail.h"

#include "database/Database.h"
#include "database/PreparedStatement.h"
#include "database/Query.h"
#include "database/textrows.h"

namespace pelnar::donotmail {

namespace {

// An address removed again keeps one entry, the newest.
const QString kUpsert =
    QStringLiteral(" ON CONFLICT(email) DO UPDATE SET date = excluded.date, reason = excluded.reason, "
                   "detail = excluded.detail, block = excluded.block");

QVariant nullable(const QString& text) {
    return text.isNull() ? QVariant() : QVariant(text);
}

Entry entryOf(const PreparedStatement& row) {
    return Entry{row.text(0), row.text(1), row.text(2), row.isNull(3) ? QString() : row.text(3), row.text(4)};
}

const QString kColumns = QStringLiteral("email, date, reason, detail, block");

} // namespace

Status add(Database& db, const std::vector<Entry>& entries) {
    return db.transaction([&]() -> Status {
        auto q = PreparedStatement::prepare(
            db, QStringLiteral("INSERT INTO donotmail(%1) VALUES (?, ?, ?, ?, ?)").arg(kColumns) + kUpsert,
            QStringLiteral("keep removed address"));
        if (!q)
            return tl::unexpected(q.error());
        for (const Entry& e : entries) {
            if (e.email.trimmed().isEmpty())
                continue;
            q->reset();
            if (Status s = q->bindAll({e.email, e.date, e.reason, nullable(e.detail), e.block}); !s)
                return s;
            if (Status s = q->run(); !s)
                return s;
        }
        return {};
    });
}

Status addMasterRows(Database& db, const QString& condition, const Entry& about) {
    // "WHERE" before the upsert clause keeps SQLite from reading ON as a join.
    return runStatement(db,
                        QStringLiteral("INSERT INTO donotmail(%1) SELECT email, ?, ?, ?, ? FROM master "
                                       "WHERE email IS NOT NULL AND email <> '' AND (%2)")
                                .arg(kColumns, condition) +
                            kUpsert,
                        {about.date, about.reason, nullable(about.detail), about.block},
                        QStringLiteral("keep removed addresses"))
        .map([](qint64) {});
}

Result<std::optional<Entry>> find(Database& db, const QString& email) {
    auto q = PreparedStatement::prepare(
        db, QStringLiteral("SELECT %1 FROM donotmail WHERE email = ?").arg(kColumns), {email.trimmed()},
        QStringLiteral("look up removed address"));
    if (!q)
        return tl::unexpected(q.error());
    Result<bool> row = q->step();
    if (!row)
        return tl::unexpected(row.error());
    return *row ? std::optional<Entry>(entryOf(*q)) : std::optional<Entry>();
}

bool isListed(Database& db, const QString& email) {
    auto lookup = db.cachedStatement(QStringLiteral("SELECT 1 FROM donotmail WHERE email = ?"),
                                     QStringLiteral("read removed addresses"));
    const QString trimmed = email.trimmed();
    return lookup && (*lookup)->bindBorrowed(1, trimmed) && (*lookup)->step().value_or(false);
}

Result<std::vector<Entry>> list(Database& db, const QString& text) {
    QString sql = QStringLiteral("SELECT %1 FROM donotmail").arg(kColumns);
    QVariantList values;
    if (!text.isEmpty()) {
        sql += QStringLiteral(
            " WHERE fold(email) LIKE fold(?) ESCAPE '\\' OR fold(reason) LIKE fold(?) ESCAPE '\\'");
        values = {containsPattern(text), containsPattern(text)};
    }
    auto q = PreparedStatement::prepare(db, sql + QStringLiteral(" ORDER BY rowid DESC"), values,
                                        QStringLiteral("list removed addresses"));
    if (!q)
        return tl::unexpected(q.error());
    std::vector<Entry> out;
    if (Status read = q->forEachRow([&](const PreparedStatement& row) { out.push_back(entryOf(row)); });
        !read)
        return tl::unexpected(read.error());
    return out;
}

Result<qint64> lift(Database& db, const QStringList& emails) {
    qint64 lifted = 0;
    Status s = db.transaction([&]() -> Status {
        auto q = PreparedStatement::prepare(db, QStringLiteral("DELETE FROM donotmail WHERE email = ?"),
                                            QStringLiteral("lift removed address"));
        if (!q)
            return tl::unexpected(q.error());
        for (const QString& email : emails) {
            q->reset();
            if (Status r = q->bind(1, email.trimmed()); !r)
                return r;
            if (Status r = q->run(); !r)
                return r;
            lifted += db.changes();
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
    return countRows(db, schema::DoNotMail).map_error([](Error e) {
        e.what = QStringLiteral("count removed addresses");
        return e;
    });
}

} // namespace pelnar::donotmail
