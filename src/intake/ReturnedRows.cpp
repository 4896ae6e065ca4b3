#include "intake/ReturnedRows.h"

#include "database/Database.h"
#include "database/Query.h"
#include "platform/mail/Bounce.h"

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

namespace pelnar::returnedmail {

namespace {

const QString kFields = QStringLiteral("email, subject, date, text, bounce");

[[nodiscard]] Status readInto(Database& db, Query query, std::vector<ReturnedRow>& rows, QSet<qint64>& seen) {
    query.fields = kFields;
    QSqlQuery q(db.connection());
    q.setForwardOnly(true);
    if (!q.prepare(query.sql()))
        return tl::unexpected(Database::errorOf(QStringLiteral("read returned mail"), q.lastError()));
    for (const QVariant& v : query.params())
        q.addBindValue(v);
    if (!q.exec())
        return tl::unexpected(Database::errorOf(QStringLiteral("read returned mail"), q.lastError()));
    while (q.next()) {
        const qint64 rowid = q.value(0).toLongLong();
        if (seen.contains(rowid))
            continue;
        seen.insert(rowid);
        rows.push_back({rowid, q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                        q.value(4).toString(), q.value(5).toString()});
    }
    return {};
}

} // namespace

Result<std::vector<ReturnedRow>> returnedRows(Database& db, const QString& heading, bool everyReport) {
    std::vector<ReturnedRow> rows;
    QSet<qint64> seen;
    if (Status s = readInto(db, Query::contains(schema::System, QStringLiteral("subject"), heading), rows, seen); !s)
        return tl::unexpected(s.error());
    if (everyReport)
        if (Status s = readInto(db, Query::contains(schema::System, QStringLiteral("bounce"),
                                                    mail::bounce::reportMark()),
                                rows, seen);
            !s)
            return tl::unexpected(s.error());
    return rows;
}

} // namespace pelnar::returnedmail
