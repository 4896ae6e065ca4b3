#include "app/ResultLine.h"

#include <QStatusBar>

namespace pelnar {

ResultLine::ResultLine(QStatusBar* bar) : QLabel(bar) {
    setObjectName(QStringLiteral("ResultLine"));
    setAccessibleName(QStringLiteral("Result of the last command"));
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    bar->addWidget(this, 1);
}

void ResultLine::tell(const QString& line, const QString& details) {
    setText(line);
    // A long line cut at the window's edge can still be read whole.
    setToolTip(details.isEmpty() ? line : line + QStringLiteral("\n\n") + details);
}

} // namespace pelnar
