#pragma once

#include "platform/system/threadsafety.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// The connection to the sound server (PulseAudio, or PipeWire's PulseAudio service) and the
// one playback stream on it, with the few verbs a player needs. Nothing above this class
// knows libpulse.
//
// Threads: libpulse runs its main loop on a thread of its own. The output is also that loop's
// lock: every verb is called with it held, and every event runs on the loop's thread with it
// held, so an event must not wait for anything that may hold the lock. wake() alone may be
// called from any thread without it.
//
// Each wait for the server ends after 1.5 s at most; a call that fails raises PlatformError
// with what failed ("Cannot connect to the sound server: ", "Cannot open a stream on the
// sound server: ") and the server's own reason.
class CAPABILITY("sound server") PulseOutput {
public:
    // Who plays, as mixers show it: the application's name, and its launcher's id, which also
    // names its icon and the stream's restore key. Empty parts get the player's own.
    struct Client {
        std::string name;
        std::string id;
    };
    struct Format {
        long rate = 0;
        int channels = 0;
    };
    struct Events {
        std::function<void()> writable;            // the stream wants audio, or wake() was called
        std::function<void()> underflow;           // the stream has played all that was written
        std::function<void()> lost;                // the stream or the connection failed or ended
        std::function<void(double)> volumeChanged; // a mixer set the stream's volume
        std::function<void()> timer;               // the time asked of armTimer has come
    };

    // Starts the main loop's thread; raises when it cannot.
    PulseOutput(Client client, Events events);
    ~PulseOutput();
    PulseOutput(const PulseOutput&) = delete;
    PulseOutput& operator=(const PulseOutput&) = delete;

    void lock() ACQUIRE();
    void unlock() RELEASE();
    // The caller holds the lock (as every event does).
    void assertHeld() const ASSERT_CAPABILITY(this) {}
    // Lets go of the stream and the connection and ends the thread; no event runs after it.
    void shutDown() EXCLUDES(this);

    // The connection, unless it is up.
    void connect() REQUIRES(this);
    // A new stream in place of any other, ready to take audio when this returns.
    void open(Format format, double volume, const std::string& mediaName) REQUIRES(this);
    // The stream goes at once, silent; dropSoon lets it go on the loop's next turn unless a
    // stream is opened meanwhile (for a stream whose own event ends its play).
    void drop() REQUIRES(this);
    void dropSoon() REQUIRES(this);
    bool hasStream() const REQUIRES(this);

    // The room the server has for audio now, at most maxBytes; 0 without a stream.
    std::size_t writable(std::size_t maxBytes) REQUIRES(this);
    // A buffer of the server's to decode into (bytes may shrink), then written or given back.
    void* beginWrite(std::size_t* bytes) REQUIRES(this);
    void write(const void* buffer, std::size_t bytes) REQUIRES(this);
    void cancelWrite() REQUIRES(this);
    // Nothing more comes: plays out what was written, short of the prebuffer too.
    void drain() REQUIRES(this);
    // Holds the stream where it is, silent at once, or lets it play on from there. A held
    // stream stays on the server, as mixers show it.
    void cork(bool hold) REQUIRES(this);
    // What was written and not yet heard goes, silent at once; what is written next follows
    // straight on what was heard.
    void flush() REQUIRES(this);
    // How much of what was written to the stream has been heard, in µs; what a flush dropped
    // counts as heard. Nothing before the server has told it, nor just after a flush.
    std::optional<std::uint64_t> time() REQUIRES(this);

    // 1.0 is the server's 100 %; takes effect at once on the stream.
    void setVolume(double volume, int channels) REQUIRES(this);
    // What a mixer shows for the stream.
    void setMediaName(const std::string& name) REQUIRES(this);

    // Runs the timer event in inMs, unless it is already due sooner; cancelTimer forgets it.
    void armTimer(std::int64_t inMs) REQUIRES(this);
    void cancelTimer() REQUIRES(this);

    // From any thread, without the lock: runs the writable event soon.
    void wake();

    // The clock that time() and the timer keep, in µs.
    static std::uint64_t now();
    // The most that setVolume takes: the server's amplification limit.
    static double maxVolume();
    // The most that mixers' sliders offer (PulseAudio's +11 dB).
    static double maxUiVolume();
    // The server's smallest step of volume.
    static constexpr double VolumeStep = 1.0 / 65536;

    struct Server;

private:
    void openStream(Format format, double volume, const std::string& mediaName) REQUIRES(this);

    std::unique_ptr<Server> s_;
};
