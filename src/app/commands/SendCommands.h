#pragma once

#include "app/commands/CommandParts.h"

#include <QObject>
#include <QString>
#include <optional>

class QPlainTextEdit;

namespace pelnar {

// The open and save dialog of tab "Send Mail" (CommonDialog1), shared by the
// commands of that tab and of tab "Create Group": each command that shows it
// may set its filter and initial folder, and the next one finds them as left.
struct FileDialog {
    QString filter;
    QString folder;
};

// A multi-line box's text with CRLF line ends, as the address files and the
// recipient list expect them; the widget itself keeps only LF.
QString boxText(const QPlainTextEdit* box);

// Tab "Send Mail": the recipient list and sending.
class SendCommands : public QObject {
    Q_OBJECT
  public:
    // What the commands reach of the window.
    struct Parts {
        Services& services;
        DataView* Data2;
        SendMailPage* sendMail;
        frmeMailAddresses* addresses;
        ResultLine* resultLine;
        RefreshView refreshView;
    };
    SendCommands(const Parts& parts, QObject* parent);

    void Command26_Click();     // "Show all email addresses"
    void Command47_Click();     // "Get File"
    void Command46_Click();     // "<<<"
    void List1_Click();         // a click on the address list
    void List1_DblClick();      // load an address file into the address box
    void Check14_Click();       // "Multiple Recipients"
    void Command14_Click();     // "Refresh"
    void Text12_DblClick();     // show the address window
    void cmdAttachment_Click(); // "Attachment"
    void Command13_Click();     // "Send Mail"
    // A send is under way (the window paints while the message goes out).
    bool sending() const { return sending_; }

    FileDialog CommonDialog1;
    std::optional<QString> showOpen();
    std::optional<QString> showSave();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    Parts p_;
    bool movingByKey_ = false; // an arrow key is moving through the address list
    bool sending_ = false;
};

} // namespace pelnar
