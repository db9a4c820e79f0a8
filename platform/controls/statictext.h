#pragma once

#include <QByteArray>
#include <QLabel>

// A sunken static caption that keeps the raw bytes it was given (a folder path), so that paths
// formed from it open even when the name is not valid UTF-8. Shown as plain text.
class TStaticText : public QLabel {
    Q_OBJECT
public:
    explicit TStaticText(QWidget* parent = nullptr);

    void setCaption(const QByteArray& caption);
    QByteArray caption() const { return caption_; }

private:
    QByteArray caption_;
};
