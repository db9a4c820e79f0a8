#pragma once

#include <QProgressBar>

// A progress bar whose maximum may be 0 (nothing loaded): it then shows an empty bar, where a
// plain QProgressBar would show a busy animation.
class TProgressBar : public QProgressBar {
    Q_OBJECT
public:
    explicit TProgressBar(QWidget* parent = nullptr);

    int max() const { return max_; }
    void setMax(int max);
    int position() const { return position_; }
    void setPosition(int position);

private:
    int max_ = 100;
    int position_ = 0;
};
