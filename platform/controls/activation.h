#pragma once

#include "platform/system/launchactivation.h"

class QWidget;

// After the window's first show: on Wayland, Qt uses the launcher's token only when asked to
// activate; elsewhere the token is of no use and goes, so that the programs the player starts
// do not take it up. (On X11 Qt ends the startup notification at the first show itself.)
void activateFirstShown(QWidget& window);

// Brings a window that is already shown to the front with what another start's launcher gave:
// on Wayland the token goes with the activation; on X11 the startup notification is ended and
// the activation carries the launch's time, as the desktop needs to let the window come up.
void activateWindowWith(QWidget& window, const LaunchActivation& given);
