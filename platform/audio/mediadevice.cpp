#include "platform/audio/mediadevice.h"

#include "platform/audio/mp3decoder.h"
#include "platform/system/error.h"

#include <algorithm>
#include <pulse/pulseaudio.h>
#include <vector>

namespace {

struct MainloopDeleter {
    void operator()(pa_threaded_mainloop* m) const {
        pa_threaded_mainloop_stop(m);
        pa_threaded_mainloop_free(m);
    }
};
struct ContextDeleter {
    void operator()(pa_context* c) const {
        pa_context_set_state_callback(c, nullptr, nullptr);
        pa_context_disconnect(c);
        pa_context_unref(c);
    }
};
struct StreamDeleter {
    void operator()(pa_stream* s) const {
        pa_stream_set_state_callback(s, nullptr, nullptr);
        pa_stream_set_write_callback(s, nullptr, nullptr);
        pa_stream_set_underflow_callback(s, nullptr, nullptr);
        pa_stream_disconnect(s);
        pa_stream_unref(s);
    }
};

class MainloopLock {
public:
    explicit MainloopLock(pa_threaded_mainloop* m) : m_(m) { pa_threaded_mainloop_lock(m_); }
    ~MainloopLock() { pa_threaded_mainloop_unlock(m_); }
    MainloopLock(const MainloopLock&) = delete;
    MainloopLock& operator=(const MainloopLock&) = delete;

private:
    pa_threaded_mainloop* m_;
};

// How long a call waits for the sound server: the window waits with it, so not long.
constexpr int ServerTimeoutMs = 1500;
constexpr pa_usec_t BufferMs = 1000;
// A play completes this long before its last sample is heard, so that a repeat asked for in
// answer is written on before the buffer runs dry.
constexpr int CompletionLeadMs = 250;
constexpr std::size_t MaxChunkBytes = 64 * 1024;
constexpr std::int64_t MaxFrameSamples = 1152; // samples of one MPEG audio frame, at most

[[noreturn]] void raise(const std::string& text) {
    throw PlatformError(text.empty() ? std::string("Unknown error code") : text);
}

} // namespace

struct MediaDevice::State {
    Notify notify;

    std::unique_ptr<pa_threaded_mainloop, MainloopDeleter> mainloop;
    std::unique_ptr<pa_context, ContextDeleter> context;
    std::unique_ptr<pa_stream, StreamDeleter> stream;
    // Streams given up while the server was still creating them: one cannot be disconnected
    // before it has a state, so each is disconnected once it has one, then let go.
    std::vector<pa_stream*> abandoned;
    std::unique_ptr<Mp3Decoder> decoder;

    // Written by GUI calls and by the audio thread, always under the main loop's lock.
    std::int64_t cursor = 0; // next sample to decode; the position while no stream runs
    bool atEnd = false;      // the decoder has given its last sample
    bool playing = false;    // a play is under way (its audio may still be buffered)
    bool paused = false;
    bool drained = false; // after the end, the server has played everything written
    bool notifyPending = false;
    bool streamBroken = false;
    std::uint64_t session = 0;
    std::int64_t framesThisPlay = 0;
    bool playFromEnd = false; // the play began at the end of the media: nothing left to hear

    // Which track sample each stretch of the stream holds, so the position follows the ear.
    struct Segment {
        std::uint64_t streamFrame;
        std::int64_t trackSample;
    };
    std::vector<Segment> segments;
    std::uint64_t written = 0; // frames written into the current stream
    std::int64_t lastHeard = 0;

    bool timedOut = false;
    pa_time_event* endTimer = nullptr; // fires near the heard end of a play awaiting completion
    bool endCheckArmed = false;
    bool endCleanly = true;

    std::uint64_t commands = 0;          // counts commands; bumped under the lock
    std::function<void()> beforeCommand; // test seam: runs before a command takes the lock

    void post(TMPNotifyValues value) {
        if (notify)
            notify(value, session, commands);
    }
    void abortPending() {
        if (notifyPending)
            post(TMPNotifyValues::Aborted);
        notifyPending = false;
        endCheckArmed = false;
    }

    // The open file's format and length; 0 with nothing open.
    long rate() const { return decoder ? decoder->rate() : 0; }
    std::int64_t lengthSamples() const { return decoder ? decoder->lengthSamples() : 0; }
    std::int64_t msToSamples(std::int64_t ms) const { return rate() ? ms * rate() / 1000 : 0; }
    std::int64_t samplesToMs(std::int64_t s) const { return rate() ? s * 1000 / rate() : 0; }

    template <typename Done> void waitFor(Done done);
    void ensureContext();
    void createStream();
    void dropStream();
    void abandonStream();
    void releaseAbandoned(bool all);
    void fill();
    void reachEnd(bool decodedCleanly);
    void checkCompletion();
    void armEndTimer(std::int64_t inMs);
    bool playedFrames(std::uint64_t* played);
    std::int64_t heardSamples();
    void halt(bool pausedAfter);
    void seekDecoder(std::int64_t sample);
    void closeLocked();
    void streamLost();

    static void contextStateCallback(pa_context*, void* self);
    static void streamStateCallback(pa_stream*, void* self);
    static void writeCallback(pa_stream*, size_t, void* self);
    static void underflowCallback(pa_stream*, void* self);
    static void timeoutCallback(pa_mainloop_api*, pa_time_event*, const struct timeval*, void*);
    static void endTimerCallback(pa_mainloop_api*, pa_time_event*, const struct timeval*, void*);
};

void MediaDevice::State::timeoutCallback(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                                         void* self) {
    auto* d = static_cast<State*>(self);
    d->timedOut = true;
    pa_threaded_mainloop_signal(d->mainloop.get(), 0);
}

// Waits on the main loop (lock held) until done() or the server has not answered in time.
template <typename Done> void MediaDevice::State::waitFor(Done done) {
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop.get());
    timeval deadline{};
    pa_gettimeofday(&deadline);
    pa_timeval_add(&deadline, static_cast<pa_usec_t>(ServerTimeoutMs) * PA_USEC_PER_MSEC);
    timedOut = false;
    pa_time_event* timer = api->time_new(api, &deadline, &State::timeoutCallback, this);
    while (!done() && !timedOut)
        pa_threaded_mainloop_wait(mainloop.get());
    api->time_free(timer);
}

// The server went away or dropped the stream: whatever was playing has stopped where it was.
void MediaDevice::State::streamLost() {
    if (!stream || streamBroken)
        return;
    streamBroken = true;
    cursor = lastHeard;
    if (playing) {
        playing = false;
        if (notifyPending)
            post(TMPNotifyValues::Failure);
        notifyPending = false;
        endCheckArmed = false;
    }
}

void MediaDevice::State::contextStateCallback(pa_context* c, void* self) {
    auto* d = static_cast<State*>(self);
    const pa_context_state_t state = pa_context_get_state(c);
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED)
        d->streamLost();
    pa_threaded_mainloop_signal(d->mainloop.get(), 0);
}

void MediaDevice::State::streamStateCallback(pa_stream* s, void* self) {
    auto* d = static_cast<State*>(self);
    const pa_stream_state_t state = pa_stream_get_state(s);
    if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && s == d->stream.get())
        d->streamLost();
    pa_threaded_mainloop_signal(d->mainloop.get(), 0);
}

void MediaDevice::State::writeCallback(pa_stream*, size_t, void* self) {
    static_cast<State*>(self)->fill();
}

void MediaDevice::State::underflowCallback(pa_stream*, void* self) {
    auto* d = static_cast<State*>(self);
    if (d->atEnd && d->playing) {
        d->drained = true;
        d->playing = false;
        d->checkCompletion();
    }
}

void MediaDevice::State::ensureContext() {
    if (context && pa_context_get_state(context.get()) == PA_CONTEXT_READY)
        return;
    dropStream();
    releaseAbandoned(true);
    context.reset();
    pa_context* c = pa_context_new(pa_threaded_mainloop_get_api(mainloop.get()), "Sorvelin");
    if (!c)
        raise("Cannot create a sound server connection");
    context.reset(c);
    pa_context_set_state_callback(c, &State::contextStateCallback, this);
    if (pa_context_connect(c, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
        const std::string text = pa_strerror(pa_context_errno(c));
        context.reset();
        raise(text);
    }
    waitFor([c] {
        const pa_context_state_t s = pa_context_get_state(c);
        return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
    });
    if (pa_context_get_state(c) != PA_CONTEXT_READY) {
        const std::string text =
            timedOut ? std::string("Timeout") : std::string(pa_strerror(pa_context_errno(c)));
        context.reset();
        raise(text);
    }
}

void MediaDevice::State::dropStream() {
    stream.reset();
    streamBroken = false;
    segments.clear();
    written = 0;
}

void MediaDevice::State::createStream() {
    dropStream();
    releaseAbandoned(false);
    ensureContext();
    pa_sample_spec sampleFormat{};
    sampleFormat.format = PA_SAMPLE_S16NE;
    sampleFormat.rate = static_cast<uint32_t>(decoder->rate());
    sampleFormat.channels = static_cast<uint8_t>(decoder->channels());
    pa_stream* s = pa_stream_new(context.get(), "Sorvelin", &sampleFormat, nullptr);
    if (!s)
        raise(pa_strerror(pa_context_errno(context.get())));
    stream.reset(s);
    segments.push_back({0, cursor});
    lastHeard = cursor;
    drained = false;
    pa_stream_set_state_callback(s, &State::streamStateCallback, this);
    pa_stream_set_write_callback(s, &State::writeCallback, this);
    pa_stream_set_underflow_callback(s, &State::underflowCallback, this);

    // A large buffer: a small one makes the server wake often. Pause, stop and seek drop the
    // stream, so its size never delays them; the position takes the latency into account.
    pa_buffer_attr attr;
    attr.maxlength = attr.prebuf = attr.minreq = attr.fragsize = static_cast<uint32_t>(-1);
    attr.tlength =
        static_cast<uint32_t>(pa_usec_to_bytes(BufferMs * PA_USEC_PER_MSEC, &sampleFormat));
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE);
    if (pa_stream_connect_playback(s, nullptr, &attr, flags, nullptr, nullptr) < 0) {
        const std::string text = pa_strerror(pa_context_errno(context.get()));
        dropStream();
        raise(text);
    }
    waitFor([s] {
        const pa_stream_state_t st = pa_stream_get_state(s);
        return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st);
    });
    if (pa_stream_get_state(s) != PA_STREAM_READY) {
        const std::string text = timedOut
                                     ? std::string("Timeout")
                                     : std::string(pa_strerror(pa_context_errno(context.get())));
        if (pa_stream_get_state(s) == PA_STREAM_CREATING)
            abandonStream();
        else
            dropStream();
        raise(text);
    }
}

void MediaDevice::State::abandonStream() {
    pa_stream* s = stream.release();
    pa_stream_set_write_callback(s, nullptr, nullptr);
    pa_stream_set_underflow_callback(s, nullptr, nullptr);
    pa_stream_set_state_callback(
        s,
        [](pa_stream* created, void*) {
            if (pa_stream_get_state(created) == PA_STREAM_READY)
                pa_stream_disconnect(created);
        },
        nullptr);
    abandoned.push_back(s);
    dropStream();
}

// Lets go of the abandoned streams that have ended (all of them, when closing down).
void MediaDevice::State::releaseAbandoned(bool all) {
    auto ended = [all](pa_stream* s) {
        if (!all && PA_STREAM_IS_GOOD(pa_stream_get_state(s)))
            return false;
        pa_stream_set_state_callback(s, nullptr, nullptr);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(s)))
            pa_stream_disconnect(s);
        pa_stream_unref(s);
        return true;
    };
    abandoned.erase(std::remove_if(abandoned.begin(), abandoned.end(), ended), abandoned.end());
}

void MediaDevice::State::reachEnd(bool decodedCleanly) {
    atEnd = true;
    endCleanly = decodedCleanly;
    // Starts playback of what is buffered now, short of the prebuffer; without an answer
    // (the server is going away) the end comes through the stream's state instead.
    if (stream && !streamBroken) {
        if (pa_operation* o = pa_stream_trigger(stream.get(), nullptr, nullptr))
            pa_operation_unref(o);
    }
    endCheckArmed = notifyPending;
    checkCompletion();
}

void MediaDevice::State::endTimerCallback(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                                          void* self) {
    static_cast<State*>(self)->checkCompletion();
}

void MediaDevice::State::armEndTimer(std::int64_t inMs) {
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop.get());
    timeval at{};
    pa_gettimeofday(&at);
    pa_timeval_add(&at, static_cast<pa_usec_t>(std::max<std::int64_t>(inMs, 1)) * PA_USEC_PER_MSEC);
    if (endTimer)
        api->time_restart(endTimer, &at);
    else
        endTimer = api->time_new(api, &at, &State::endTimerCallback, this);
}

// The pending play completes once what is left to hear of it is within the lead time.
void MediaDevice::State::checkCompletion() {
    if (!endCheckArmed || !notifyPending || !atEnd)
        return;
    if (stream && !streamBroken && !drained) {
        std::uint64_t played = 0;
        if (playedFrames(&played)) {
            const std::int64_t leftMs =
                played >= written ? 0 : samplesToMs(static_cast<std::int64_t>(written - played));
            if (leftMs > CompletionLeadMs) {
                armEndTimer(leftMs - CompletionLeadMs);
                return;
            }
        } else {
            armEndTimer(20); // no timing yet
            return;
        }
    }
    endCheckArmed = false;
    notifyPending = false;
    // A play that gave no sound at all is no completion (repeating it would spin), unless it
    // began at the end of media that has sound: a resume there has simply reached the end.
    const bool reachedEnd = framesThisPlay > 0 || (playFromEnd && lengthSamples() > 0);
    post(endCleanly && reachedEnd ? TMPNotifyValues::Successful : TMPNotifyValues::Failure);
}

void MediaDevice::State::fill() {
    int idle = 0;
    while (playing && !atEnd && stream && !streamBroken && decoder) {
        std::size_t want = pa_stream_writable_size(stream.get());
        if (want == 0 || want == static_cast<std::size_t>(-1))
            return;
        want = std::min(want, MaxChunkBytes);
        void* buffer = nullptr;
        if (pa_stream_begin_write(stream.get(), &buffer, &want) < 0 || !buffer)
            return;
        std::size_t done = 0;
        const Mp3Decoder::Read r = decoder->read(buffer, want, &done);
        if (done > 0)
            pa_stream_write(stream.get(), buffer, done, nullptr, 0, PA_SEEK_RELATIVE);
        else
            pa_stream_cancel_write(stream.get());
        const auto frames = static_cast<std::int64_t>(done / decoder->frameBytes());
        written += static_cast<std::uint64_t>(frames);
        cursor += frames;
        framesThisPlay += frames;
        if (r == Mp3Decoder::Read::Done) {
            reachEnd(true);
        } else if (r == Mp3Decoder::Read::Error) {
            // A damaged last frame (a cut download) fails after all of the track's audio: that
            // is its end. An error before it is a failure.
            reachEnd(cursor + MaxFrameSamples >= lengthSamples());
        } else if (done == 0 && ++idle > 16) {
            reachEnd(false); // the decoder makes no progress
        }
    }
}

// Frames of the current stream the listener has heard, by the server's interpolated clock.
bool MediaDevice::State::playedFrames(std::uint64_t* played) {
    pa_usec_t usec = 0;
    if (pa_stream_get_time(stream.get(), &usec) < 0)
        return false;
    *played = usec * static_cast<std::uint64_t>(rate()) / PA_USEC_PER_SEC;
    return true;
}

std::int64_t MediaDevice::State::heardSamples() {
    if (!stream || streamBroken || segments.empty())
        return streamBroken ? lastHeard : cursor;
    if (drained)
        return lastHeard = cursor; // all that was written has been heard
    std::uint64_t played = 0;
    if (!playedFrames(&played))
        return lastHeard;
    played = std::min(played, written);
    std::size_t i = segments.size() - 1;
    while (i > 0 && segments[i].streamFrame > played)
        --i;
    const std::uint64_t stretchEnd =
        i + 1 < segments.size() ? segments[i + 1].streamFrame : written;
    played = std::min(played, stretchEnd);
    std::int64_t heard =
        segments[i].trackSample + static_cast<std::int64_t>(played - segments[i].streamFrame);
    heard = std::clamp<std::int64_t>(heard, 0, std::max(lengthSamples(), cursor));
    if (i > 0)
        segments.erase(segments.begin(), segments.begin() + static_cast<std::ptrdiff_t>(i));
    lastHeard = heard;
    return heard;
}

void MediaDevice::State::seekDecoder(std::int64_t sample) {
    cursor = decoder->seek(sample);
}

void MediaDevice::State::closeLocked() {
    if (!decoder)
        return;
    abortPending();
    dropStream();
    decoder.reset();
    playing = paused = atEnd = drained = false;
    cursor = lastHeard = 0;
    if (endTimer) {
        pa_threaded_mainloop_get_api(mainloop.get())->time_free(endTimer);
        endTimer = nullptr;
    }
}

// The lock for one command: the command is counted under it, so that a completion stamped by
// the audio thread is either older than the command or sees its outcome.
class MediaDevice::CommandLock {
public:
    explicit CommandLock(State& d) : d_(d) {
        if (d_.beforeCommand)
            d_.beforeCommand();
        pa_threaded_mainloop_lock(d_.mainloop.get());
        ++d_.commands;
    }
    ~CommandLock() { pa_threaded_mainloop_unlock(d_.mainloop.get()); }
    CommandLock(const CommandLock&) = delete;
    CommandLock& operator=(const CommandLock&) = delete;

private:
    State& d_;
};

MediaDevice::MediaDevice(Notify notify) : d(std::make_unique<State>()) {
    d->notify = std::move(notify);
    d->mainloop.reset(pa_threaded_mainloop_new());
    if (!d->mainloop)
        raise("Cannot create the audio thread");
    if (pa_threaded_mainloop_start(d->mainloop.get()) < 0) {
        d->mainloop.reset();
        raise("Cannot start the audio thread");
    }
}

MediaDevice::~MediaDevice() {
    if (!d->mainloop)
        return;
    {
        MainloopLock lock(d->mainloop.get());
        d->notify = nullptr;
        d->closeLocked();
        d->releaseAbandoned(true);
        d->context.reset();
    }
    d->mainloop.reset();
}

void MediaDevice::open(const QByteArray& path) {
    CommandLock lock(*d);
    d->closeLocked();
    ++d->session;

    auto decoder = std::make_unique<Mp3Decoder>(path);
    d->ensureContext();
    d->decoder = std::move(decoder);
    d->seekDecoder(0);
    d->cursor = 0;
}

void MediaDevice::close() {
    CommandLock lock(*d);
    d->closeLocked();
}

bool MediaDevice::isOpen() const {
    MainloopLock lock(d->mainloop.get());
    return d->decoder != nullptr;
}

std::uint64_t MediaDevice::session() const {
    MainloopLock lock(d->mainloop.get());
    return d->session;
}

std::uint64_t MediaDevice::command() const {
    MainloopLock lock(d->mainloop.get());
    return d->commands;
}

void MediaDevice::setBeforeCommandForTesting(std::function<void()> hook) {
    MainloopLock lock(d->mainloop.get());
    d->beforeCommand = std::move(hook);
}

TMPModes MediaDevice::mode() const {
    MainloopLock lock(d->mainloop.get());
    if (!d->decoder)
        return TMPModes::NotOpen;
    if (d->playing && !d->streamBroken)
        return TMPModes::Playing;
    return d->paused ? TMPModes::Paused : TMPModes::Stopped;
}

std::int64_t MediaDevice::lengthMs() const {
    MainloopLock lock(d->mainloop.get());
    return d->samplesToMs(d->lengthSamples());
}

std::int64_t MediaDevice::positionMs() const {
    MainloopLock lock(d->mainloop.get());
    return d->samplesToMs(d->heardSamples());
}

bool MediaDevice::play(bool notify, bool rewindAtEnd) {
    CommandLock lock(*d);
    if (!d->decoder)
        return false;
    if (d->notifyPending)
        d->post(notify ? TMPNotifyValues::Superseded : TMPNotifyValues::Aborted);
    d->notifyPending = false;
    d->endCheckArmed = false;
    if (d->streamBroken) {
        // The server went away while playing: go on from what was last heard.
        d->dropStream();
        d->seekDecoder(d->lastHeard);
        d->atEnd = false;
    }

    const bool streamRuns = d->stream && !d->streamBroken && d->playing;
    const bool rewinds = d->atEnd && rewindAtEnd;
    if (rewinds) {
        d->seekDecoder(0);
        d->atEnd = false;
        // Straight after the buffered end, in the same stream: no gap between the two.
        if (streamRuns)
            d->segments.push_back({d->written, d->cursor});
    }
    d->framesThisPlay = 0;
    d->playFromEnd = d->atEnd;
    d->paused = false;
    d->notifyPending = notify;
    if (d->atEnd) {
        d->reachEnd(true); // nothing left to play: completes at once
        return false;
    }
    d->playing = true;
    if (!streamRuns) {
        try {
            d->createStream();
        } catch (...) {
            d->playing = false;
            d->notifyPending = false;
            throw;
        }
    }
    d->fill();
    return rewinds;
}

// Silences at once and keeps the position that was heard (the end, if it was played out).
void MediaDevice::State::halt(bool pausedAfter) {
    abortPending();
    if (stream) {
        const std::int64_t heard = heardSamples();
        const bool ended = drained;
        dropStream();
        if (!ended) {
            seekDecoder(heard);
            atEnd = false;
        }
    }
    playing = false;
    paused = pausedAfter;
}

void MediaDevice::pause() {
    CommandLock lock(*d);
    if (d->decoder && d->playing)
        d->halt(true);
}

void MediaDevice::stop() {
    CommandLock lock(*d);
    if (d->decoder)
        d->halt(false);
}

void MediaDevice::seek(std::int64_t ms) {
    CommandLock lock(*d);
    if (!d->decoder)
        return;
    // A time at or past the length is the end itself, not the sample its rounding gives.
    const std::int64_t length = d->lengthSamples();
    const std::int64_t sample = ms >= d->samplesToMs(length)
                                    ? length
                                    : std::clamp<std::int64_t>(d->msToSamples(ms), 0, length);
    const bool wasPlaying = d->playing && !d->streamBroken;
    d->dropStream();
    d->seekDecoder(sample);
    d->atEnd = sample >= length;
    if (d->atEnd)
        d->cursor = length; // at the end, whatever frame the decoder landed in
    d->drained = false;
    if (!wasPlaying)
        return;
    if (d->atEnd) {
        d->playing = false;
        d->reachEnd(true);
        return;
    }
    try {
        d->createStream();
    } catch (...) {
        d->playing = false;
        d->abortPending();
        throw;
    }
    d->fill();
}
