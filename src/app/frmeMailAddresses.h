#pragma once

#include <QWidget>

class QPlainTextEdit;

namespace pelnar {

// The "Addresses" window that shows the whole address box of tab "Send Mail".
class frmeMailAddresses : public QWidget {
    Q_OBJECT
  public:
    frmeMailAddresses();
    QPlainTextEdit* RichTextBox1; // the addresses of window "Addresses"
};

} // namespace pelnar
