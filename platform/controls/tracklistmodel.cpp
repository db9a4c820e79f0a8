/*
 * Stores rows as raw bytes and announces every change to attached views through the paired begin
 * and end calls Qt requires around it. Text is made from the bytes when a view asks for a row.
 */
#include "platform/controls/tracklistmodel.h"

#include "platform/system/error.h"

#include <QFile>

int TrackListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a real row has no children.
    return parent.isValid() ? 0 : count();
}

QVariant TrackListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count())
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return QFile::decodeName(items_[static_cast<size_t>(index.row())]);
    return {};
}

void TrackListModel::clear() {
    // An already empty list sends views no reset.
    if (items_.empty())
        return;
    beginResetModel();
    items_.clear();
    endResetModel();
}

void TrackListModel::add(const QByteArray& item) {
    const int row = count();
    beginInsertRows(QModelIndex(), row, row);
    items_.push_back(item);
    endInsertRows();
}

void TrackListModel::assign(std::vector<QByteArray> items) {
    clear();
    // An empty insertion would announce the invalid range 0 to -1.
    if (items.empty())
        return;
    // As the names one by one would, but told once: a view keeps its state as it would then.
    beginInsertRows(QModelIndex(), 0, static_cast<int>(items.size()) - 1);
    items_ = std::move(items);
    endInsertRows();
}

QByteArray TrackListModel::item(int index) const {
    if (index < 0 || index >= count())
        throw PlatformError("List index out of bounds (" + std::to_string(index) + ")");
    return items_[static_cast<size_t>(index)];
}
