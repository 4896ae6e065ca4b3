#include "app/StatusProgress.h"

#include "platform/Ui.h"

#include <QStatusBar>

namespace pelnar {

Progress onBar(QProgressBar* bar, Ui& ui) {
    return inPercentSteps([bar, &ui](int percent) {
        bar->setValue(percent);
        ui.yield();
    });
}

Progress paintingBar(QProgressBar* bar) {
    return inPercentSteps([bar](int percent) {
        bar->setValue(percent);
        bar->repaint();
    });
}

Progress onBarFromThread(QProgressBar* bar) {
    return inPercentSteps([bar](int percent) {
        QMetaObject::invokeMethod(
            bar, [bar, percent]() { bar->setValue(percent); }, Qt::QueuedConnection);
    });
}

StatusProgress::StatusProgress(QStatusBar* bar, Ui& ui) : QProgressBar(bar), ui_(ui) {
    setObjectName(QStringLiteral("StatusProgress"));
    setAccessibleName(QStringLiteral("Progress of the running command"));
    setRange(0, 100);
    setValue(0);
    setMaximumWidth(200);
    // No taller than the status line: the status bar keeps its height, so the
    // window still fits the smallest screens.
    setMaximumHeight(fontMetrics().height());
    bar->addPermanentWidget(this);
    hide();
}

Progress StatusProgress::part(int index, int parts) {
    return partOf(inPercentSteps([this](int percent) {
                      if (isHidden())
                          show();
                      setValue(percent);
                      ui_.yield();
                  }),
                  index, parts);
}

void StatusProgress::finish() {
    setValue(0);
    hide();
}

} // namespace pelnar
