#pragma once

#include "platform/controls/progresslooks.h"

#include <QPalette>
#include <QStyle>
#include <QWidget>

class QStyleOptionProgressBar;

// A progress bar whose maximum may be 0 (nothing loaded): it then shows an empty bar, where a
// plain QProgressBar would show a busy animation. It looks as the style draws a progress bar,
// and moves by every device pixel, but costs little while a track plays: it is opaque, a move
// repaints only the strip between the old end and the new one, copied from looks the style
// drew once (ProgressLooks), and nothing is formatted or announced unless a screen reader
// listens. With a maximum, a click asks to move to the clicked point: while the left button is
// held the bar follows the pointer (and ignores setPosition), and seekRequested comes once, at
// the release.
class TProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit TProgressBar(QWidget* parent = nullptr);
    // Makes assistive technology see every such bar as a slider of whole seconds that seeks;
    // once, by the application.
    static void installAccessibility();
    // Media time is in milliseconds: what a screen reader reads and sets is whole seconds.
    static constexpr int UnitsPerSecond = 1000;
    static int seconds(int units);
    // Asks for a seek to seconds, held to the track, as a click there would; nothing while
    // nothing is loaded.
    void seekToSeconds(double seconds);

    int max() const { return max_; }
    void setMax(int max);
    int position() const { return position_; }
    void setPosition(int position);

    // As a QProgressBar draws them (a bar of no maximum has the range 0 to 1, which draws it
    // empty; 0 to 0 would draw a busy bar). Screen readers are told max() itself.
    int value() const { return position_; }
    int minimum() const { return 0; }
    int maximum() const { return max_ == 0 ? 1 : max_; }
    // What a screen reader reads as the value: the position and the length, "1:23 of 4:05";
    // "0:00 of 0:00" while nothing is loaded.
    QString text() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The style's drawing option for the bar, as QProgressBar fills it.
    void initStyleOption(QStyleOptionProgressBar* option) const;

signals:
    void seekRequested(int position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // What the looks were drawn for; when any of it changes they are drawn again.
    struct LooksFor {
        QSize size;
        qreal ratio = 0;
        const QStyle* style = nullptr;
        qint64 palette = 0;
        QStyle::State state;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        bool operator==(const LooksFor& o) const {
            return size == o.size && ratio == o.ratio && style == o.style && palette == o.palette &&
                   state == o.state && direction == o.direction;
        }
    };

    void moveTo(int position);
    // The device column where the filled part ends, from the widget's left.
    int endColumn(int position) const;
    // What a move from one position to another repaints.
    QRect changedBy(int from, int to) const;
    void drawWhole(QPainter& painter, const QStyleOptionProgressBar& option) const;
    void updateLooks(const QStyleOptionProgressBar& option);
    // Paints the bar from its looks; false where it must be drawn whole.
    bool paintFromLooks(QPainter& painter, const QRect& clip);
    // The columns where the bar at a position differs from both the empty and the full one.
    ProgressLooks::Span spanOf(int position) const;
    QRect contents() const;
    QRect groove() const;
    void follow(const QMouseEvent* event);
    // Tells assistive technology the value, when its whole seconds have changed.
    void tellValue();
    bool dragging_ = false;
    int toldSeconds_ = -1;

    int max_ = 100;
    int position_ = 0;
    mutable QRect contents_; // the style's contents rect; measured once per size and style
    ProgressLooks looks_;
    LooksFor looksFor_;
};
