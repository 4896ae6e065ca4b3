#pragma once

#include <QByteArray>

namespace pelnar::test {

// What the far side of a pseudo-terminal reads within ms milliseconds: the
// bytes that arrive until the terminal stays silent for a tenth of a second.
QByteArray readFor(int fd, int ms);

} // namespace pelnar::test
