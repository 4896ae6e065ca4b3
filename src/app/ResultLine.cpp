#include "app/ResultLine.h"

#include <QStatusBar>

namespace pelnar {

ResultLine::ResultLine(QStatusBar* bar) : QLabel(bar) {
    setObjectName(QStringLiteral("ResultLine"));
    setAccessibleName(QStringLiteral("Result of the last command"));
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    bar->addWidget(this, 1);
}

void ResultLine::tell(const QString& line) {
    setText(line);
    setToolTip(line); // a long line cut at the window's edge can still be read whole
}

} // namespace pelnar
