#pragma once

#include <QProgressBar>

// A progress bar whose maximum may be 0 (nothing loaded): it then shows an empty bar, where a
// plain QProgressBar would show a busy animation. It repaints whenever the filled part gains or
// loses a pixel (a plain QProgressBar waits for a whole chunk of its style), and only then.
// With a maximum, a click asks to move to the clicked point: while the left button is held
// the bar follows the pointer (and ignores setPosition), and seekRequested comes once, at the
// release.
class TProgressBar : public QProgressBar {
    Q_OBJECT
public:
    explicit TProgressBar(QWidget* parent = nullptr);

    int max() const { return max_; }
    void setMax(int max);
    int position() const { return position_; }
    void setPosition(int position);

signals:
    void seekRequested(int position);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void repaintIfMoved();
    int filledPixels() const;
    QRect groove() const;
    void follow(const QMouseEvent* event);
    bool dragging_ = false;

    int max_ = 100;
    int position_ = 0;
    int shownPixels_ = 0;
};
