#include "app/GridModel.h"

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
    if (role == Qt::DisplayRole) {
        const QByteArrayView cell = view_.rowSet().utf8(pos, index.column());
        // An address with an A-label domain is shown in its Unicode form.
        if (QLatin1StringView(cell.data(), cell.size()).contains(QLatin1StringView("xn--"), Qt::CaseInsensitive))
            if (auto address = mail::usableBareAddress(QString::fromUtf8(cell)))
                return address->address;
        return QString::fromUtf8(cell);
    }
    return view_.rowSet().value(pos, index.column());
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
    std::vector<qint64> next = sortedRowOrder(rows, column, order == Qt::AscendingOrder, order_);
    beginResetModel();
    order_ = std::move(next);
    endResetModel();
}

} // namespace pelnar
