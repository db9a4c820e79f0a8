#pragma once

// What loading, progress and repeat need of the media control bar: close, FileName, open,
// length, position, the notify flag and play, with notifications on completion.
#include "platform/mediaplayer.h"
