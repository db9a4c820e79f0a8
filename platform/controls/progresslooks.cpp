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

} // namespace

QImage ProgressLooks::render(const Draw& draw, int progress, int maximum) const {
    QImage image(pixels_, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio_);
    QPainter painter(&image);
    draw(painter, progress, maximum);
    return image;
}

bool ProgressLooks::make(QSize size, qreal ratio, int left, int width, const Draw& draw) {
    made_ = false;
    size_ = size;
    ratio_ = ratio;
    pixels_ = QSize(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio)));
    const int k0 = alignedWidth(ratio, left, width, width / 2);
    const int k1 = alignedWidth(ratio, left, width, width / 3);
    if (pixels_.isEmpty() || k0 == 0 || k1 == 0 || k1 == k0)
        return false;
    // Progress drawn as filled logical pixels of a bar as wide as the contents.
    empty_ = render(draw, 0, width);
    full_ = render(draw, width, width);
    const QImage part = render(draw, k0, width);
    const int columns = pixels_.width();
    int from = 0;
    while (from < columns && sameColumn(part, from, full_, from))
        ++from;
    int to = columns;
    while (to > 0 && sameColumn(part, to - 1, empty_, to - 1))
        --to;
    if (from == columns || to == 0)
        return false; // the style shows no progress
    to = std::max(to, from);
    cutEnd_ = int(std::round(ratio * (left + k0)));
    // The cut end may move only where both bars repeat the same column.
    int plainFrom = std::clamp(cutEnd_, 0, columns - 1), plainTo = plainFrom + 1;
    const int at = plainFrom;
    const auto plain = [&](int x) {
        return sameColumn(full_, x, full_, at) && sameColumn(empty_, x, empty_, at);
    };
    while (plainFrom > 0 && plain(plainFrom - 1))
        --plainFrom;
    while (plainTo < columns && plain(plainTo))
        ++plainTo;
    if (from < plainFrom || to > plainTo)
        return false;
    plainFrom_ = plainFrom;
    plainTo_ = plainTo;
    cutFrom_ = from;
    cutTo_ = to;
    cut_ = part.copy(from, 0, to - from, pixels_.height());
    // Put together at another width, the bar must be what the style draws there.
    made_ = true;
    const int otherEnd = int(std::round(ratio * (left + k1)));
    made_ = endSpan(otherEnd) && composed(otherEnd) == render(draw, k1, width);
    return made_;
}

std::optional<std::pair<int, int>> ProgressLooks::endSpan(int end) const {
    const int shift = end - cutEnd_;
    const int from = cutFrom_ + shift, to = cutTo_ + shift;
    // Kept a cut's width clear of the sides: a short fill's rounded start may reach into the
    // end's antialiasing.
    const int clear = cutTo_ - cutFrom_;
    if (!made_ || from - clear < plainFrom_ || to + clear > plainTo_)
        return std::nullopt;
    return std::pair{from, to};
}

void ProgressLooks::paintColumns(QPainter& painter, const QImage& image, int source, int from,
                                 int to, const QRect& clip) const {
    const int clipFrom = int(std::floor(clip.left() * ratio_));
    const int clipTo = int(std::ceil((clip.right() + 1) * ratio_));
    const int a = std::max({from, clipFrom, 0}), b = std::min({to, clipTo, pixels_.width()});
    if (a >= b)
        return;
    painter.drawImage(QRectF(a / ratio_, 0, (b - a) / ratio_, pixels_.height() / ratio_), image,
                      QRectF(source + a - from, 0, b - a, pixels_.height()));
}

void ProgressLooks::paintEmpty(QPainter& painter, const QRect& clip) const {
    paintColumns(painter, empty_, 0, 0, pixels_.width(), clip);
}

void ProgressLooks::paintFull(QPainter& painter, const QRect& clip) const {
    paintColumns(painter, full_, 0, 0, pixels_.width(), clip);
}

void ProgressLooks::paintAt(QPainter& painter, int end, const QRect& clip) const {
    const int shift = end - cutEnd_;
    const int from = cutFrom_ + shift, to = cutTo_ + shift;
    paintColumns(painter, full_, 0, 0, from, clip);
    paintColumns(painter, cut_, 0, from, to, clip);
    paintColumns(painter, empty_, to, to, pixels_.width(), clip);
}

QImage ProgressLooks::composed(int end) const {
    QImage image(pixels_, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio_);
    QPainter painter(&image);
    paintAt(painter, end, QRect(QPoint(0, 0), size_));
    return image;
}
