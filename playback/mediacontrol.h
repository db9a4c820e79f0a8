#pragma once

// The media control that loading, progress and repeat drive is the bar itself, TMediaPlayer:
// of it they use close, FileName, open (also with a track read off the GUI thread), length,
// position, the notify flag, play and its notified() signal, and nothing else.
#include "platform/mediabar/mediaplayer.h"
