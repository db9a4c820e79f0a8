#pragma once

#include <QString>

// The real player against Audacious, each its own process on one private session bus and the
// sound server run.sh started, taking turns, driven the same way (MPRIS, or a second start).
// Each makes what it needs in folder.

// Pause, then Play through MPRIS: time from the call to the first sound on the monitor.
void benchResumeAgainstAudacious(const QString& program, const QString& folder);
// A second start with a track while the first runs: time from the spawn to the first sound.
void benchHandOverAgainstAudacious(const QString& program, const QString& folder);
