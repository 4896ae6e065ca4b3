#include "app/controls.h"

namespace pelnar::controls {

namespace {
template <class W>
W* named(W* w, const QString& name, const QString& accessible, const QString& tooltip = {}) {
    w->setObjectName(name);
    w->setAccessibleName(accessible.isEmpty() ? name : accessible.trimmed());
    if (!tooltip.isEmpty())
        w->setToolTip(tooltip);
    return w;
}
} // namespace

QPushButton* button(QWidget* parent, const QString& name, const QString& caption, const QString& tooltip) {
    return named(new QPushButton(caption, parent), name, caption, tooltip);
}

QPushButton* hiddenButton(QWidget* parent, const QString& name, const QString& caption) {
    auto* b = button(parent, name, caption);
    b->setVisible(false);
    return b;
}

QLineEdit* lineEdit(QWidget* parent, const QString& name, const QString& tooltip) {
    return named(new QLineEdit(parent), name, tooltip, tooltip);
}

QPlainTextEdit* textBox(QWidget* parent, const QString& name, const QString& tooltip) {
    auto* t = named(new QPlainTextEdit(parent), name, tooltip, tooltip);
    t->setLineWrapMode(QPlainTextEdit::NoWrap);
    return t;
}

QLabel* label(QWidget* parent, const QString& name, const QString& caption) {
    return named(new QLabel(caption, parent), name, caption);
}

QCheckBox* checkBox(QWidget* parent, const QString& name, const QString& caption) {
    return named(new QCheckBox(caption, parent), name, caption);
}

QGroupBox* frame(QWidget* parent, const QString& name, const QString& caption) {
    return named(new QGroupBox(caption, parent), name, caption);
}

QListWidget* listBox(QWidget* parent, const QString& name, const QString& tooltip) {
    return named(new QListWidget(parent), name, tooltip, tooltip);
}

QProgressBar* progressBar(QWidget* parent, const QString& name) {
    auto* p = named(new QProgressBar(parent), name, name);
    p->setRange(0, 100);
    p->setValue(0);
    return p;
}

int twipsToPixels(const QWidget* widget, int twips) {
    const int dpi = widget ? widget->logicalDpiX() : 96;
    return (twips * dpi + 720) / 1440;
}

} // namespace pelnar::controls
