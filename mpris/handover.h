#pragma once

#include <QByteArray>

class QDBusConnection;

// Gives the path to the player already running on the bus (the one that owns the MPRIS name),
// as its OpenUri. True once it has taken it; false with no bus or no player there.
bool handOverToRunningPlayer(const QDBusConnection& bus, const QByteArray& path);
