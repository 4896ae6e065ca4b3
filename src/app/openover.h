#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace pelnar::app {

// Each time `window` is shown by the program it opens centred over `main`
// (kept inside main's screen), not wherever the window system puts a new
// top-level window. The placement object lives as long as the window.
void openOver(QWidget* window, QWidget* main);

// The top-left corner that centres a window of `size` over `main`, kept inside
// main's screen.
QPoint centredOver(const QWidget* main, const QSize& size);

} // namespace pelnar::app
