#pragma once

#include <QByteArray>
#include <QString>

namespace pelnar {

// The text without the blanks (U+0020) at both ends. Tabs and line breaks stay:
// the program trims "spaces only" wherever it trims.
QString trimSpaces(const QString& text);
// The same for a text in UTF-8 (a blank is one byte there, and never part of
// another character); shared with text when there is nothing to trim.
QByteArray trimSpaces(const QByteArray& text);

} // namespace pelnar
