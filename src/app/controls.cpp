#include "app/controls.h"

#include <QHeaderView>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTableView>
#include <algorithm>

namespace pelnar::app {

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
    t->setTabChangesFocus(true); // keyboard users leave the box with Tab, as in any form
    return t;
}

QLabel* label(QWidget* parent, const QString& name, const QString& caption) {
    return named(new QLabel(caption, parent), name, caption);
}

QCheckBox* checkBox(QWidget* parent, const QString& name, const QString& caption) {
    return named(new QCheckBox(caption, parent), name, caption);
}

QGroupBox* frame(QWidget* parent, const QString& name, const QString& caption, const QString& accessible) {
    return named(new QGroupBox(caption, parent), name, accessible.isEmpty() ? caption : accessible);
}

QListWidget* listBox(QWidget* parent, const QString& name, const QString& tooltip) {
    return named(new QListWidget(parent), name, tooltip, tooltip);
}

QComboBox* choiceBox(QWidget* parent, const QString& name, const QStringList& choices,
                     const QString& tooltip) {
    auto* box = named(new QComboBox(parent), name, tooltip, tooltip);
    box->addItems(choices);
    return box;
}

QProgressBar* progressBar(QWidget* parent, const QString& name, const QString& accessible) {
    auto* p = named(new QProgressBar(parent), name, accessible);
    p->setRange(0, 100);
    p->setValue(0);
    return p;
}

void pressOnEnter(QLineEdit* box, QPushButton* button) {
    QObject::connect(box, &QLineEdit::returnPressed, button, [button]() {
        if (button->isEnabled())
            button->click();
    });
}

void tabChain(std::initializer_list<QWidget*> widgets) {
    QWidget* previous = nullptr;
    for (QWidget* w : widgets) {
        if (previous)
            QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

namespace {
// The width of a line edit that shows this text whole, in its own font and style.
int lineEditWidthFor(const QLineEdit* box, const QString& text) {
    QStyleOptionFrame option;
    option.initFrom(box);
    option.lineWidth = box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, box);
    const QFontMetrics metrics = box->fontMetrics();
    const QMargins margins = box->textMargins();
    const QSize content(metrics.horizontalAdvance(text) + metrics.averageCharWidth() + margins.left() +
                            margins.right(),
                        metrics.height());
    return box->style()->sizeFromContents(QStyle::CT_LineEdit, &option, content, box).width();
}
} // namespace

void fitToDigits(QLineEdit* box, int digits) {
    const int width = lineEditWidthFor(box, QString(digits, QLatin1Char('0')));
    box->setMinimumWidth(width);
    box->setMaximumWidth(width);
    box->setSizePolicy(QSizePolicy::Fixed, box->sizePolicy().verticalPolicy());
}

void fitToText(QLineEdit* box, const QString& text) {
    box->setMinimumWidth(lineEditWidthFor(box, text));
}

QSize textSize(const QWidget* widget, int columns, int lines) {
    const QFontMetrics metrics = widget->fontMetrics();
    return {metrics.averageCharWidth() * columns, metrics.lineSpacing() * lines};
}

int twipsToPixels(const QWidget* widget, int twips) {
    const int dpi = widget ? widget->logicalDpiX() : 96;
    return (twips * dpi + 720) / 1440;
}

void growToContents(QTableView* grid, int column) {
    QHeaderView* header = grid->horizontalHeader();
    if (column >= header->count() || !grid->model() || grid->model()->rowCount() == 0)
        return;
    const QScreen* screen = grid->screen();
    const int limit = screen ? screen->availableGeometry().width() / 2 : 800;
    const int wanted =
        std::min(std::max(static_cast<const QAbstractItemView*>(grid)->sizeHintForColumn(column),
                          header->sectionSizeHint(column)),
                 limit);
    if (wanted > header->sectionSize(column))
        header->resizeSection(column, wanted);
}

} // namespace pelnar::app
