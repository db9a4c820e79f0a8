/*
 * Reads the tags of one file into a TagInfo and writes its texts into six targets. ReadTrackTags
 * locates the tags once and uses that layout for both kinds of reader, with ID3v1 first in line
 * for the text. ShowTags works from the finished TagInfo and touches no file. ShowTagInfo runs one
 * after the other, so a read that throws leaves before a target is changed.
 */
#include "tags/showtaginfo.h"

#include "platform/system/filestream.h"
#include "tags/genrenames.h"
#include "tags/id3v1.h"
#include "tags/othertags.h"
#include "tags/taglayout.h"
#include "tags/tagtext.h"

#include <QObject>
#include <QString>
#include <QVariant>

static void setText(QObject* target, const QString& text) {
    target->setProperty("text", text);
    // An edit box shows a long text from its start, not scrolled to its end.
    if (target->metaObject()->indexOfProperty("cursorPosition") >= 0)
        target->setProperty("cursorPosition", 0);
}

TrackTags ReadTrackTags(int fd, bool withPicture, const std::atomic<bool>* unwanted) {
    TrackTags out;
    const TagLayout layout = locateTags(fd);
    // parseId3v1 may return nothing even for a trailer that was found; the file then counts as one
    // without ID3v1, and the fallback below supplies the text.
    const std::optional<Id3v1Tag> tag =
        layout.id3v1 ? parseId3v1(layout.id3v1->data(), layout.id3v1->size()) : std::nullopt;
    // Filled by position, so the order must match TagInfo's fields: swapping two texts would still
    // compile.
    if (tag)
        out.info = {TagSource::Id3v1,
                    decodeFieldText(tag->title),
                    decodeFieldText(tag->artist),
                    decodeFieldText(tag->album),
                    decodeFieldText(tag->year),
                    genreText(tag->genre),
                    decodeFieldText(tag->comment)};
    // The other tags are read for their text only in a file without an ID3v1 tag.
    if (!tag || withPicture) {
        // With an ID3v1 tag this runs for the picture alone, and other.info is dropped.
        OtherTags other = ReadOtherTags(fd, layout, withPicture, unwanted);
        if (!tag && other.info)
            out.info = *other.info;
        out.picture = std::move(other.picture);
    }
    return out;
}

TagInfo ReadTagInfo(const QByteArray& fileName) {
    // A named local, because ReadTrackTags borrows the descriptor for the whole call.
    const FileStream file(fileName);
    return ReadTrackTags(file.descriptor(), false).info;
}

void ShowTags(const TagInfo& info, QObject* title, QObject* artist, QObject* album, QObject* year,
              QObject* genre, QObject* comment) {
    if (info.source == TagSource::None) {
        const QString none = QString::fromLatin1(NoTagText);
        for (QObject* target : {title, artist, album, year, genre, comment})
            setText(target, none);
        return;
    }
    setText(title, info.title);
    setText(artist, info.artist);
    setText(album, info.album);
    setText(year, info.year);
    setText(genre, info.genre);
    setText(comment, info.comment);
}

TagInfo ShowTagInfo(const QByteArray& fileName, QObject* title, QObject* artist, QObject* album,
                    QObject* year, QObject* genre, QObject* comment) {
    const TagInfo info = ReadTagInfo(fileName);
    ShowTags(info, title, artist, album, year, genre, comment);
    return info;
}
