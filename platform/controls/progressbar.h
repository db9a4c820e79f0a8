#pragma once

#include <QWidget>

class QStyleOptionProgressBar;

// A progress bar whose maximum may be 0 (nothing loaded): it then shows an empty bar, where a
// plain QProgressBar would show a busy animation. It looks as the style draws a progress bar,
// and moves by every device pixel, but costs little while a track plays: it is opaque, a move
// repaints only the strip between the old end and the new one (the style's drawing is clipped
// to it), and nothing is formatted or announced unless a screen reader listens. With a
// maximum, a click asks to move to the clicked point: while the left button is held the bar
// follows the pointer (and ignores setPosition), and seekRequested comes once, at the release.
class TProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit TProgressBar(QWidget* parent = nullptr);
    // Makes screen readers see every such bar as a progress bar with a value; once, by the
    // application.
    static void installAccessibility();

    int max() const { return max_; }
    void setMax(int max);
    int position() const { return position_; }
    void setPosition(int position);

    // As a QProgressBar tells them (a bar of no maximum has the range 0 to 1).
    int value() const { return position_; }
    int minimum() const { return 0; }
    int maximum() const { return max_ == 0 ? 1 : max_; }
    // What a screen reader reads as the value: "42%".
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
    void moveTo(int position);
    // Where the filled part ends, in device pixels from the widget's left.
    qreal endAt(int position) const;
    QRect contents() const;
    QRect groove() const;
    void follow(const QMouseEvent* event);
    bool dragging_ = false;

    int max_ = 100;
    int position_ = 0;
    mutable QRect contents_; // the style's contents rect; measured once per size and style
};
