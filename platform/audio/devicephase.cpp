/*
 * Decides which phase changes the device may make and applies them, turning a refused one into an
 * error text and a fallback phase.
 */
#include "platform/audio/devicephase.h"

const char* phaseName(DevicePhase phase) {
    switch (phase) {
    case DevicePhase::Closed:
        return "Closed";
    case DevicePhase::Stopped:
        return "Stopped";
    case DevicePhase::Paused:
        return "Paused";
    case DevicePhase::Playing:
        return "Playing";
    case DevicePhase::Draining:
        return "Draining";
    }
    return "?";
}

bool PhaseMachine::allows(DevicePhase from, DevicePhase to) {
    using P = DevicePhase;
    switch (to) {
    case P::Closed:
    case P::Stopped:
        // Stopped is granted even from Closed, since opening a track enters that way; a stop
        // command must rule out Closed itself.
        return true;
    case P::Paused:
        return from == P::Playing || from == P::Draining || from == P::Stopped;
    case P::Playing:
        return from != P::Closed;
    case P::Draining:
        return from == P::Playing;
    }
    return false;
}

std::string PhaseMachine::move(DevicePhase to) {
    if (allows(phase_, to)) {
        phase_ = to;
        return {};
    }
    // Built before phase_ changes, as it names the phase being left: Closed to Playing reports
    // Closed and stays there.
    std::string error = std::string("the media device cannot move from ") + phaseName(phase_) +
                        " to " + phaseName(to);
    phase_ = phase_ == DevicePhase::Closed ? DevicePhase::Closed : DevicePhase::Stopped;
    return error;
}
