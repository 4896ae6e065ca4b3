#pragma once

#include <QWidget>

class QPushButton;
class QLineEdit;
class QPlainTextEdit;
class QGroupBox;
class QProgressBar;

namespace pelnar {

// Tab "Create Group": group file and group table commands.
class CreateGroupPage : public QWidget {
    Q_OBJECT
  public:
    explicit CreateGroupPage(QWidget* parent = nullptr);

    QGroupBox* Frame4;            // frame without a title ("Smaller groups" to a screen reader)
    QPushButton* Command41;       // "Make smaller groups"
    QGroupBox* Frame2;            // frame without a title ("All addresses" to a screen reader)
    QPushButton* Command30;       // "Make a text file of all addresses"
    QPushButton* cmdUpdateToDB;   // "Update"
    QPlainTextEdit* RichTextBox1; // the group list box
    QProgressBar* ProgressBar2;   // group progress
    QLineEdit* Text30;            // hidden: bound to the master view's email
};

} // namespace pelnar
