#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace pelnar::datetimetext {

// The text form of a date-time that the program writes into boxes, lists and
// log blocks: the locale's short date, a space, the time with seconds.
QString format(const QDateTime& when);

// Reads back what format() wrote (and a few plain ISO forms). Nothing when the
// text is not a date-time.
std::optional<QDateTime> parse(const QString& text);

} // namespace pelnar::datetimetext
