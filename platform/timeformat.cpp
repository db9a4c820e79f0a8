#include "platform/timeformat.h"

#include "platform/codepage.h"

static QString format(std::time_t t, const char* pattern) {
    tzset(); // a changed time zone shows from the next tick on
    std::tm local{};
    localtime_r(&t, &local);
    char buffer[128];
    const std::size_t n = std::strftime(buffer, sizeof buffer, pattern, &local);
    return decodeLocaleText(QByteArray(buffer, static_cast<int>(n)));
}

QString longTimeText(std::time_t t) {
    return format(t, "%X");
}

QString shortDateText(std::time_t t) {
    return format(t, "%x");
}
