#include "app/appicon.h"

namespace pelnar::app {

QIcon appIcon() {
    QIcon builtIn;
    builtIn.addFile(QStringLiteral(":/pelnar-48.png"), QSize(48, 48));
    builtIn.addFile(QStringLiteral(":/pelnar-128.png"), QSize(128, 128));
    // Without the SVG plugin this entry yields no pixmap and the PNGs serve.
    builtIn.addFile(QStringLiteral(":/pelnar.svg"));
    return QIcon::fromTheme(QStringLiteral("pelnar"), builtIn);
}

} // namespace pelnar::app
