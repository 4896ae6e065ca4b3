#pragma once

#include <QString>

namespace pelnar::platform {

// An address as mail text writes it, without the white space, brackets,
// quotes and punctuation around it ("<a@b.com>," gives "a@b.com").
QString bareAddress(const QString& text);

// The form two addresses are compared in: bare, letter case folded.
QString addressKey(const QString& text);

// The characters bareAddress() takes off both ends, for an SQL trim() that must agree.
const QString& addressAroundCharacters();

} // namespace pelnar::platform
