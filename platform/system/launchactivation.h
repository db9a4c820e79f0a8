#pragma once

#include <QByteArray>

// What a launcher gives a start so that the desktop raises its window instead of telling
// that it "is ready": a Wayland activation token, an X11 startup notification id.
struct LaunchActivation {
    QByteArray token;     // XDG_ACTIVATION_TOKEN
    QByteArray startupId; // DESKTOP_STARTUP_ID
};

// What this process was started with.
LaunchActivation launchActivation();
