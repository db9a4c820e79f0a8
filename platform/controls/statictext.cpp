/*
 * Keeps a caption's bytes unchanged for later use and decodes a copy only for display.
 */
#include "platform/controls/statictext.h"

#include <QFile>

TStaticText::TStaticText(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
}

void TStaticText::setCaption(const QByteArray& caption) {
    caption_ = caption;
    setText(QFile::decodeName(caption));
}
