#pragma once

#include "platform/Error.h"

#include <QString>
#include <vector>

namespace pelnar {

class Database;

namespace intake {

// One stored message as the returned-mail filter reads it.
struct ReturnedRow {
    qint64 rowid = 0;
    QString sender, subject, date, text;
    QString bounce; // what the mail layer read of it at retrieval; empty for rows stored before
};

// The system rows whose subject contains the heading (the program's
// contains-match), in table order; with everyReport also every row that holds
// a standard delivery report, whatever its subject, each row once.
[[nodiscard]] Result<std::vector<ReturnedRow>> returnedRows(Database& db, const QString& heading,
                                                            bool everyReport);

} // namespace intake
} // namespace pelnar
