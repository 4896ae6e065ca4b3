#include "app/GridModel.h"

#include "database/celltext.h"
#include "database/roworder.h"
#include "platform/mail/address.h"

#include <algorithm>
#include <limits>

namespace pelnar {

GridModel::GridModel(DataView& view, QObject* parent) : QAbstractTableModel(parent), view_(view) {
    // The reset brackets the replacement of the row set, as item views expect.
    connect(&view_, &DataView::rowSetAboutToChange, this, [this]() { beginResetModel(); });
    connect(&view_, &DataView::rowSetChanged, this, [this]() {
        order_.clear();
        shown_.clear();
        orderHoldsRowIds_ = false;
        endResetModel();
    });
}

int GridModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    return int(std::min<qint64>(view_.rowSet().rowCount(), std::numeric_limits<int>::max()));
}

int GridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : view_.rowSet().columnCount();
}

qint64 GridModel::rowSetPosition(int gridRow) const {
    if (gridRow < 0 || gridRow >= rowCount())
        return -1;
    if (order_.empty())
        return gridRow;
    return orderHoldsRowIds_ ? view_.rowSet().positionOf(order_[size_t(gridRow)]) : order_[size_t(gridRow)];
}

const RowSet& GridModel::holder(int gridRow, qint64& row) const {
    if (!orderHoldsRowIds_) {
        row = rowSetPosition(gridRow);
        return view_.rowSet();
    }
    static const RowSet none;
    row = -1;
    if (gridRow < 0 || gridRow >= rowCount())
        return none;
    const qint64 first = gridRow - gridRow % RowSet::kWindowRows;
    auto found =
        std::find_if(shown_.begin(), shown_.end(), [first](const Shown& s) { return s.first == first; });
    if (found == shown_.end()) {
        const auto from = order_.begin() + first;
        const auto to = order_.begin() + std::min<qint64>(first + RowSet::kWindowRows, qint64(order_.size()));
        // Two windows: a screen may show the end of one and the start of the next.
        if (shown_.size() >= 2)
            shown_.erase(shown_.begin());
        shown_.push_back(Shown{first, view_.rowSet().rowsWithIds(std::vector<qint64>(from, to))});
        found = shown_.end() - 1;
    }
    row = gridRow - first;
    if (row >= found->rows.rowCount())
        row = -1;
    return found->rows;
}

QString GridModel::cellText(int gridRow, int column) const {
    qint64 row = -1;
    const RowSet& rows = holder(gridRow, row);
    if (row < 0 || column < 0 || column >= columnCount())
        return {};
    return rows.value(row, column);
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    qint64 row = -1;
    const RowSet& rows = holder(index.row(), row);
    if (row < 0 || index.column() >= columnCount())
        return {};
    // A grid cell shows one line: the stored beginning of a long text is
    // enough, and painting then never reads the table.
    if (role == Qt::DisplayRole) {
        const QByteArrayView cell = rows.utf8(row, index.column());
        // An address with an A-label domain is shown in its Unicode form.
        if (QLatin1StringView(cell.data(), cell.size())
                .contains(QLatin1StringView("xn--"), Qt::CaseInsensitive))
            if (auto address = mail::usableBareAddress(celltext::fromUtf8(cell)))
                return address->address;
        return celltext::fromUtf8(cell);
    }
    return rows.value(row, index.column());
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section < columnCount() ? view_.rowSet().columnNames().at(section) : QVariant();
    return {};
}

void GridModel::sortRows(int column, Qt::SortOrder order) {
    const RowSet& rows = view_.rowSet();
    if (column < 0 || column >= rows.columnCount())
        return;
    const bool ascending = order == Qt::AscendingOrder;
    if (rows.isWindowed()) {
        // Ties keep the grid's order before.
        Result<std::vector<qint64>> ids =
            rows.sortedRowIds({rows.columnNames().at(column), ascending}, order_);
        if (!ids)
            return; // the grid keeps its order
        beginResetModel();
        order_ = std::move(*ids);
        orderHoldsRowIds_ = true;
        shown_.clear();
        endResetModel();
        return;
    }
    std::vector<qint64> next = sortedRowOrder(rows, column, ascending, order_);
    beginResetModel();
    order_ = std::move(next);
    endResetModel();
}

} // namespace pelnar
