#include "app/frmeMailAddresses.h"

#include "app/controls.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace pelnar {

frmeMailAddresses::frmeMailAddresses() : QWidget(nullptr, Qt::Window) {
    setObjectName(QStringLiteral("frmeMailAddresses"));
    setWindowTitle(QStringLiteral("Addresses"));
    RichTextBox1 = new QPlainTextEdit(this);
    RichTextBox1->setObjectName(QStringLiteral("RichTextBox1"));
    RichTextBox1->setAccessibleName(QStringLiteral("Addresses"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(RichTextBox1);
    resize(app::textSize(this, 80, 26));
}

} // namespace pelnar
