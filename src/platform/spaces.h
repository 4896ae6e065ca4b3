#pragma once

#include <QString>

namespace pelnar::platform {

// The text without the blanks (U+0020) at both ends. Tabs and line breaks stay:
// the program trims "spaces only" wherever it trims.
QString trimSpaces(const QString& text);

} // namespace pelnar::platform
