#pragma once

#include <QIcon>

namespace pelnar::app {

// Pelnar's icon: the desktop theme's "pelnar" when the package installed one,
// else the copy built into the program (SVG, with PNGs for a Qt without its
// SVG plugin).
QIcon appIcon();

} // namespace pelnar::app
