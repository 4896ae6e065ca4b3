#pragma once

#include <QWidget>

class QTableView;

namespace pelnar {

// "View Large Screen": a larger window on the master grid. It shows the same
// model and shares the grid's selection, so a click here is a click on the
// grid, and "Delete A Record" and "Sort" act on the row selected in either.
class LargeScreen : public QWidget {
    Q_OBJECT
  public:
    explicit LargeScreen(QTableView& grid);

    // Shows the window over the main window, with the grid's column widths.
    void showOver(QWidget& mainWindow);

    QTableView* grid; // the master view, full screen ("Master table")

  private:
    QTableView& source_;
};

} // namespace pelnar
