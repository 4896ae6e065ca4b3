#pragma once

#include <QWidget>

class QPushButton;
class QLineEdit;
class QPlainTextEdit;
class QGroupBox;
class QLabel;

namespace pelnar {

// Tab "About Pelnar": the product labels, and the hidden buttons and boxes
// that other commands press or fill.
class AboutPage : public QWidget {
    Q_OBJECT
  public:
    explicit AboutPage(QWidget* parent = nullptr);

    QGroupBox* Frame1;   // the frame of the tab, no title of its own ("About Pelnar" to a screen reader)
    QLabel* lblProduct;  // "Pelnar "
    QLabel* lblVersion;  // "Version 1.2"
    QLabel* lblPlatform; // "Intel / Win 95/98/2000 NT4"
    QLabel* picture;     // the program's icon ("Pelnar" to a screen reader)

    QPushButton* Command11;       // hidden: copy system into master
    QPushButton* Command22;       // hidden: returned-mail run for "Filter"
    QPushButton* Command23;       // hidden: subject-heading collector
    QLineEdit* Text31;            // hidden: the item being appended
    QLineEdit* Text32;            // hidden, filled by nothing: kept beside Text31 and Text35
    QLineEdit* Text33;            // hidden, filled by nothing: kept beside Text31 and Text35
    QLineEdit* Text34;            // hidden, filled by nothing: kept beside Text31 and Text35
    QLineEdit* Text35;            // hidden: the comma list
    QPlainTextEdit* RichTextBox2; // hidden: the candidates
};

} // namespace pelnar
