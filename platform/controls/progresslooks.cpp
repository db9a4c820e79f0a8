#include "platform/controls/progresslooks.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

bool sameColumn(const QImage& a, int xa, const QImage& b, int xb) {
    for (int y = 0; y < a.height(); ++y) {
        const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        if (rowA[xa] != rowB[xb])
            return false;
    }
    return true;
}

// The first and one past the last column where two bars differ; {columns, 0} where they are
// alike.
std::pair<int, int> differing(const QImage& a, const QImage& b) {
    int from = 0, to = a.width();
    while (from < to && sameColumn(a, from, b, from))
        ++from;
    while (to > from && sameColumn(a, to - 1, b, to - 1))
        --to;
    return from < to ? std::pair{from, to} : std::pair{a.width(), 0};
}

// The filled width nearest `near` whose end falls on a device pixel, so that the cut end is
// the style's own drawing, not a blend between two pixels; 0 if there is none close.
int alignedWidth(qreal ratio, int left, int width, int near) {
    for (int d = 0; d < 16; ++d)
        for (int k : {near + d, near - d}) {
            const qreal end = ratio * (left + k);
            if (k > 0 && k < width && std::abs(end - std::round(end)) < 1e-6)
                return k;
        }
    return 0;
}

// The logical rows of a band: at most MaxBandRows device rows, and a whole number of them
// where one fits, so that bands meet on a device row.
constexpr int MaxBandRows = 16;
int bandRows(qreal ratio) {
    const int most = std::max(1, int(MaxBandRows / ratio));
    for (int rows = most; rows > 0; --rows) {
        const qreal device = rows * ratio;
        if (std::abs(device - std::round(device)) < 1e-6)
            return rows;
    }
    return most;
}

// Filled logical pixels are drawn as progress of width * Steps: the style then fills exactly
// the pixels asked for, and one step more shows a bar begun even where no pixel is filled.
constexpr int Steps = 1024;

} // namespace

QImage ProgressLooks::render(int progress, int maximum) const {
    QImage image(pixels_, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio_);
    QPainter painter(&image);
    // Drawn in clipped bands of a few device rows: Qt's raster engine hands a fill of many
    // spans to its thread pool, and each new look would wake the pool's threads. Each band is
    // drawn whole, clipped, and copied within the same clip, so the bands meet without a seam.
    const int band = bandRows(ratio_);
    QImage drawn(pixels_, QImage::Format_RGB32);
    drawn.setDevicePixelRatio(ratio_);
    for (int top = 0; top < size_.height() + 1; top += band) {
        const QRect rows(0, top, size_.width() + 1, band);
        {
            QPainter bandPainter(&drawn);
            bandPainter.setClipRect(rows);
            draw_(bandPainter, progress, maximum);
        }
        painter.setClipRect(rows);
        painter.drawImage(QPointF(0, 0), drawn);
    }
    return image;
}

QImage ProgressLooks::renderEndingAt(int end) const {
    const int filled = std::clamp(int(std::floor(end / ratio_ - left_ + 1e-9)), 0, width_ - 1);
    return render(filled * Steps + 1, width_ * Steps);
}

bool ProgressLooks::make(QSize size, qreal ratio, int left, int width, Draw draw) {
    made_ = false;
    sides_.clear();
    size_ = size;
    ratio_ = ratio;
    left_ = left;
    width_ = width;
    draw_ = std::move(draw);
    pixels_ = QSize(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio)));
    const int k0 = alignedWidth(ratio, left, width, width / 2);
    const int k1 = alignedWidth(ratio, left, width, width / 3);
    if (pixels_.isEmpty() || k0 == 0 || k1 == 0 || k1 == k0)
        return false;
    empty_ = render(0, width);
    full_ = render(width, width);
    const QImage part = render(k0 * Steps, width * Steps);
    const int columns = pixels_.width();
    const int from = differing(part, full_).first, to = differing(part, empty_).second;
    if (from == columns || to == 0)
        return false; // the style shows no progress
    cutEnd_ = int(std::round(ratio * (left + k0)));
    cutFrom_ = from;
    cutTo_ = std::max(to, from);
    cut_ = part.copy(cutFrom_, 0, cutTo_ - cutFrom_, pixels_.height());
    // The cut may move only where both bars repeat the same column, and keeps its width clear
    // of where they stop: a short fill's rounded start may reach into the end's shading.
    const int at = std::clamp(cutEnd_, 0, columns - 1);
    const auto plain = [&](int x) {
        return sameColumn(full_, x, full_, at) && sameColumn(empty_, x, empty_, at);
    };
    int plainFrom = at, plainTo = at + 1;
    while (plainFrom > 0 && plain(plainFrom - 1))
        --plainFrom;
    while (plainTo < columns && plain(plainTo))
        ++plainTo;
    const int clear = cutTo_ - cutFrom_;
    firstCut_ = plainFrom + clear + (cutEnd_ - cutFrom_);
    lastCut_ = plainTo - clear - (cutTo_ - cutEnd_);
    if (firstCut_ > cutEnd_ || lastCut_ < cutEnd_)
        return false;
    // The ends nearer the sides reach no further than the nearest of them that the cut misses.
    leftTo_ = std::max(differing(renderEndingAt(firstCut_ - 1), empty_).second, 1);
    rightFrom_ = std::min(differing(renderEndingAt(lastCut_ + 1), full_).first, columns - 1);
    // Put together at another width, the bar must be what the style draws there.
    made_ = true;
    const int otherEnd = int(std::round(ratio * (left + k1)));
    made_ = composable(otherEnd) && composed(otherEnd) == render(k1 * Steps, width * Steps);
    return made_;
}

void ProgressLooks::clear() {
    made_ = false;
    empty_ = full_ = cut_ = QImage();
    sides_.clear();
}

bool ProgressLooks::composable(int end) const {
    return end >= firstCut_ && end <= lastCut_;
}

ProgressLooks::Span ProgressLooks::spanAt(int end) const {
    if (composable(end))
        return {cutFrom_ + end - cutEnd_, cutTo_ + end - cutEnd_};
    return end < cutEnd_ ? Span{0, leftTo_} : Span{rightFrom_, pixels_.width()};
}

const QImage* ProgressLooks::sideLook(int end) {
    if (const auto found = sides_.find(end); found != sides_.end())
        return &found->second;
    const QImage drawn = renderEndingAt(end);
    const bool left = end < cutEnd_;
    const auto reach = differing(drawn, left ? empty_ : full_);
    if (reach.first < reach.second && (left ? reach.second > leftTo_ : reach.first < rightFrom_))
        return nullptr;
    const int from = left ? 0 : rightFrom_, to = left ? leftTo_ : pixels_.width();
    return &sides_.emplace(end, drawn.copy(from, 0, to - from, pixels_.height())).first->second;
}

void ProgressLooks::paintColumns(QPainter& painter, const QImage& image, int imageFrom, int from,
                                 int to, const QRect& clip) const {
    const int clipFrom = int(std::floor(clip.left() * ratio_));
    const int clipTo = int(std::ceil((clip.right() + 1) * ratio_));
    const int a = std::max({from, clipFrom, 0}), b = std::min({to, clipTo, pixels_.width()});
    if (a >= b)
        return;
    painter.drawImage(QRectF(a / ratio_, 0, (b - a) / ratio_, pixels_.height() / ratio_), image,
                      QRectF(a - imageFrom, 0, b - a, pixels_.height()));
}

void ProgressLooks::paintSpan(QPainter& painter, const QImage& end, Span span,
                              const QRect& clip) const {
    paintColumns(painter, full_, 0, 0, span.first, clip);
    paintColumns(painter, end, span.first, span.first, span.second, clip);
    paintColumns(painter, empty_, 0, span.second, pixels_.width(), clip);
}

void ProgressLooks::paintEmpty(QPainter& painter, const QRect& clip) const {
    paintColumns(painter, empty_, 0, 0, pixels_.width(), clip);
}

void ProgressLooks::paintFull(QPainter& painter, const QRect& clip) const {
    paintColumns(painter, full_, 0, 0, pixels_.width(), clip);
}

bool ProgressLooks::paintAt(QPainter& painter, int end, const QRect& clip) {
    const QImage* look = composable(end) ? &cut_ : sideLook(end);
    if (!look) {
        made_ = false;
        return false;
    }
    paintSpan(painter, *look, spanAt(end), clip);
    return true;
}

QImage ProgressLooks::composed(int end) const {
    QImage image(pixels_, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio_);
    QPainter painter(&image);
    paintSpan(painter, cut_, spanAt(end), QRect(QPoint(0, 0), size_));
    return image;
}
