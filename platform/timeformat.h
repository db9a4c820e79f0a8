#pragma once

#include <QString>
#include <ctime>

// The local time and date of t in the C library's formats for the user's LC_TIME ("%X" and
// "%x"): like the desktop's long time and short date, without a time-zone name.
QString longTimeText(std::time_t t);
QString shortDateText(std::time_t t);
