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
        keys_.clear();
        sorted_ = RowSet();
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
    if (!keys_.empty())
        return view_.rowSet().positionOf(sorted_.rowId(gridRow));
    if (order_.empty())
        return gridRow;
    return order_[size_t(gridRow)];
}

const RowSet& GridModel::holder(int gridRow, qint64& row) const {
    if (!keys_.empty()) {
        row = gridRow;
        return sorted_;
    }
    row = rowSetPosition(gridRow);
    return view_.rowSet();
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
        Query::SortKeys keys = keys_;
        const QString field = rows.columnNames().at(column);
        // The same field clicked before adds nothing: the rows equal on it
        // now were equal on it then.
        keys.erase(std::remove_if(keys.begin(), keys.end(),
                                  [&](const Query::SortKey& k) { return k.field == field; }),
                   keys.end());
        keys.insert(keys.begin(), Query::SortKey{field, ascending});
        Result<RowSet> sorted = rows.sorted(keys);
        if (!sorted)
            return; // the grid keeps its order
        beginResetModel();
        keys_ = std::move(keys);
        sorted_ = std::move(*sorted);
        endResetModel();
        return;
    }
    std::vector<qint64> next = sortedRowOrder(rows, column, ascending, order_);
    beginResetModel();
    order_ = std::move(next);
    endResetModel();
}

} // namespace pelnar
