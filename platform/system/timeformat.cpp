/*
 * Breaks a time down into local fields, has strftime write them in the locale's format and decodes
 * the bytes to text; ClockTexts keeps the texts of the second it last showed.
 */
#include "platform/system/timeformat.h"

#include "platform/system/codepage.h"

static QString format(const std::tm& local, const char* pattern) {
    char buffer[128];
    // A text that does not fit gives 0, so nothing of the buffer is then decoded.
    const std::size_t n = std::strftime(buffer, sizeof buffer, pattern, &local);
    return decodeLocaleText(QByteArray(buffer, static_cast<int>(n)));
}

static std::tm localTime(std::time_t t) {
    tzset(); // a changed time zone shows from the next second on
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

QString longTimeText(std::time_t t) {
    return format(localTime(t), "%X");
}

QString shortDateText(std::time_t t) {
    return format(localTime(t), "%x");
}

void ClockTexts::update(std::time_t now) {
    if (now == shown_)
        return;
    shown_ = now;
    const std::tm local = localTime(now);
    time_ = format(local, "%X");
    date_ = format(local, "%x");
}
