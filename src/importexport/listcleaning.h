#pragma once

#include <QString>
#include <QStringList>

namespace pelnar::importexport {

// The text transformations of the list-cleaning window. All matches are exact
// and case-sensitive and replace every occurrence.

// Every occurrence of find replaced; an empty find text changes nothing.
QString replaceAll(const QString& text, const QString& find, const QString& replacement);

// The comma-separated pieces of the text, one per line (each followed by CRLF),
// last piece first. The piece after the last comma is not carried over, so a
// list must end with a comma to keep its last entry.
QString commasToLines(const QString& text);

// The lines that contain the text, in their order, each followed by CRLF.
QString linesContaining(const QStringList& lines, const QString& text);

// Lines as a text, each followed by CRLF (the form a file is loaded in).
QString linesToText(const QStringList& lines);

} // namespace pelnar::importexport

namespace pelnar::importexport {

// A text box gives its lines ending in LF; files get CRLF.
QString withCrlf(const QString& boxText);

} // namespace pelnar::importexport
