#pragma once

#include <QString>

namespace pelnar::addresstext {

// An address as mail text writes it, without the white space, brackets,
// quotes and punctuation around it ("<a@b.com>," gives "a@b.com").
QString bare(const QString& text);

// The form two addresses are compared in: bare, letter case folded.
QString key(const QString& text);

// The characters bare() takes off both ends, for an SQL trim() that must agree.
const QString& aroundCharacters();

} // namespace pelnar::addresstext
