#pragma once

#include "platform/spaces.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace pelnar::intake {

// Splits text at every occurrence of separator (exact, case-sensitive). The
// result is the non-empty pieces in order, then the last piece (possibly
// empty), then unset elements up to one element per separator plus one; element
// 0 here is the caller's index 1. A reader that walks from the front and stops
// at the first empty or unset element sees exactly the non-empty pieces when the
// text ends with the separator.
std::vector<std::optional<QString>> Parse(const QString& text, const QString& separator);

// The address candidates of a returned message's text: the words that hold an
// "@", joined with single spaces. Bracket, separator and slash characters and
// CRLF pairs count as spaces; everything else (dots, commas, quotes, lone line
// feeds) stays in the word.
QString candidates(const QString& text);

// The deletion items of the joined candidates: one candidate with one "@" is
// taken unchanged; otherwise every candidate is cut at its commas and every
// non-empty piece is an item.
QStringList itemsOfCandidates(const QString& joined);

// The items one returned message adds to the deletion list: its sender, then
// the items of its text.
QStringList itemsOfMessage(const QString& sender, const QString& text);

// The text of a deletion list: a line break before every item.
QString deletionListText(const QStringList& items);

} // namespace pelnar::intake
