#include "tags/showtaginfo.h"

#include "platform/system/filestream.h"
#include "tags/genrenames.h"
#include "tags/id3v1.h"
#include "tags/othertags.h"
#include "tags/tagtext.h"

#include <QLineEdit>
#include <QObject>
#include <QString>
#include <QVariant>

static void setText(QObject* target, const QString& text) {
    target->setProperty("text", text);
    // An edit box shows a long text from its start, not scrolled to its end.
    if (auto* edit = qobject_cast<QLineEdit*>(target))
        edit->setCursorPosition(0);
}

void ShowTagInfo(const QByteArray& fileName, QObject* title, QObject* artist, QObject* album,
                 QObject* year, QObject* genre, QObject* comment) {
    unsigned char trailer[Id3v1Size];
    std::size_t got = 0;
    std::optional<TagFields> other;
    {
        FileStream file(fileName);
        const std::int64_t size = file.size();
        // A file shorter than a trailer holds no tag; nothing of it is interpreted.
        if (size >= static_cast<std::int64_t>(Id3v1Size)) {
            file.seek(size - static_cast<std::int64_t>(Id3v1Size));
            got = file.read(trailer, sizeof trailer);
        }
        // Only a file without an ID3v1 tag is read further, for an ID3v2 or APE tag.
        if (!parseId3v1(trailer, got))
            other = ReadOtherTags(file.descriptor());
    }

    const std::optional<Id3v1Tag> tag = parseId3v1(trailer, got);
    if (tag) {
        setText(title, decodeTagText(tag->title));
        setText(artist, decodeTagText(tag->artist));
        setText(album, decodeTagText(tag->album));
        setText(year, decodeTagText(tag->year));
        setText(genre, genreText(tag->genre));
        setText(comment, decodeTagText(tag->comment));
    } else if (other) {
        setText(title, other->title);
        setText(artist, other->artist);
        setText(album, other->album);
        setText(year, other->year);
        setText(genre, other->genre);
        setText(comment, other->comment);
    } else {
        const QString none = QString::fromLatin1(NoTagText);
        for (QObject* target : {title, artist, album, year, genre, comment})
            setText(target, none);
    }
}
