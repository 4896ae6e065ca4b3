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
    void close();

    QLabel* Label1;
    QLabel* Label2;
};

} // namespace pelnar
