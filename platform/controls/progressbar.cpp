#include "platform/controls/progressbar.h"

#include <QMouseEvent>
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
    if (dragging_)
        return; // the pointer places the bar until the button is let go
    position = std::clamp(position, 0, max_);
    if (position == position_)
        return; // ten ticks a second while stopped or paused: nothing to do
    position_ = position;
    setValue(position_);
    repaintIfMoved();
}

QRect TProgressBar::groove() const {
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    return style()->subElementRect(QStyle::SE_ProgressBarGroove, &option, this);
}

int TProgressBar::filledPixels() const {
    if (max_ == 0)
        return 0;
    return static_cast<int>(static_cast<qint64>(groove().width()) * position_ / max_);
}

void TProgressBar::follow(const QMouseEvent* event) {
    const QRect g = groove();
    const qint64 x = std::clamp<qint64>(qRound(event->position().x()) - g.left(), 0, g.width());
    position_ = static_cast<int>(g.width() > 0 ? x * max_ / g.width() : 0);
    setValue(position_);
    repaintIfMoved();
}

void TProgressBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || max_ == 0) {
        QProgressBar::mousePressEvent(event);
        return;
    }
    dragging_ = true;
    follow(event);
}

void TProgressBar::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_)
        follow(event);
}

void TProgressBar::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragging_ || event->button() != Qt::LeftButton)
        return;
    follow(event);
    dragging_ = false;
    emit seekRequested(position_);
}

void TProgressBar::repaintIfMoved() {
    const int pixels = filledPixels();
    if (pixels == shownPixels_)
        return;
    shownPixels_ = pixels;
    update();
}
