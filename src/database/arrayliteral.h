#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace pelnar {

// PostgreSQL's text form of an array, for one bound parameter that a
// statement unpacks with unnest(?::bigint[]) or unnest(?::text[]): the
// server reads the values back exactly, whatever they hold. Only values go
// this road, never SQL.
QString arrayLiteral(const std::vector<qint64>& numbers);
// Each text in double quotes (a quote or backslash inside after a
// backslash); nothing (std::nullopt) as NULL.
QString arrayLiteral(const std::vector<std::optional<QString>>& texts);

} // namespace pelnar
