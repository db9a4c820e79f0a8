#pragma once

#include "platform/system/launchactivation.h"

#include <QByteArray>
#include <QString>
#include <vector>

class QDBusConnection;

// Where the running player answers org.freedesktop.Application: its id as a path.
QString applicationObjectPath();

// What a second start made of its paths.
enum class HandOver {
    NoPlayer, // none runs on the bus (or there is no bus): this start shows them itself
    Taken,    // the running player took the first path
    Refused,  // not handed over: a path that cannot be opened, or a player that does not
              // answer; standard error says which
};

// Gives the first of paths to the player already running on the bus (the one that owns the MPRIS
// name), once it has checked it as the window would (it is there, an MP3 file or
// a folder). The check and the call each take 5 s at most: a path on a disk that does not answer,
// or a player that does not, cannot hold the start. Paths after the first are named on standard
// error as not opened.
// Without paths, the running player's window comes to the front instead, as one window per
// desktop session has it. Both go by org.freedesktop.Application (Open, Activate) at the
// MPRIS name, with what this start's launcher gave (activation), so that the desktop raises
// the running window.
HandOver handOverToRunningPlayer(const QDBusConnection& bus, const std::vector<QByteArray>& paths,
                                 const LaunchActivation& activation = {});
