/*
 * Turns what a load read of a track into the key-value map that MPRIS clients receive, keeping no
 * state between calls.
 */
#include "mpris/trackmetadata.h"

#include "platform/system/fileuri.h"

#include <QDBusObjectPath>
#include <QFile>
#include <QStringList>

QVariantMap noTrackMetadata() {
    return {{"mpris:trackid",
             QVariant::fromValue(QDBusObjectPath("/org/mpris/MediaPlayer2/TrackList/NoTrack"))}};
}

QVariantMap trackMetadata(const TrackFacts& track) {
    // MPRIS counts length in microseconds: 2500 ms goes out as 2500000, in a signed 64-bit value.
    QVariantMap map{
        {"mpris:trackid", QVariant::fromValue(QDBusObjectPath(track.trackId))},
        {"mpris:length", qlonglong(track.lengthMs) * 1000},
        {"xesam:url", fileUrl(track.path)},
    };
    if (!track.artUrl.isEmpty())
        map.insert("mpris:artUrl", track.artUrl);
    const TagInfo& tags = track.tags;
    const bool tagged = tags.source != TagSource::None;
    // Without a slash lastIndexOf gives -1, so the whole path is the name.
    const QString fileName = QFile::decodeName(track.path.mid(track.path.lastIndexOf('/') + 1));
    // A title of spaces only counts as missing; any other goes out untrimmed.
    map.insert("xesam:title", tagged && !tags.title.trimmed().isEmpty() ? tags.title : fileName);
    if (!tagged)
        return map;
    const auto addText = [&map](const char* key, const QString& text) {
        if (!text.isEmpty())
            map.insert(key, text);
    };
    // These xesam fields are lists of strings, hence a list even for one text.
    const auto addList = [&map](const char* key, const QString& text) {
        if (!text.isEmpty())
            map.insert(key, QStringList{text});
    };
    addList("xesam:artist", tags.artist);
    addText("xesam:album", tags.album);
    addText("xesam:contentCreated", tags.year);
    addList("xesam:genre", tags.genre);
    addList("xesam:comment", tags.comment);
    return map;
}
