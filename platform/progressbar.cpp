/*
 * Keeps the maximum and position in its own fields, at 0 or above, and mirrors each change into
 * the underlying QProgressBar.
 */
#include "platform/progressbar.h"

#include <algorithm>

TProgressBar::TProgressBar(QWidget* parent) : QProgressBar(parent) {
    setTextVisible(false);
    setRange(0, max_);
    setValue(0);
}

void TProgressBar::setMax(int max) {
    max_ = std::max(0, max);
    // Lowering the maximum from 100 to 40 pulls a position of 70 down to 40.
    position_ = std::min(position_, max_);
    setRange(0, max_ == 0 ? 1 : max_);
    setValue(position_);
}

void TProgressBar::setPosition(int position) {
    position_ = std::clamp(position, 0, max_);
    setValue(position_);
}
