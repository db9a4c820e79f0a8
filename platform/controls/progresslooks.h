#pragma once

#include <QImage>
#include <QRect>
#include <functional>
#include <optional>

class QPainter;

// A progress bar's looks, drawn by the style once per size, scale, style and palette: empty,
// full, and the moving end cut from a bar drawn part-way. A bar at any position is then these
// pictures side by side, copied rather than drawn, so that a move costs no antialiased paths.
// A style whose bar cannot be put together so (one whose fill changes along its length, say)
// is found out when the looks are made, and is drawn whole at every position.
//
// Columns are device pixels from the bar's left; an end is the device column where the style
// ends the filled part.
class ProgressLooks {
public:
    // Draws the bar with `progress` of `maximum` filled into a painter on an image of the
    // bar's size.
    using Draw = std::function<void(QPainter& painter, int progress, int maximum)>;

    // Makes the looks of a bar of `size` logical pixels at `ratio` device pixels to one,
    // whose filled part may run from `left` over `width` logical pixels. False, and no looks,
    // where the style's bar cannot be put together from them.
    bool make(QSize size, qreal ratio, int left, int width, const Draw& draw);
    void clear() { made_ = false; }
    bool made() const { return made_; }

    // The columns [from, to) that differ from the empty and the full bar when the end is at
    // `end`; nothing where the bar cannot be put together there (the end is too near either
    // side) and must be drawn whole.
    std::optional<std::pair<int, int>> endSpan(int end) const;

    // Paints, within `clip` (logical pixels), the empty bar, the full bar, or the bar with its
    // end at `end` (which endSpan must allow).
    void paintEmpty(QPainter& painter, const QRect& clip) const;
    void paintFull(QPainter& painter, const QRect& clip) const;
    void paintAt(QPainter& painter, int end, const QRect& clip) const;

private:
    QImage render(const Draw& draw, int progress, int maximum) const;
    // Copies columns [from, to) of image, starting at its column `source`, to the same
    // columns of the bar, within the clip's columns.
    void paintColumns(QPainter& painter, const QImage& image, int source, int from, int to,
                      const QRect& clip) const;
    QImage composed(int end) const;

    bool made_ = false;
    QSize size_;
    QSize pixels_;
    qreal ratio_ = 1;
    QImage empty_, full_, cut_; // cut_: the end, columns [cutFrom_, cutTo_) of a bar drawn part-way
    int cutFrom_ = 0, cutTo_ = 0;
    int cutEnd_ = 0;                  // the end that bar had
    int plainFrom_ = 0, plainTo_ = 0; // where the empty and the full bar are alike column to column
};
