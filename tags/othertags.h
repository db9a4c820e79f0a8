#pragma once

#include <QString>
#include <optional>

// The six fields of a tag other than ID3v1, as they are shown: empty where the tag has none.
struct TagFields {
    QString title;
    QString artist;
    QString album;
    QString year;
    QString genre;
    QString comment;

    bool hasText() const;
};

// The text of the file's ID3v2 tag (2.2, 2.3 or 2.4: at the start, else appended at the end or
// before an APE tag), else of its APEv2 tag: the first of them with text in any field. Nothing
// for a file with neither, or one that is not a regular file. fd is read, never written, and
// stays open; a damaged tag is skipped, never an error.
std::optional<TagFields> ReadOtherTags(int fd);
