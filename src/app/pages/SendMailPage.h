#pragma once

#include <QWidget>

class QPushButton;
class QLineEdit;
class QPlainTextEdit;
class QListWidget;
class QCheckBox;
class QLabel;
class QProgressBar;

namespace pelnar {

// Tab "Send Mail": the recipient list and the send command.
class SendMailPage : public QWidget {
    Q_OBJECT
  public:
    explicit SendMailPage(QWidget* parent = nullptr);

    QPushButton* Command47;     // "Get File"
    QPushButton* Command46;     // "<<<"
    QPushButton* Command26;     // "Show all email addresses"
    QCheckBox* Check14;         // "Multiple Recipients"
    QListWidget* List1;         // the address list
    QPushButton* Command14;     // "Refresh"
    QProgressBar* ProgressBar3; // sending progress
    QPlainTextEdit*
        Text12;        // the address box (shows the system view's email until the user puts addresses in it)
    QLabel* Label28;   // "Address (Double Click Address Box To View Complete List)"
    QLineEdit* Text13; // subject
    QLabel* Label29;   // "Subject"
    QPlainTextEdit* Text14;     // message
    QLabel* Label30;            // "Message"
    QLineEdit* Text15;          // attachment path
    QPushButton* cmdAttachment; // "Attachment"
    QCheckBox* Check9;          // "Use Mail Client "
    QPushButton* Command13;     // "Send Mail"
    QPushButton* Command29;     // "Create Group"
    QPushButton* Command34;     // hidden "Get File", no behaviour
};

} // namespace pelnar
