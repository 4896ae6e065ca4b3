#include "app/openover.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>

namespace pelnar::app {

namespace {

class Placement : public QObject {
  public:
    Placement(QWidget* window, QWidget* main) : QObject(window), main_(main) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        // A spontaneous show is the window system restoring the window: the
        // user's own placement stays.
        if (event->type() == QEvent::Show && !event->spontaneous() && main_ && main_->isVisible()) {
            auto* window = static_cast<QWidget*>(watched);
            window->move(centredOver(main_, window->frameGeometry().size()));
        }
        return false;
    }

  private:
    QPointer<QWidget> main_;
};

} // namespace

QPoint centredOver(const QWidget* main, const QSize& size) {
    const QRect over = main->frameGeometry();
    QPoint topLeft = over.center() - QPoint(size.width() / 2, size.height() / 2);
    if (const QScreen* screen = main->screen()) {
        const QRect free = screen->availableGeometry();
        topLeft.setX(qBound(free.left(), topLeft.x(), qMax(free.left(), free.right() + 1 - size.width())));
        topLeft.setY(qBound(free.top(), topLeft.y(), qMax(free.top(), free.bottom() + 1 - size.height())));
    }
    return topLeft;
}

void openOver(QWidget* window, QWidget* main) {
    window->installEventFilter(new Placement(window, main));
}

} // namespace pelnar::app
