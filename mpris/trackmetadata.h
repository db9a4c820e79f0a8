#pragma once

#include "tags/othertags.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

// What the load read of a track, for MPRIS2's Metadata.
struct TrackFacts {
    QString trackId; // an object path that changes with each load
    QByteArray path; // raw bytes
    qint64 lengthMs = 0;
    TagInfo tags;   // as the window shows them
    QString artUrl; // the cover's file:// URL, or empty
};

// The xesam/mpris map: the tag's texts, the file name for a missing title, no tag fields for
// a file without a tag, the cover, and the path as a file:// URL with its bytes
// percent-encoded.
QVariantMap trackMetadata(const TrackFacts& track);
// The map for "no track": only the NoTrack id.
QVariantMap noTrackMetadata();
