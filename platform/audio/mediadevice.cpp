#include "platform/audio/mediadevice.h"

#include "platform/audio/decodefeed.h"
#include "platform/audio/devicephase.h"
#include "platform/audio/mp3decoder.h"
#include "platform/audio/streamclock.h"
#include "platform/system/error.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace {

// A play completes this long before its last sample is heard, so that a repeat asked for in
// answer is written on before the buffer runs dry.
constexpr int CompletionLeadMs = 250;
constexpr std::size_t MaxChunkBytes = 64 * 1024;

} // namespace

// Every field below is written under the connection's lock, by the GUI thread's commands or
// the connection's events; notify, modeChanged and client are set before the connection
// starts and never change.
struct MediaDevice::State {
    State(Notify n, std::function<void()> changed, Client client);

    const Notify notify;
    const std::function<void()> modeChanged;

    PulseOutput output; // the sound server; also the lock of everything here

    PhaseMachine machine GUARDED_BY(output);
    std::unique_ptr<DecodeFeed> feed GUARDED_BY(output);
    std::int64_t cursor GUARDED_BY(output) = 0;    // the next sample to write; the position while
                                                   // no stream runs
    std::int64_t endSample GUARDED_BY(output) = 0; // where the media ends: its length, or where
                                                   // decoding ended
    std::uint64_t session GUARDED_BY(output) = 0;
    std::uint64_t commands GUARDED_BY(output) = 0; // counts commands
    bool notifyPending GUARDED_BY(output) = false;
    std::int64_t framesThisPlay GUARDED_BY(output) = 0;
    // While draining: the decoder ended as a track does, not by an error.
    bool endClean GUARDED_BY(output) = true;
    // The stream's, 1.0 the server's 100 %; kept across tracks and plays.
    double volume GUARDED_BY(output) = 1.0;
    // What a mixer shows for the stream: the loaded track's title.
    std::string mediaName GUARDED_BY(output);
    std::function<void(double)> volumeChanged GUARDED_BY(output);
    StreamClock clock GUARDED_BY(output); // what has been heard of the current stream
    std::int64_t lastHeard GUARDED_BY(output) = 0;
    // A pause holds the stream, corked: where it was heard, whether it was draining, since when.
    std::int64_t pausedAt GUARDED_BY(output) = 0;
    bool pausedDraining GUARDED_BY(output) = false;
    std::uint64_t pausedSince GUARDED_BY(output) = 0;
    // The server went away while a play was under way: it stands paused until one answers.
    bool awaitingServer GUARDED_BY(output) = false;
    // Test seam: runs before a command takes the lock.
    std::function<void()> beforeCommand GUARDED_BY(output);

    DevicePhase phase() const REQUIRES(output) { return machine.phase(); }
    bool streaming() const REQUIRES(output) {
        return phase() == DevicePhase::Playing || phase() == DevicePhase::Draining;
    }
    bool atEnd() const REQUIRES(output) { return cursor >= endSample; }
    // Paused with the stream corked on the server.
    bool holding() const REQUIRES(output) {
        return phase() == DevicePhase::Paused && output.hasStream() && !awaitingServer;
    }
    void movePhase(DevicePhase to) REQUIRES(output);

    void post(TMPNotifyValues value) REQUIRES(output) {
        if (notify)
            notify(value, session, commands);
    }
    void abortPending() REQUIRES(output) {
        if (notifyPending)
            post(TMPNotifyValues::Aborted);
        notifyPending = false;
    }
    void complete(bool reachedEnd) REQUIRES(output) {
        if (!notifyPending)
            return;
        notifyPending = false;
        post(reachedEnd ? TMPNotifyValues::Successful : TMPNotifyValues::Failure);
    }
    void announceModeChange() {
        if (modeChanged)
            modeChanged();
    }

    // The open file's format and length; 0 with nothing open.
    long rate() const REQUIRES(output) { return feed ? feed->rate() : 0; }
    std::int64_t lengthSamples() const REQUIRES(output) { return feed ? feed->lengthSamples() : 0; }
    std::int64_t msToSamples(std::int64_t ms) const REQUIRES(output) {
        return rate() ? ms * rate() / 1000 : 0;
    }
    std::int64_t samplesToMs(std::int64_t s) const REQUIRES(output) {
        return rate() ? s * 1000 / rate() : 0;
    }

    void createStream() REQUIRES(output);
    void dropStream() REQUIRES(output);
    void moveTo(std::int64_t sample) REQUIRES(output);
    void stayAt(std::int64_t heard) REQUIRES(output);

    // The transitions; each names the phases it leaves and enters.
    void openTrack(std::unique_ptr<Mp3Decoder> decoder) REQUIRES(output);
    void closeTrack() REQUIRES(output);
    void startPlaying() REQUIRES(output);
    void beginDraining(bool clean) REQUIRES(output);
    void finishDraining() REQUIRES(output);
    void halt(DevicePhase to) REQUIRES(output);
    void holdStream() REQUIRES(output);
    void resumeStream() REQUIRES(output);
    void releaseHold() REQUIRES(output);
    void seekInStream(std::int64_t sample) REQUIRES(output);
    void streamLost() REQUIRES(output);

    // The connection's events.
    void fill() REQUIRES(output);
    void ranDry() REQUIRES(output);
    void mixerSetVolume(double level) REQUIRES(output);
    void timerDue() REQUIRES(output);

    void checkCompletion() REQUIRES(output);
    void checkDrained() REQUIRES(output);
    std::optional<std::uint64_t> playedFrames() REQUIRES(output) {
        return clock.playedFrames(output.time(), PulseOutput::now());
    }
    std::int64_t heardSamples() REQUIRES(output);
};

// The lock for one command: the command is counted under it, so that a completion stamped by
// the audio thread is either older than the command or sees its outcome.
class SCOPED_CAPABILITY CommandLock {
public:
    explicit CommandLock(MediaDevice::State& d) ACQUIRE(d.output) : d_(d) {
        // The seam runs unlocked: a test holds the GUI thread in it while the audio thread
        // completes a play. Set once, before any play, so it is read without the lock.
        if (auto hook = readHook())
            hook();
        d_.output.lock();
        ++d_.commands;
    }
    ~CommandLock() RELEASE() { d_.output.unlock(); }
    CommandLock(const CommandLock&) = delete;
    CommandLock& operator=(const CommandLock&) = delete;

private:
    std::function<void()> readHook() NO_THREAD_SAFETY_ANALYSIS { return d_.beforeCommand; }
    MediaDevice::State& d_;
};

MediaDevice::State::State(Notify n, std::function<void()> changed, Client client)
    : notify(std::move(n)), modeChanged(std::move(changed)),
      output(std::move(client), PulseOutput::Events{
                                    [this] {
                                        output.assertHeld();
                                        fill();
                                    },
                                    [this] {
                                        output.assertHeld();
                                        ranDry();
                                    },
                                    [this] {
                                        output.assertHeld();
                                        streamLost();
                                    },
                                    [this](double level) {
                                        output.assertHeld();
                                        mixerSetVolume(level);
                                    },
                                    [this] {
                                        output.assertHeld();
                                        timerDue();
                                    },
                                }) {}

// The one place the phase changes. A move the life of the device does not have is a bug,
// also in a release build: it is told on standard error and the device stops.
void MediaDevice::State::movePhase(DevicePhase to) {
    const std::string error = machine.move(to);
    if (error.empty())
        return;
    std::fprintf(stderr, "sorvelin: %s; it stops\n", error.c_str());
    abortPending();
    dropStream();
}

// Puts the cursor, and the feed with it, at a sample.
void MediaDevice::State::moveTo(std::int64_t sample) {
    cursor = sample;
    endSample = lengthSamples();
    feed->restart(sample);
}

// The stream goes or went at a place heard: the cursor stays there, unless that was the end,
// where it already is.
void MediaDevice::State::stayAt(std::int64_t heard) {
    if (heard < endSample)
        moveTo(heard);
}

// Closed -> Stopped, at the start.
void MediaDevice::State::openTrack(std::unique_ptr<Mp3Decoder> decoder) {
    PulseOutput* out = &output;
    feed = std::make_unique<DecodeFeed>(std::move(decoder), [out] { out->wake(); });
    cursor = lastHeard = 0;
    endSample = lengthSamples();
    movePhase(DevicePhase::Stopped);
}

// Any phase -> Closed. A feed whose thread is in a read that has not returned is let go, not
// waited for.
void MediaDevice::State::closeTrack() {
    awaitingServer = false;
    if (phase() == DevicePhase::Closed)
        return;
    abortPending();
    dropStream();
    feed.reset();
    cursor = lastHeard = endSample = 0;
    output.cancelTimer();
    movePhase(DevicePhase::Closed);
}

// Stopped, Paused or Draining -> Playing; the stream is created unless one still plays.
void MediaDevice::State::startPlaying() {
    feed->start(); // decodes while the stream is created
    if (!streaming())
        createStream();
    movePhase(DevicePhase::Playing);
    fill();
}

// Playing -> Draining: everything is written, the stream plays out the rest.
void MediaDevice::State::beginDraining(bool clean) {
    endClean = clean;
    endSample = cursor;
    movePhase(DevicePhase::Draining);
    output.drain();
    checkDrained(); // the server may have run dry already
    checkCompletion();
}

// Draining -> Stopped, at the end: all that was written has been heard. The play lets go of
// its stream, so that mixers no longer show it and the sink may suspend (from the
// connection's next turn, as this runs in the stream's own events).
void MediaDevice::State::finishDraining() {
    lastHeard = cursor;
    movePhase(DevicePhase::Stopped);
    checkCompletion();
    output.dropSoon();
    announceModeChange();
}

// Playing or Draining -> Stopped, silent at once, at the position that was heard; -> Paused
// holds the stream. Stopped or Paused -> the same or the other, for the bar.
void MediaDevice::State::halt(DevicePhase to) {
    awaitingServer = false;
    abortPending();
    if (streaming() && to == DevicePhase::Paused) {
        holdStream();
        return;
    }
    if (holding()) {
        releaseHold();
    } else if (streaming()) {
        const std::int64_t heard = heardSamples();
        dropStream();
        stayAt(heard);
    } else {
        dropStream();
    }
    movePhase(to);
}

// Playing or Draining -> Paused, silent at once: the stream is corked where it was heard and
// stays on the server, so that mixers still show it with its title and volume; what was
// written waits in it for the resume, which is then a message to the server.
void MediaDevice::State::holdStream() {
    pausedAt = heardSamples();
    pausedDraining = phase() == DevicePhase::Draining;
    pausedSince = PulseOutput::now();
    output.cork(true);
    movePhase(DevicePhase::Paused);
}

// Paused with a held stream -> Playing or Draining, on from where it was held.
void MediaDevice::State::resumeStream() {
    const std::uint64_t now = PulseOutput::now();
    clock.held(now > pausedSince ? now - pausedSince : 0);
    output.cork(false);
    feed->start();
    movePhase(DevicePhase::Playing);
    if (pausedDraining)
        beginDraining(endClean);
    else
        fill();
}

// Paused with a held stream -> Paused without one, at the place it was held.
void MediaDevice::State::releaseHold() {
    dropStream();
    stayAt(pausedAt);
}

// A seek in the stream that runs or is held: what was written and not heard goes, and what
// is written next is the new place. A playing stream goes on playing, a held one stays held.
void MediaDevice::State::seekInStream(std::int64_t sample) {
    output.flush();
    moveTo(sample);
    clock.flushed(sample);
    lastHeard = pausedAt = sample;
    pausedDraining = false;
    if (phase() == DevicePhase::Paused)
        return;
    movePhase(DevicePhase::Playing);
    feed->start();
    fill();
}

// Playing or Draining -> Paused, where the listener was when the server went away or dropped
// the stream, which is then let go: the play waits for a server to answer (see
// resumeAfterServerLoss). A held stream that goes leaves the device paused as it was.
void MediaDevice::State::streamLost() {
    if (awaitingServer)
        return; // told by the stream and by the connection
    if (holding()) {
        // Paused as before, without the stream: the resume makes a new one.
        stayAt(pausedAt);
        clock.clear();
        output.dropSoon();
        return;
    }
    if (!streaming())
        return;
    stayAt(heardSamples());
    clock.clear();
    movePhase(DevicePhase::Paused);
    awaitingServer = true;
    output.dropSoon();
    announceModeChange();
}

void MediaDevice::State::dropStream() {
    output.drop();
    clock.clear();
}

void MediaDevice::State::createStream() {
    dropStream();
    output.open({feed->rate(), feed->channels()}, volume, mediaName);
    clock.start(cursor, feed->rate());
    lastHeard = cursor;
}

void MediaDevice::State::mixerSetVolume(double level) {
    if (std::abs(level - volume) < PulseOutput::VolumeStep)
        return; // our own setting coming back
    volume = level;
    if (volumeChanged)
        volumeChanged(level);
}

// An underflow while playing is a stalled disk, heard as silence until the feed catches up.
// One while draining is the end, heard once the sink has played out what it took ahead.
void MediaDevice::State::ranDry() {
    clock.ranDry(output.time(), PulseOutput::now());
    checkDrained();
}

void MediaDevice::State::timerDue() {
    checkDrained();
    checkCompletion();
}

// A drain ends once the server has taken its last frame and the listener has heard it.
void MediaDevice::State::checkDrained() {
    if (phase() != DevicePhase::Draining || !clock.dry())
        return;
    const std::uint64_t played = playedFrames().value_or(0);
    if (played < clock.written()) {
        output.armTimer(samplesToMs(static_cast<std::int64_t>(clock.written() - played)) + 1);
        return;
    }
    finishDraining();
}

// A pending play completes once what is left to hear of it is within the lead time, or once
// it has all been heard. Media that gave no sound at all make no completion (repeating them
// would spin).
void MediaDevice::State::checkCompletion() {
    if (!notifyPending)
        return;
    if (phase() == DevicePhase::Draining) {
        const std::optional<std::uint64_t> played = playedFrames();
        if (!played) {
            output.armTimer(20); // no timing yet
            return;
        }
        const std::uint64_t written = clock.written();
        const std::int64_t leftMs =
            *played >= written ? 0 : samplesToMs(static_cast<std::int64_t>(written - *played));
        if (leftMs > CompletionLeadMs) {
            output.armTimer(leftMs - CompletionLeadMs);
            return;
        }
    } else if (phase() != DevicePhase::Stopped) {
        return;
    }
    complete(endClean && (framesThisPlay > 0 || endSample > 0));
}

// Writes what the feed has into the stream, as much as the server asks for; a feed short of
// audio wakes the connection, which comes back here, once it has more. Each turn also reads
// the server's clock, so that what was heard is known should the server go away.
void MediaDevice::State::fill() {
    if (phase() == DevicePhase::Playing)
        playedFrames();
    while (phase() == DevicePhase::Playing && output.hasStream()) {
        std::size_t want = output.writable(MaxChunkBytes);
        if (want == 0)
            return;
        void* buffer = output.beginWrite(&want);
        if (!buffer)
            return;
        const DecodeFeed::Taken taken = feed->take(buffer, want);
        if (taken.bytes > 0)
            output.write(buffer, taken.bytes);
        else
            output.cancelWrite();
        const auto frames = static_cast<std::int64_t>(taken.bytes / feed->frameBytes());
        clock.wrote(static_cast<std::uint64_t>(frames));
        cursor += frames;
        framesThisPlay += frames;
        if (taken.end)
            beginDraining(taken.clean);
        else if (taken.bytes < want)
            return; // the feed wakes us
    }
}

std::int64_t MediaDevice::State::heardSamples() {
    if (holding())
        return pausedAt;
    if (!streaming())
        return cursor;
    if (const auto heard =
            clock.heardSample(output.time(), PulseOutput::now(), std::max(lengthSamples(), cursor)))
        lastHeard = *heard;
    return lastHeard;
}

MediaDevice::MediaDevice(Notify notify, std::function<void()> modeChanged, Client client)
    : d(std::make_unique<State>(std::move(notify), std::move(modeChanged), std::move(client))) {}

MediaDevice::~MediaDevice() {
    {
        ScopedLock<PulseOutput> lock(d->output);
        d->closeTrack();
    }
    // No event runs after this, so the rest of the state goes safely.
    d->output.shutDown();
}

void MediaDevice::open(const QByteArray& path) {
    // The file is read (for a file without a header, all of it) before the lock is taken, so
    // that the audio thread, and a track still playing, go on meanwhile.
    std::unique_ptr<Mp3Decoder> decoder;
    try {
        decoder = std::make_unique<Mp3Decoder>(path);
    } catch (...) {
        close(); // what was open is closed, as by any open
        throw;
    }
    open(std::move(decoder));
}

void MediaDevice::open(std::unique_ptr<Mp3Decoder> decoder) {
    CommandLock lock(*d);
    d->closeTrack();
    ++d->session;
    d->output.connect();
    d->openTrack(std::move(decoder));
}

void MediaDevice::close() {
    CommandLock lock(*d);
    d->closeTrack();
}

bool MediaDevice::isOpen() const {
    ScopedLock<PulseOutput> lock(d->output);
    return d->phase() != DevicePhase::Closed;
}

std::uint64_t MediaDevice::session() const {
    ScopedLock<PulseOutput> lock(d->output);
    return d->session;
}

std::uint64_t MediaDevice::command() const {
    ScopedLock<PulseOutput> lock(d->output);
    return d->commands;
}

void MediaDevice::setBeforeCommandForTesting(std::function<void()> hook) {
    ScopedLock<PulseOutput> lock(d->output);
    d->beforeCommand = std::move(hook);
}

TMPModes MediaDevice::mode() const {
    ScopedLock<PulseOutput> lock(d->output);
    switch (d->phase()) {
    case DevicePhase::Closed:
        return TMPModes::NotOpen;
    case DevicePhase::Playing:
    case DevicePhase::Draining:
        return TMPModes::Playing;
    case DevicePhase::Paused:
        return TMPModes::Paused;
    case DevicePhase::Stopped:
        break;
    }
    return TMPModes::Stopped;
}

std::int64_t MediaDevice::lengthMs() const {
    ScopedLock<PulseOutput> lock(d->output);
    return d->samplesToMs(d->lengthSamples());
}

std::int64_t MediaDevice::positionMs() const {
    ScopedLock<PulseOutput> lock(d->output);
    return d->samplesToMs(d->heardSamples());
}

bool MediaDevice::play(bool notify, bool rewindAtEnd) {
    CommandLock lock(*d);
    if (d->phase() == DevicePhase::Closed)
        return false;
    d->awaitingServer = false;
    if (d->notifyPending)
        d->post(notify ? TMPNotifyValues::Superseded : TMPNotifyValues::Aborted);
    d->notifyPending = false;

    if (d->holding()) {
        if (d->pausedAt < d->endSample) {
            d->notifyPending = notify;
            d->resumeStream();
            return false;
        }
        d->releaseHold(); // held at the very end: played as a track at its end
    }

    const bool rewinds = d->atEnd() && rewindAtEnd;
    if (rewinds) {
        d->moveTo(0);
        // Straight after the buffered end, in the same stream: no gap between the two.
        if (d->phase() == DevicePhase::Draining)
            d->clock.continueAt(0);
    }
    d->notifyPending = notify;
    if (d->atEnd()) {
        // Nothing left to play: a draining play completes as it ends, any other at once, as
        // one that reached the end of its media.
        if (d->phase() == DevicePhase::Draining) {
            d->checkCompletion();
        } else {
            d->movePhase(DevicePhase::Stopped);
            d->complete(d->lengthSamples() > 0);
        }
        return false;
    }
    d->framesThisPlay = 0;
    try {
        d->startPlaying();
    } catch (...) {
        d->notifyPending = false;
        throw;
    }
    return rewinds;
}

bool MediaDevice::awaitingServer() const {
    ScopedLock<PulseOutput> lock(d->output);
    return d->awaitingServer;
}

bool MediaDevice::resumeAfterServerLoss(bool lastTry) {
    ScopedLock<PulseOutput> lock(d->output);
    if (!d->awaitingServer)
        return false;
    try {
        if (d->atEnd()) {
            d->awaitingServer = false;
            d->movePhase(DevicePhase::Stopped);
            d->complete(d->endClean);
            return false;
        }
        d->startPlaying(); // connects, and plays on from the cursor
    } catch (const PlatformError&) {
        d->clock.clear();
        if (!lastTry)
            return true;
        d->awaitingServer = false;
        d->complete(false);
        throw;
    }
    d->awaitingServer = false;
    return false;
}

void MediaDevice::standPaused() {
    CommandLock lock(*d);
    if (d->phase() == DevicePhase::Stopped)
        d->movePhase(DevicePhase::Paused);
}

double MediaDevice::volume() const {
    ScopedLock<PulseOutput> lock(d->output);
    return d->volume;
}

double MediaDevice::maxUiVolume() {
    return PulseOutput::maxUiVolume();
}

void MediaDevice::setVolume(double volume) {
    if (std::isnan(volume))
        return;
    ScopedLock<PulseOutput> lock(d->output);
    d->volume = std::clamp(volume, 0.0, PulseOutput::maxVolume());
    d->output.setVolume(d->volume, d->feed ? d->feed->channels() : 2);
}

void MediaDevice::setVolumeChanged(std::function<void(double)> changed) {
    ScopedLock<PulseOutput> lock(d->output);
    d->volumeChanged = std::move(changed);
}

void MediaDevice::setMediaName(const std::string& name) {
    ScopedLock<PulseOutput> lock(d->output);
    d->mediaName = name;
    d->output.setMediaName(name);
}

void MediaDevice::pause() {
    CommandLock lock(*d);
    if (d->streaming())
        d->halt(DevicePhase::Paused);
}

void MediaDevice::stop() {
    CommandLock lock(*d);
    if (d->phase() != DevicePhase::Closed)
        d->halt(DevicePhase::Stopped);
}

void MediaDevice::seek(std::int64_t ms) {
    CommandLock lock(*d);
    if (d->phase() == DevicePhase::Closed)
        return;
    // A time at or past the length is the end itself, not the sample its rounding gives. The
    // time is held to the track before it is scaled, so that no time overflows.
    const std::int64_t length = d->lengthSamples();
    const std::int64_t lengthMs = d->samplesToMs(length);
    const std::int64_t sample =
        ms >= lengthMs
            ? length
            : std::clamp<std::int64_t>(d->msToSamples(std::max<std::int64_t>(ms, 0)), 0, length);
    if (sample >= length && d->streaming()) {
        // Reached the end by the seek: the play completes, and its stream goes.
        d->dropStream();
        d->moveTo(sample);
        d->movePhase(DevicePhase::Stopped);
        d->complete(length > 0);
        return;
    }
    if (d->streaming() || d->holding()) {
        d->seekInStream(sample);
        return;
    }
    d->dropStream();
    d->moveTo(sample);
}
