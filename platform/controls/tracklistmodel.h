#pragma once

#include "platform/system/strings.h"

#include <QAbstractListModel>
#include <vector>

// The item list of the track list box: raw file-name bytes, decoded only for display.
class TrackListModel : public QAbstractListModel, public TStrings {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void clear() override;
    void add(const QByteArray& item) override;
    // The list emptied, then every name inserted in one change: a million rows inserted one at
    // a time cost more than the listing itself.
    void assign(std::vector<QByteArray> items) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QByteArray item(int index) const override;

private:
    std::vector<QByteArray> items_;
};
