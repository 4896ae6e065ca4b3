#include "database/textrows.h"

#include "database/PreparedStatement.h"
#include "database/identifiers.h"

namespace pelnar {

Result<std::vector<TextRow>> readTextRows(Database& db, const Query& query, const QString& what) {
    auto statement = PreparedStatement::prepare(db, query.sql(), what);
    if (!statement)
        return tl::unexpected(statement.error());
    if (Status bound = statement->bindAll(query.params()); !bound)
        return tl::unexpected(bound.error());
    std::vector<TextRow> rows;
    const int columns = statement->columns();
    for (;;) {
        Result<bool> row = statement->step();
        if (!row)
            return tl::unexpected(row.error());
        if (!*row)
            return rows;
        TextRow r{statement->integer(0), {}};
        r.fields.reserve(columns - 1);
        for (int i = 1; i < columns; ++i)
            r.fields << (statement->isNull(i) ? QString() : statement->text(i));
        rows.push_back(std::move(r));
    }
}

Result<qint64> countRows(Database& db, const QString& table) {
    return selectNumber(db, QStringLiteral("SELECT count(*) FROM %1").arg(quoteIdentifier(table)), {},
                        QStringLiteral("count rows"));
}

} // namespace pelnar
