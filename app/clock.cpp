/*
 * Shows the current time and date in two labels on each timer tick.
 */
#include "app/unit1.h"

#include "platform/system/timeformat.h"

#include <QLabel>
#include <ctime>

void TForm1::Timer1Timer() {
    // Both labels are read after this update, so they show the same second.
    clockTexts_->update(std::time(nullptr));
    Label7->setText(clockTexts_->time());
    Label8->setText(clockTexts_->date());
}
