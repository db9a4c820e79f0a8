#pragma once

#include <QImage>
#include <QRect>
#include <functional>
#include <map>
#include <utility>

class QPainter;

// A progress bar's looks, drawn by the style once per size, scale, style and palette: empty,
// full, the moving end cut from a bar drawn part-way, and, near either side where the end
// meets the rounded ends, each end as the style draws it, drawn the first time it is shown. A
// bar at any position is then these pictures side by side, copied rather than drawn, so that
// a move costs no antialiased paths. A style whose bar cannot be put together so (one whose
// fill changes along its length, say) is found out when the looks are made, and is drawn whole.
//
// Columns are device pixels from the bar's left; an end is the device column where the filled
// part ends.
class ProgressLooks {
public:
    // Draws the bar with `progress` of `maximum` filled into a painter on an image of the
    // bar's size.
    using Draw = std::function<void(QPainter& painter, int progress, int maximum)>;
    // Columns [first, second): left of them a look is the full bar, right of them the empty one.
    using Span = std::pair<int, int>;

    // Makes the looks of a bar of `size` logical pixels at `ratio` device pixels to one, whose
    // filled part may run from `left` over `width` logical pixels. False, and no looks, where
    // the style's bar cannot be put together from them.
    bool make(QSize size, qreal ratio, int left, int width, Draw draw);
    bool made() const { return made_; }
    void clear();

    Span emptySpan() const { return {0, 0}; }
    Span fullSpan() const { return {pixels_.width(), pixels_.width()}; }
    Span spanAt(int end) const;

    // Paints, within `clip` (logical pixels), the empty bar, the full bar, or the bar with its
    // end at `end`. False, and nothing painted, where the style's drawing near a side reaches
    // further than the looks allow; the looks are then given up.
    void paintEmpty(QPainter& painter, const QRect& clip) const;
    void paintFull(QPainter& painter, const QRect& clip) const;
    bool paintAt(QPainter& painter, int end, const QRect& clip);

private:
    QImage render(int progress, int maximum) const;
    // The bar as the style draws it with its end at or just before `end`.
    QImage renderEndingAt(int end) const;
    bool composable(int end) const;
    // Copies columns [from, to) of the bar from `image`, whose first column is the bar's column
    // `imageFrom`, within the clip's columns.
    void paintColumns(QPainter& painter, const QImage& image, int imageFrom, int from, int to,
                      const QRect& clip) const;
    // The full bar left of the span, `end` (the span's columns) in it, the empty bar right of it.
    void paintSpan(QPainter& painter, const QImage& end, Span span, const QRect& clip) const;
    QImage composed(int end) const;
    const QImage* sideLook(int end);

    bool made_ = false;
    QSize size_;
    QSize pixels_;
    qreal ratio_ = 1;
    int left_ = 0, width_ = 0;
    Draw draw_;
    QImage empty_, full_, cut_; // cut_: the end, columns [cutFrom_, cutTo_) of a bar drawn part-way
    int cutFrom_ = 0, cutTo_ = 0;
    int cutEnd_ = 0;                 // the end that bar had
    int firstCut_ = 0, lastCut_ = 0; // the ends the cut may take
    int leftTo_ = 0, rightFrom_ = 0; // the spans of the ends nearer the sides
    std::map<int, QImage> sides_; // those ends as drawn: columns [0, leftTo_) or [rightFrom_, ...)
};
