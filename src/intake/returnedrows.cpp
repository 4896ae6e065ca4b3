#include "intake/returnedrows.h"

#include "database/Database.h"
#include "database/Query.h"
#include "database/textrows.h"
#include "platform/mail/bounce.h"

#include <QSet>

namespace pelnar::intake {

namespace {

const QString kFields = QStringLiteral("email, subject, date, text, bounce");

[[nodiscard]] Status readInto(Database& db, Query query, std::vector<ReturnedRow>& rows, QSet<qint64>& seen) {
    query.fields = kFields;
    auto read = readTextRows(db, query, QStringLiteral("read returned mail"));
    if (!read)
        return tl::unexpected(read.error());
    for (const TextRow& row : *read) {
        if (seen.contains(row.rowId))
            continue;
        seen.insert(row.rowId);
        rows.push_back({row.rowId, row.fields.value(0), row.fields.value(1), row.fields.value(2),
                        row.fields.value(3), row.fields.value(4)});
    }
    return {};
}

} // namespace

Result<std::vector<ReturnedRow>> returnedRows(Database& db, const QString& heading, bool everyReport) {
    std::vector<ReturnedRow> rows;
    QSet<qint64> seen;
    if (Status s =
            readInto(db, Query::contains(schema::System, QStringLiteral("subject"), heading), rows, seen);
        !s)
        return tl::unexpected(s.error());
    if (everyReport)
        if (Status s = readInto(
                db, Query::contains(schema::System, QStringLiteral("bounce"), mail::bounceReportMark()), rows,
                seen);
            !s)
            return tl::unexpected(s.error());
    return rows;
}

} // namespace pelnar::intake
