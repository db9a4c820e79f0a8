#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <optional>

// Which tag a track's texts came from.
enum class TagSource { None, Id3v1, Id3v2, Ape };

// A tag's six fields as they are shown, empty where the tag has none, and which tag it is.
struct TagInfo {
    TagSource source = TagSource::None;
    QString title;
    QString artist;
    QString album;
    QString year;
    QString genre;
    QString comment;

    bool hasText() const;
};

// A picture embedded in a tag, as stored.
struct EmbeddedPicture {
    QByteArray data;
    QByteArray mimeType; // as the tag names it, or as the data's first bytes show it
};

struct TagLayout;

// What a file's ID3v2 and APE tags hold, read in one pass over them.
struct OtherTags {
    // The text of the file's ID3v2 tag (2.2, 2.3 or 2.4: at the start, else appended at the end
    // or before an APE tag), else of its APEv2 tag: the first of them with text in any field.
    std::optional<TagInfo> info;
    // With withPicture: the front cover in the file's ID3v2 or APE tag, otherwise its first
    // picture.
    std::optional<EmbeddedPicture> picture;
};
// Nothing for a file with neither tag, or one that is not a regular file; layout is where
// locateTags found the file's tags. fd is read, never written, and stays open; what is damaged
// of a tag is skipped, never an error. However the file is built, this costs a bounded amount
// of memory and time. Once unwanted holds (a read that nobody will see), no picture is read.
OtherTags ReadOtherTags(int fd, const TagLayout& layout, bool withPicture,
                        const std::atomic<bool>* unwanted = nullptr);
