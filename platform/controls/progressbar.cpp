#include "platform/controls/progressbar.h"

#include <QStyle>
#include <QStyleOptionProgressBar>
#include <algorithm>

TProgressBar::TProgressBar(QWidget* parent) : QProgressBar(parent) {
    setTextVisible(false);
    setRange(0, max_);
    setValue(0);
}

void TProgressBar::setMax(int max) {
    max_ = std::max(0, max);
    position_ = std::min(position_, max_);
    setRange(0, max_ == 0 ? 1 : max_);
    setValue(position_);
    repaintIfMoved();
}

void TProgressBar::setPosition(int position) {
    position = std::clamp(position, 0, max_);
    if (position == position_)
        return; // ten ticks a second while stopped or paused: nothing to do
    position_ = position;
    setValue(position_);
    repaintIfMoved();
}

int TProgressBar::filledPixels() const {
    if (max_ == 0)
        return 0;
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    const int groove = style()->subElementRect(QStyle::SE_ProgressBarGroove, &option, this).width();
    return static_cast<int>(static_cast<qint64>(groove) * position_ / max_);
}

void TProgressBar::repaintIfMoved() {
    const int pixels = filledPixels();
    if (pixels == shownPixels_)
        return;
    shownPixels_ = pixels;
    update();
}
