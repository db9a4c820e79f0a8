#pragma once

#include "tags/othertags.h"

#include <QByteArray>

class QObject;

// What all six targets show for a file without a tag.
inline constexpr const char* NoTagText = "Wrong or no ID3 tag information";

// Reads the ID3v1 trailer of FileName into six text targets (any control with a "text"
// property): title, artist, album, year, genre, comment; one open, one read of its last 128
// bytes. A file without one shows its ID3v2 tag, else its APEv2 tag, where either has text
// (fields it lacks are empty). A file without any shows "Wrong or no ID3 tag information" in
// all six. Raises PlatformError when the file cannot be opened; the targets then keep their
// texts. Returns what was shown and from which tag (source None, no texts, for no tag).
TagInfo ShowTagInfo(const QByteArray& fileName, QObject* title, QObject* artist, QObject* album,
                    QObject* year, QObject* genre, QObject* comment);

// The tag that ShowTagInfo shows, and with withPicture the picture embedded in the file's
// ID3v2 or APE tag (also where the text comes from ID3v1), from one pass over an open file.
struct TrackTags {
    TagInfo info;
    std::optional<EmbeddedPicture> picture;
};
// Once unwanted holds (a read that nobody will see), no picture is read.
TrackTags ReadTrackTags(int fd, bool withPicture, const std::atomic<bool>* unwanted = nullptr);

// The two halves of ShowTagInfo: the read (any thread; raises PlatformError when the file
// cannot be opened) and the showing of what it read (the GUI thread).
TagInfo ReadTagInfo(const QByteArray& fileName);
void ShowTags(const TagInfo& info, QObject* title, QObject* artist, QObject* album, QObject* year,
              QObject* genre, QObject* comment);
