#pragma once

#include "platform/mediabar/buttontype.h"

#include <QAbstractButton>

// One button of the media control bar, drawing its glyph: coloured, or plain black; grey
// while disabled; with the style's focus frame while it has the keyboard focus.
class MediaButton : public QAbstractButton {
    Q_OBJECT
public:
    MediaButton(TMPBtnType kind, QWidget* parent);

    TMPBtnType kind() const { return kind_; }
    bool colored() const { return colored_; }
    void setColored(bool colored);

    QSize sizeHint() const override { return {28, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // Return and Enter press a focused button, as Space does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    TMPBtnType kind_;
    bool colored_ = false;
};

// The object name ("btPlay") and the spoken name ("Play") of a button.
const char* buttonObjectName(TMPBtnType kind);
const char* buttonSpokenName(TMPBtnType kind);
