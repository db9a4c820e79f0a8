#pragma once

#include <QByteArray>
#include <vector>

// The string-list interface that the track listing fills: clear, then add names one by one.
// Names are raw file-name bytes; they are decoded only for display.
class TStrings {
public:
    virtual ~TStrings() = default;
    virtual void clear() = 0;
    virtual void add(const QByteArray& item) = 0;
    virtual int count() const = 0;
    virtual QByteArray item(int index) const = 0;
};

// A plain list in memory.
class TStringList : public TStrings {
public:
    void clear() override { items_.clear(); }
    void add(const QByteArray& item) override { items_.push_back(item); }
    int count() const override { return static_cast<int>(items_.size()); }
    QByteArray item(int index) const override { return items_.at(static_cast<size_t>(index)); }
    const std::vector<QByteArray>& items() const { return items_; }

private:
    std::vector<QByteArray> items_;
};
