#pragma once

#include <string>

// The life of the media device, with the command or event that moves it:
//   Closed  --open-->  Stopped  --play-->  Playing  --last sample written-->  Draining
//   Playing, Draining  --pause-->  Paused;  --stop, a lost server-->  Stopped
//   Draining  --all of it heard-->  Stopped (at the end);  --play with rewind-->  Playing
//   Stopped  --stand paused (a track loaded while the player was paused)-->  Paused
//   Stopped, Paused  --play-->  Playing;  Paused  --stop-->  Stopped
//   Playing  --play, seek-->  Playing;  any  --close, open-->  Closed;  any  --stop-->  Stopped
enum class DevicePhase {
    Closed,   // nothing open
    Stopped,  // open and silent; the position is the cursor
    Paused,   // silent, the bar shows it paused; a pause of a play holds its stream, corked
    Playing,  // a stream runs, fed from the decoder
    Draining, // the decoder gave its last sample; the stream plays out what was written
};

const char* phaseName(DevicePhase phase);

// The device's phase, changed in one checked place. A move that the life above does not have
// is a bug: it is refused in every build, and the phase falls back to Stopped (Closed where
// nothing is open).
class PhaseMachine {
public:
    DevicePhase phase() const { return phase_; }
    static bool allows(DevicePhase from, DevicePhase to);
    // Moves to to; on a move the machine does not have, returns what went wrong
    // ("the media device cannot move from Paused to Draining") and falls back instead.
    std::string move(DevicePhase to);

private:
    DevicePhase phase_ = DevicePhase::Closed;
};
