#pragma once

#include <QByteArray>

class QObject;

// What all six targets show for a file without a tag.
inline constexpr const char* NoTagText = "Wrong or no ID3 tag information";

// Reads the ID3v1 trailer of FileName into six text targets (any control with a "text"
// property): title, artist, album, year, genre, comment. A file without a tag shows
// "Wrong or no ID3 tag information" in all six. Raises PlatformError when the file cannot be
// opened; the targets then keep their texts. One open, one seek, one read of 128 bytes.
void ShowTagInfo(const QByteArray& fileName, QObject* title, QObject* artist, QObject* album,
                 QObject* year, QObject* genre, QObject* comment);
