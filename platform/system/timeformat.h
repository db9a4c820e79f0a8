#pragma once

#include <QString>
#include <ctime>

// The local time and date of t in the C library's formats for the user's LC_TIME ("%X" and
// "%x"): like the desktop's long time and short date, without a time-zone name. Each call reads
// the time zone again.
QString longTimeText(std::time_t t);
QString shortDateText(std::time_t t);

// The clock's two texts, made again only when the second changes: a clock that ticks ten
// times a second then reads the time zone and formats once a second, not twenty times.
class ClockTexts {
public:
    void update(std::time_t now);
    const QString& time() const { return time_; }
    const QString& date() const { return date_; }

private:
    std::time_t shown_ = -1;
    QString time_;
    QString date_;
};
