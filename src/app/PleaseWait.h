#pragma once

#include <QWidget>

class QLabel;

namespace pelnar {

// The modeless "Please Wait!" window that long commands show while they work.
// Opening it while open, or closing it while closed, does nothing; one command
// may close the window another opened.
class PleaseWait : public QWidget {
    Q_OBJECT
public:
    PleaseWait();

    void open();
    void close(); // also clears the note

    // A line under the usual text while the work waits for something (empty: none).
    void setNote(const QString& note);

    QLabel* Label1;
    QLabel* Label2;

private:
    QLabel* note_;
};

} // namespace pelnar
