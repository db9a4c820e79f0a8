#pragma once

#include "mpris/coverfolder.h"

#include "tags/othertags.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

// The cover that the desktop's media widget shows for the loaded track: the picture embedded in
// its tag, saved once for the widget in $XDG_RUNTIME_DIR/sorvelin-PID/, else an image beside the
// track (cover, folder, front, album; .jpg, .jpeg, .png; in that order, any letter case).
// Nothing is ever written beside the tracks or into the home folder.
class CoverArt {
public:
    CoverArt();
    ~CoverArt(); // removes what it saved, and its folder
    CoverArt(const CoverArt&) = delete;
    CoverArt& operator=(const CoverArt&) = delete;

    // The cover's file:// URL for a track just loaded (load counts the loads), or empty for
    // none: its embedded picture, saved here, else the first image of besideNames (as the
    // listing of its folder noted them) by the names' order. Nothing of the track's folder is
    // read. The picture saved for the track before is removed.
    QString forTrack(const QByteArray& path, const std::optional<EmbeddedPicture>& picture,
                     const std::vector<QByteArray>& besideNames, quint64 load);
    // Removes the picture saved for the last track.
    void clear();

private:
    QByteArray saveEmbedded(const EmbeddedPicture& picture, quint64 load);

    CoverFolder folder_; // unusable without XDG_RUNTIME_DIR: no embedded cover then
    QByteArray saved_;   // the file name in it
};

// Of names beside a track, the one a cover is looked for first by (cover, folder, front, album;
// .jpg, .jpeg, .png; any letter case), or empty.
QByteArray preferredCover(const std::vector<QByteArray>& names);
