#include "app/GridModel.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <limits>

namespace pelnar {

GridModel::GridModel(DataView& view, QObject* parent) : QAbstractTableModel(parent), view_(view) {
    // The reset brackets the replacement of the row set, as item views expect.
    connect(&view_, &DataView::rowSetAboutToChange, this, [this]() { beginResetModel(); });
    connect(&view_, &DataView::rowSetChanged, this, [this]() {
        order_.clear();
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
    const qint64 pos = rowSetPosition(index.row());
    if (pos < 0 || index.column() >= columnCount())
        return {};
    // A grid cell shows one line: the stored beginning of a long text is
    // enough, and painting then never reads the table.
    if (role == Qt::DisplayRole)
        return QString::fromUtf8(view_.rowSet().utf8(pos, index.column()));
    return view_.rowSet().value(pos, index.column());
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section < columnCount() ? view_.rowSet().columnNames().at(section) : QVariant();
    return {};
}

namespace {

// A cell that reads as a finite number, for the grid's generic comparison.
std::optional<double> numberOf(QByteArrayView utf8) {
    if (utf8.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double d = utf8.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

} // namespace

void GridModel::sortRows(int column, Qt::SortOrder order) {
    const RowSet& rows = view_.rowSet();
    if (column < 0 || column >= rows.columnCount())
        return;
    const qint64 n = rows.rowCount();
    // Numbers are parsed once; texts are compared in place in the snapshot
    // (UTF-8 byte order is code point order), so a sort copies no cell.
    std::vector<double> numbers(static_cast<size_t>(n));
    std::vector<bool> isNumber(static_cast<size_t>(n));
    for (qint64 i = 0; i < n; ++i) {
        const auto d = numberOf(rows.utf8(i, column));
        isNumber[size_t(i)] = d.has_value();
        numbers[size_t(i)] = d.value_or(0);
    }
    std::vector<qint64> next(static_cast<size_t>(n));
    for (qint64 i = 0; i < n; ++i)
        next[size_t(i)] = order_.empty() ? i : order_[size_t(i)];
    // positions are row set positions
    auto less = [&](qint64 a, qint64 b) {
        // Numbers before texts: comparing a number with a text as texts would
        // not be an order at all ("9" < "10" < "1a" < "9"), and the sort
        // needs one.
        if (isNumber[size_t(a)] != isNumber[size_t(b)])
            return bool(isNumber[size_t(a)]);
        if (isNumber[size_t(a)])
            return numbers[size_t(a)] < numbers[size_t(b)];
        return rows.utf8(a, column) < rows.utf8(b, column);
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
