#include "database/donotmail.h"

#include "database/Database.h"
#include "database/PreparedStatement.h"
#include "database/Query.h"
#include "database/textrows.h"

namespace pelnar::donotmail {

using location::Engine;

namespace {

// The statements whose texts differ between the engines. The file engine's
// column compares without regard to letter case itself; on the server the
// unique index is on pelnar_nocase(email), the same ASCII fold.
struct Sql {
    QString sameAddress; // the test "email is the bound address"
    QString conflict;    // the upsert's target
};

const Sql& sqlFor(Engine engine) {
    static const Sql sqlite{QStringLiteral("email = ?"), QStringLiteral("(email)")};
    static const Sql postgres{QStringLiteral("pelnar_nocase(email) = pelnar_nocase(?)"),
                              QStringLiteral("(pelnar_nocase(email))")};
    return engine == Engine::Postgres ? postgres : sqlite;
}

QVariant nullable(const QString& text) {
    return text.isNull() ? QVariant() : QVariant(text);
}

Entry entryOf(const PreparedStatement& row) {
    return Entry{row.text(0), row.text(1), row.text(2), row.isNull(3) ? QString() : row.text(3), row.text(4)};
}

const QString kColumns = QStringLiteral("email, date, reason, detail, block");

// An address removed again keeps one entry, the newest.
QString upsert(Engine engine) {
    return QStringLiteral(" ON CONFLICT%1 DO UPDATE SET date = excluded.date, reason = excluded.reason, "
                          "detail = excluded.detail, block = excluded.block")
        .arg(sqlFor(engine).conflict);
}

// The contains-match of the list's search (the file engine's fold() LIKE
// fold(?)): both sides case-folded, ASCII letters without regard to case.
bool holds(const QString& field, const QString& folded) {
    return field.toCaseFolded().contains(folded);
}

} // namespace

QString insertFromSql(Engine engine, const QString& source, const QString& condition) {
    // "WHERE" before the upsert clause keeps SQLite from reading ON as a join.
    return QStringLiteral("INSERT INTO donotmail(%1) SELECT email, ?, ?, ?, ? FROM %2 "
                          "WHERE email IS NOT NULL AND email <> '' AND (%3)")
               .arg(kColumns, source, condition) +
           upsert(engine);
}

Status add(Database& db, const std::vector<Entry>& entries) {
    return db.transaction([&]() -> Status {
        auto q = PreparedStatement::prepare(
            db,
            QStringLiteral("INSERT INTO donotmail(%1) VALUES (?, ?, ?, ?, ?)").arg(kColumns) +
                upsert(db.engine()),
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
    return runStatement(db, insertFromSql(db.engine(), QStringLiteral("master"), condition),
                        {about.date, about.reason, nullable(about.detail), about.block},
                        QStringLiteral("keep removed addresses"))
        .map([](qint64) {});
}

Result<std::optional<Entry>> find(Database& db, const QString& email) {
    auto q = PreparedStatement::prepare(
        db,
        QStringLiteral("SELECT %1 FROM donotmail WHERE %2").arg(kColumns, sqlFor(db.engine()).sameAddress),
        {email.trimmed()}, QStringLiteral("look up removed address"));
    if (!q)
        return tl::unexpected(q.error());
    Result<bool> row = q->step();
    if (!row)
        return tl::unexpected(row.error());
    return *row ? std::optional<Entry>(entryOf(*q)) : std::optional<Entry>();
}

bool isListed(Database& db, const QString& email) {
    auto lookup =
        db.cachedStatement(QStringLiteral("SELECT 1 FROM donotmail WHERE ") + sqlFor(db.engine()).sameAddress,
                           QStringLiteral("read removed addresses"));
    const QString trimmed = email.trimmed();
    return lookup && (*lookup)->bindBorrowed(1, trimmed) && (*lookup)->step().value_or(false);
}

Result<std::vector<Entry>> list(Database& db, const QString& text) {
    QString sql = QStringLiteral("SELECT %1 FROM donotmail").arg(kColumns);
    QVariantList values;
    // On the server the list (a few thousand entries at most) is searched here,
    // by the same rule, so that both engines give the same entries.
    const bool searchHere = !text.isEmpty() && db.engine() == Engine::Postgres;
    if (!text.isEmpty() && !searchHere) {
        sql += QStringLiteral(
            " WHERE fold(email) LIKE fold(?) ESCAPE '\\' OR fold(reason) LIKE fold(?) ESCAPE '\\'");
        values = {containsPattern(text), containsPattern(text)};
    }
    auto q = PreparedStatement::prepare(db, sql + QStringLiteral(" ORDER BY rowid DESC"), values,
                                        QStringLiteral("list removed addresses"));
    if (!q)
        return tl::unexpected(q.error());
    std::vector<Entry> out;
    const QString folded = text.toCaseFolded();
    if (Status read = q->forEachRow([&](const PreparedStatement& row) {
            Entry e = entryOf(row);
            if (!searchHere || holds(e.email, folded) || holds(e.reason, folded))
                out.push_back(std::move(e));
        });
        !read)
        return tl::unexpected(read.error());
    return out;
}

Result<qint64> lift(Database& db, const QStringList& emails) {
    qint64 lifted = 0;
    Status s = db.transaction([&]() -> Status {
        auto q = PreparedStatement::prepare(
            db, QStringLiteral("DELETE FROM donotmail WHERE ") + sqlFor(db.engine()).sameAddress,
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
