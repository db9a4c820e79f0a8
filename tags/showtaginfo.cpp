#include "tags/showtaginfo.h"

#include "platform/system/filestream.h"
#include "tags/genrenames.h"
#include "tags/id3v1.h"
#include "tags/othertags.h"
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

TagInfo ReadTagInfo(const QByteArray& fileName) {
    unsigned char trailer[Id3v1Size];
    std::size_t got = 0;
    std::optional<Id3v1Tag> tag;
    std::optional<TagInfo> other;
    {
        FileStream file(fileName);
        const std::int64_t size = file.size();
        // A file shorter than a trailer holds no tag; nothing of it is interpreted.
        if (size >= static_cast<std::int64_t>(Id3v1Size)) {
            file.seek(size - static_cast<std::int64_t>(Id3v1Size));
            got = file.read(trailer, sizeof trailer);
        }
        tag = parseId3v1(trailer, got);
        // Only a file without an ID3v1 tag is read further, for an ID3v2 or APE tag.
        if (!tag)
            other = ReadOtherTags(file.descriptor());
    }
    if (tag)
        return {TagSource::Id3v1,           decodeTagText(tag->title), decodeTagText(tag->artist),
                decodeTagText(tag->album),  decodeTagText(tag->year),  genreText(tag->genre),
                decodeTagText(tag->comment)};
    if (other)
        return *other;
    return {};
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
