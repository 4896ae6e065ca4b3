#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace pelnar {

// The modeless "Please Wait!" window that long commands show while they work.
// Opening it while open, or closing it while closed, does nothing; one command
// may close the window another opened.
class PleaseWait : public QWidget {
    Q_OBJECT
  public:
    PleaseWait();

    void open();
    // Opens it with the Stop button shown, taking the input of the program's
    // other windows while it is open, so that the run's event handling lets
    // only Stop through.
    void openWithStop();
    void close(); // also clears the note
    // Stop was pressed since openWithStop().
    bool stopRequested() const { return stopRequested_; }

    // A line under the usual text while the work waits for something (empty: none).
    void setNote(const QString& note);

    QLabel* Label1;    // "Please Wait!"
    QLabel* Label2;    // "This message will disappear when the requested task(s) have been completed. ..."
    QPushButton* Stop; // "Stop"

  private:
    bool stopRequested_ = false;
    QLabel* note_; // hidden until setNote: what the work waits for
};

} // namespace pelnar
