#pragma once

#include "launch/commandline.h"

// The window's part of the program, a module of its own beside the executable: a second start
// only hands its arguments over, and so never loads the window's libraries (widgets, the sound
// server's client, the decoder), which take most of a start's time.
// Runs the window for a command line to run, until it is closed; the exit status.
extern "C" int sorvelinRunWindow(int argc, char** argv, const CommandLine& line);
using RunWindow = int (*)(int argc, char** argv, const CommandLine& line);
constexpr const char* RunWindowName = "sorvelinRunWindow";
