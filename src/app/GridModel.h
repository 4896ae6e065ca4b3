#pragma once

#include "database/DataView.h"

#include <QAbstractTableModel>
#include <vector>

namespace pelnar {

// The grid's model over a data view's row set: a header of field names, one
// grid row per row of the set, read straight from the snapshot. Sorting only
// reorders the grid (a permutation); rowSetPosition() maps a grid row back to
// the row set, so a click after a sort acts on the row the user sees. A set
// read in windows is sorted by the database: the grid then shows a sorted set
// of the same snapshot, read in windows in the sort's order, and a grid row
// maps back to the row set through its row id.
class GridModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit GridModel(DataView& view, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Sorts the grid's rows on a column: cells that both hold numbers compare as
    // numbers, others as text.
    void sortRows(int column, Qt::SortOrder order);
    qint64 rowSetPosition(int gridRow) const;
    // The whole text of a cell (also of a long one the grid shows cut).
    QString cellText(int gridRow, int column) const;

  private:
    // The row set that holds a grid row, and the row in it.
    const RowSet& holder(int gridRow, qint64& row) const;

    DataView& view_;
    std::vector<qint64> order_; // row set positions; empty: the row set's own order
    // A set sorted by the database: its keys, the last clicked first (a
    // stable sort on each click is an order on all of them), and its rows.
    Query::SortKeys keys_;
    RowSet sorted_;
};

} // namespace pelnar
