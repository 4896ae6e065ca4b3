#pragma once

#include <QLabel>

class QStatusBar;

namespace pelnar {

// The line in the main window's status bar that tells what the last command
// did, with its counts ("Sent to 3 recipients."). It adds no box of its own:
// the message boxes a command shows stay as they are. The line stays until
// the next command tells its own.
class ResultLine : public QLabel {
    Q_OBJECT
  public:
    explicit ResultLine(QStatusBar* bar);

    // details: what the line's tooltip shows besides the line (a program's
    // output, say), so that it is at hand without filling a message box.
    void tell(const QString& line, const QString& details = {});
};

} // namespace pelnar
