#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// The contents of ID3v2's text-bearing frames, decoded. The first byte of each names the text's
// encoding: 0 ISO-8859-1 (shown by the rule of ID3v1 text: UTF-8 where valid, else the
// locale's legacy code page), 1 UTF-16 (by its byte-order mark; without one, as the zero bytes
// of Latin text show it), 2 UTF-16BE, 3 UTF-8.

// A text frame's values (ID3v2.4 and many 2.3 taggers part them by a zero), empty ones left out.
QStringList textFrameValues(const QByteArray& content);

// A comment (COMM): its description and text.
struct Comment {
    QString description;
    QString text;
};
std::optional<Comment> commentFrame(const QByteArray& content);

// A user text frame (TXXX): its description and values.
struct UserText {
    QString description;
    QStringList values;
};
std::optional<UserText> userTextFrame(const QByteArray& content);

// An attached picture (APIC, or 2.2's PIC, whose format is three letters): its type and image.
struct AttachedPicture {
    int type = 0; // 3: the front cover
    QByteArray mimeType;
    QByteArray data;
};
std::optional<AttachedPicture> pictureFrame(QByteArray content, bool threeLetterFormat);

// Text in an encoding, without terminators; exposed for tests.
QString decodeId3v2Text(int encoding, const QByteArray& bytes);
