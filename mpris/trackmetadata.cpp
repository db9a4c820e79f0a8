#include "mpris/trackmetadata.h"

#include "tags/showtaginfo.h"

#include <QDBusObjectPath>
#include <QFile>
#include <QStringList>

QString fileUrl(const QByteArray& path) {
    return QString::fromLatin1("file://" + path.toPercentEncoding("/"));
}

QVariantMap noTrackMetadata() {
    return {{"mpris:trackid",
             QVariant::fromValue(QDBusObjectPath("/org/mpris/MediaPlayer2/TrackList/NoTrack"))}};
}

QVariantMap trackMetadata(const TrackFacts& track) {
    QVariantMap map{
        {"mpris:trackid", QVariant::fromValue(QDBusObjectPath(track.trackId))},
        {"mpris:length", qlonglong(track.lengthMs) * 1000},
        {"xesam:url", fileUrl(track.path)},
    };
    // The year box holds four bytes of a tag, so the placeholder there means "no tag".
    const bool tagged = track.year != QLatin1String(NoTagText);
    const QString fileName = QFile::decodeName(track.path.mid(track.path.lastIndexOf('/') + 1));
    map.insert("xesam:title", tagged && !track.title.trimmed().isEmpty() ? track.title : fileName);
    if (!tagged)
        return map;
    const auto addText = [&map](const char* key, const QString& text) {
        if (!text.isEmpty())
            map.insert(key, text);
    };
    const auto addList = [&map](const char* key, const QString& text) {
        if (!text.isEmpty())
            map.insert(key, QStringList{text});
    };
    addList("xesam:artist", track.artist);
    addText("xesam:album", track.album);
    addText("xesam:contentCreated", track.year);
    addList("xesam:genre", track.genre);
    addList("xesam:comment", track.comment);
    return map;
}
