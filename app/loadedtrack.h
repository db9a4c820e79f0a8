#pragma once

#include "tags/othertags.h"

#include <QByteArray>
#include <optional>
#include <vector>

// A track the window has loaded, as its load read it: what the desktop's media widget is told
// of it, with the event that announces it.
struct LoadedTrack {
    QByteArray path;
    TagInfo tags;
    std::optional<EmbeddedPicture> picture;
    // The images beside it that covers are named as, as the folder's listing found them.
    std::vector<QByteArray> folderCovers;
};
