#include "app/unit1.h"

#include "platform/timeformat.h"

#include <QLabel>
#include <ctime>

void TForm1::Timer1Timer() {
    const std::time_t now = std::time(nullptr);
    Label7->setText(longTimeText(now));
    Label8->setText(shortDateText(now));
}
