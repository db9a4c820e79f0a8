#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

// What the window shows of a loaded track, for MPRIS2's Metadata.
struct TrackFacts {
    QString trackId; // an object path that changes with each load
    QByteArray path; // raw bytes
    qint64 lengthMs = 0;
    QString title, artist, album, year, genre, comment; // as the edit boxes show them
};

// The xesam/mpris map: texts as shown, the file name for a missing title, no tag fields for
// a file without a tag, and the path as a file:// URL with its bytes percent-encoded.
QVariantMap trackMetadata(const TrackFacts& track);
// The map for "no track": only the NoTrack id.
QVariantMap noTrackMetadata();
// file:// URL of raw path bytes, so that names that are not UTF-8 survive.
QString fileUrl(const QByteArray& path);
