#include "app/GridModel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pelnar {

GridModel::GridModel(DataView& view, QObject* parent) : QAbstractTableModel(parent), view_(view) {
    connect(&view_, &DataView::rowSetChanged, this, &GridModel::reset);
}

void GridModel::reset() {
    beginResetModel();
    order_.clear();
    endResetModel();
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
    return order_.empty() ? gridRow : order_[size_t(gridRow)];
}

QString GridModel::cellText(int gridRow, int column) const {
    const qint64 pos = rowSetPosition(gridRow);
    if (pos < 0 || column < 0 || column >= columnCount())
        return {};
    return view_.rowSet().value(pos, column);
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    return cellText(index.row(), index.column());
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
    const qint64 n = rows.rowCount();
    struct Key {
        bool isNumber;
        double number;
        QString text;
    };
    std::vector<Key> keys(static_cast<size_t>(n));
    for (qint64 i = 0; i < n; ++i) {
        QString t = rows.value(i, column);
        bool ok = false;
        const double d = t.toDouble(&ok);
        // "nan" and "inf" read as numbers but do not order as ones.
        keys[size_t(i)] = Key{ok && std::isfinite(d), d, std::move(t)};
    }
    std::vector<qint64> next(static_cast<size_t>(n));
    for (qint64 i = 0; i < n; ++i)
        next[size_t(i)] = order_.empty() ? i : order_[size_t(i)];
    // keys are indexed by row set position
    auto less = [&](qint64 a, qint64 b) {
        const Key& x = keys[size_t(a)];
        const Key& y = keys[size_t(b)];
        // Numbers before texts: comparing a number with a text as texts would
        // not be an order at all ("9" < "10" < "1a" < "9"), and the sort
        // needs one.
        if (x.isNumber != y.isNumber)
            return x.isNumber;
        if (x.isNumber)
            return x.number < y.number;
        return x.text < y.text;
    };
    beginResetModel();
    if (order == Qt::AscendingOrder)
        std::stable_sort(next.begin(), next.end(), less);
    else
        std::stable_sort(next.begin(), next.end(), [&](qint64 a, qint64 b) { return less(b, a); });
    order_ = std::move(next);
    endResetModel();
}

} // namespace pelnar
