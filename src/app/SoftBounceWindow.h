#pragma once

#include "platform/Error.h"

#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QTableWidget;

namespace pelnar {

class Database;
class Ui;

// The addresses whose mail came back soft (full, suspended, expired, a fault on
// the way) or was refused because of the sender, with their counts: the soft
// ones are removed once they reach the rule beside the headings; the refusals
// say that the user's own mail is being blocked.
class SoftBounceWindow : public QWidget {
    Q_OBJECT
  public:
    SoftBounceWindow(Ui& ui, std::function<Result<Database*>()> database, QWidget* parent = nullptr);

    QTableWidget* grdBounces; // address, soft bounces, refused, first, last, last reason
    QLabel* lblCount;         // "N addresses" once the list is read
    QPushButton* cmdRefresh;  // "Refresh"
    QPushButton* cmdClose;    // "Close"

    void cmdRefresh_Click();

  private:
    Ui& ui_;
    std::function<Result<Database*>()> database_;
};

} // namespace pelnar
