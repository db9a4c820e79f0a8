#pragma once

#include "platform/audio/mediatypes.h"
#include "platform/audio/pulseoutput.h"

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class Mp3Decoder;

// The audio device behind the media control bar: decodes an MP3 file with libmpg123 and plays
// it through the desktop's PulseAudio (or PipeWire-Pulse) server.
//
// Threads: every public call comes from the GUI thread. The stream is fed on the sound server
// connection's thread (PulseOutput), from a feed that decodes ahead on a thread of its own
// (DecodeFeed): the connection's lock, which every public call takes, is never held while the
// file is read, so a stalled disk cannot hold the window. The notify callback runs with the
// lock held, on the audio thread (a completion) or inside a GUI call (a play superseding a
// pending one, a stop or close aborting it), so it must only post, never call back.
//
// Its life is a DevicePhase (devicephase.h, which draws it), changed in one checked place. A
// seek keeps the phase (a playing device plays on from the new place). At the end, a play
// with rewindAtEnd starts again from the beginning; while draining, the start is written
// straight after the buffered end in the same stream, so a repeat has no gap.
class MediaDevice {
public:
    // The outcome, the session (open) it belongs to and the count of commands given before it.
    using Notify =
        std::function<void(TMPNotifyValues, std::uint64_t session, std::uint64_t command)>;

    // Who plays, as mixers show it.
    using Client = PulseOutput::Client;

    // modeChanged runs when the device changes its mode by itself (a play heard to its end, a
    // play paused by a lost server); like notify, under the lock on the audio thread: it must
    // only post.
    explicit MediaDevice(Notify notify, std::function<void()> modeChanged = {}, Client client = {});
    ~MediaDevice();
    MediaDevice(const MediaDevice&) = delete;
    MediaDevice& operator=(const MediaDevice&) = delete;

    // Closes what is open, then opens path; raises PlatformError with the decoder's or the
    // sound server's text. Returns once the file's exact length is known.
    void open(const QByteArray& path);
    // Closes what is open, then opens a track already read (on another thread).
    void open(std::unique_ptr<Mp3Decoder> decoder);
    void close();

    bool isOpen() const;
    std::uint64_t session() const;
    // Commands given so far (open, close, play, pause, stop, seek): a completion stamped with
    // an older count was overtaken by a later command.
    std::uint64_t command() const;
    TMPModes mode() const;
    std::int64_t lengthMs() const;
    // What the listener hears now (the server's latency taken off what was written).
    std::int64_t positionMs() const;

    // Plays from the current position; with rewindAtEnd, a device at its end starts again from
    // the beginning. A pending notification is superseded (notify) or aborted (no notify).
    // Returns whether it started again from the beginning.
    bool play(bool notify, bool rewindAtEnd);
    // Stops the sound at once and keeps the position that was heard.
    void pause();
    // The server went away while a play was under way: the device stands paused where the
    // sound broke off, until a command (but a seek) ends the wait or this call, made now and
    // then, finds a server that answers and plays on. Returns whether it still waits; the
    // last try (lastTry) raises the connection's error and ends the wait.
    bool awaitingServer() const;
    bool resumeAfterServerLoss(bool lastTry);
    // A track just opened stands paused at its start, for one loaded while the player was
    // paused: Stopped -> Paused; in any other phase nothing.
    void standPaused();
    void stop();
    // Moves to a position; a playing device goes on playing from there.
    void seek(std::int64_t ms);

    // The stream's volume: 1.0 is the server's 100 %, more is the server's amplification. It
    // holds across tracks and plays; a mixer's change is taken up and reported to changed
    // (under the lock on the audio thread: it must only post).
    double volume() const;
    // Not a number leaves the volume as it is.
    void setVolume(double volume);
    // The most that mixers' sliders offer.
    static double maxUiVolume();
    void setVolumeChanged(std::function<void(double)> changed);
    // What a mixer shows for the stream; follows at once on a stream that plays.
    void setMediaName(const std::string& name);

    // Runs hook at the start of every command, before it takes the device's lock: lets a test
    // hold the GUI thread there while the audio thread completes a play.
    void setBeforeCommandForTesting(std::function<void()> hook);

    struct State;

private:
    std::unique_ptr<State> d;
};
