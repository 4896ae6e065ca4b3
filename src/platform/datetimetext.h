#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace pelnar::platform {

// The text form of a date-time that the program writes into boxes, lists and
// log blocks: the locale's short date, a space, the time with seconds.
QString formatDateTime(const QDateTime& when);

// Reads back what formatDateTime() wrote (and a few plain ISO forms). Nothing when the
// text is not a date-time.
std::optional<QDateTime> parseDateTime(const QString& text);

} // namespace pelnar::platform
