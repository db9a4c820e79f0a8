#pragma once

#include <QByteArray>
#include <utility>
#include <vector>

// The string-list interface that the track listing fills. Names are raw file-name bytes; they
// are decoded only for display.
class TStrings {
public:
    virtual ~TStrings() = default;
    virtual void clear() = 0;
    virtual void add(const QByteArray& item) = 0;
    // The list replaced by items at once: what clear, then an add of each, leaves, told to
    // whoever watches the list as one change rather than a change per name.
    virtual void assign(std::vector<QByteArray> items) {
        clear();
        for (const QByteArray& item : items)
            add(item);
    }
    virtual int count() const = 0;
    virtual QByteArray item(int index) const = 0;
};

// A plain list in memory.
class TStringList : public TStrings {
public:
    void clear() override { items_.clear(); }
    void add(const QByteArray& item) override { items_.push_back(item); }
    void assign(std::vector<QByteArray> items) override { items_ = std::move(items); }
    // Empties the list, handing its names over.
    std::vector<QByteArray> take() { return std::exchange(items_, {}); }
    int count() const override { return static_cast<int>(items_.size()); }
    QByteArray item(int index) const override { return items_.at(static_cast<size_t>(index)); }
    const std::vector<QByteArray>& items() const { return items_; }

private:
    std::vector<QByteArray> items_;
};
