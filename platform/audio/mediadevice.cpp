#include "platform/audio/mediadevice.h"

#include "platform/audio/decodefeed.h"
#include "platform/audio/mp3decoder.h"
#include "platform/audio/streamclock.h"
#include "platform/system/error.h"
#include "platform/system/uniquefd.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <pulse/pulseaudio.h>
#include <sys/eventfd.h>
#include <unistd.h>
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
// The stream's buffer on the server. The sink is asked for as much latency, less two requests.
constexpr pa_usec_t BufferMs = 2050;
// A play completes this long before its last sample is heard, so that a repeat asked for in
// answer is written on before the buffer runs dry.
constexpr int CompletionLeadMs = 250;
constexpr std::size_t MaxChunkBytes = 64 * 1024;

// What failed on the sound server, then the server's own reason.
const std::string NoConnection = "Cannot connect to the sound server: ";
const std::string NoStream = "Cannot open a stream on the sound server: ";

} // namespace

struct MediaDevice::State {
    enum class Phase {
        Closed,   // nothing open
        Stopped,  // open and silent; the position is the cursor
        Paused,   // as stopped, but the bar shows it paused
        Playing,  // a stream runs, fed from the decoder
        Draining, // the decoder gave its last sample; the stream plays out what was written
    };

    Notify notify;
    std::function<void()> modeChanged;
    Client client;

    std::unique_ptr<pa_threaded_mainloop, MainloopDeleter> mainloop;
    std::unique_ptr<pa_context, ContextDeleter> context;
    // While stopped or paused, a stream that played out or was lost may remain until the next
    // command drops it.
    std::unique_ptr<pa_stream, StreamDeleter> stream;
    // Streams given up while the server was still creating them: one cannot be disconnected
    // before it has a state, so each is disconnected once it has one, then let go.
    std::vector<pa_stream*> abandoned;
    std::unique_ptr<DecodeFeed> feed;
    // Feeds of closed tracks whose thread may still be in a read: let go once it has ended.
    std::vector<std::unique_ptr<DecodeFeed>> retired;
    // A feed's thread wakes the main loop through it when audio arrives for a waiting stream.
    UniqueFd wakeFd{eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    pa_io_event* wakeEvent = nullptr;

    // Guarded by the main loop's lock, like everything here.
    Phase phase = Phase::Closed;
    std::int64_t cursor = 0;    // the next sample to write; the position while no stream runs
    std::int64_t endSample = 0; // where the media ends: its length, or where decoding ended
    std::uint64_t session = 0;
    std::uint64_t commands = 0; // counts commands; bumped under the lock
    bool notifyPending = false;
    std::int64_t framesThisPlay = 0;
    bool endClean = true;  // while draining: the decoder ended as a track does, not by an error
    double volume = 1.0;   // the stream's, 1.0 the server's 100 %; kept across tracks and plays
    std::string mediaName; // what a mixer shows for the stream: the loaded track's title
    std::function<void(double)> volumeChanged;

    StreamClock clock; // what has been heard of the current stream
    std::int64_t lastHeard = 0;

    // Fires at the next moment the end of a play is due: its completion or its last frame.
    pa_time_event* endTimer = nullptr;
    pa_usec_t endTimerAt = 0;            // when it fires (wall clock); 0 when not armed
    std::function<void()> beforeCommand; // test seam: runs before a command takes the lock

    bool streaming() const { return phase == Phase::Playing || phase == Phase::Draining; }
    bool atEnd() const { return cursor >= endSample; }
    void enter(Phase to);

    void post(TMPNotifyValues value) {
        if (notify)
            notify(value, session, commands);
    }
    void abortPending() {
        if (notifyPending)
            post(TMPNotifyValues::Aborted);
        notifyPending = false;
    }
    void complete(bool reachedEnd) {
        if (!notifyPending)
            return;
        notifyPending = false;
        post(reachedEnd ? TMPNotifyValues::Successful : TMPNotifyValues::Failure);
    }

    // The open file's format and length; 0 with nothing open.
    long rate() const { return feed ? feed->rate() : 0; }
    std::int64_t lengthSamples() const { return feed ? feed->lengthSamples() : 0; }
    std::int64_t msToSamples(std::int64_t ms) const { return rate() ? ms * rate() / 1000 : 0; }
    std::int64_t samplesToMs(std::int64_t s) const { return rate() ? s * 1000 / rate() : 0; }

    template <typename Done> bool waitFor(Done done);
    void ensureContext();
    void createStream();
    void dropStream();
    void abandonStream();
    void releaseAbandoned(bool all);
    void releaseRetired();
    void moveTo(std::int64_t sample);

    // The transitions; each names the phases it leaves and enters.
    void openTrack(std::unique_ptr<Mp3Decoder> decoder);
    void closeTrack();
    void startPlaying();
    void beginDraining(bool clean);
    void finishDraining();
    void halt(Phase to);
    void streamLost();
    void releaseStreamSoon();

    void fill();
    void checkCompletion();
    void checkDrained();
    void armEndTimer(std::int64_t inMs);
    std::int64_t heardSamples();

    pa_cvolume channelVolumes() const;
    // libpulse's callbacks: C code calls them, so nothing may unwind out of them.
    static void contextStateCallback(pa_context*, void* self) noexcept;
    static void subscribeCallback(pa_context*, pa_subscription_event_type_t, uint32_t index,
                                  void* self) noexcept;
    static void sinkInputCallback(pa_context*, const pa_sink_input_info*, int eol,
                                  void* self) noexcept;
    static void streamStateCallback(pa_stream*, void* self) noexcept;
    static void writeCallback(pa_stream*, size_t, void* self) noexcept;
    static void underflowCallback(pa_stream*, void* self) noexcept;
    static void wakeCallback(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t,
                             void* self) noexcept;
    static void endTimerCallback(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                                 void*) noexcept;
};

// The one place the phase changes; a move the life of the device does not have is a bug.
void MediaDevice::State::enter(Phase to) {
    using P = Phase;
    [[maybe_unused]] const bool legal =
        to == P::Closed || to == P::Stopped ||
        (to == P::Paused && (phase == P::Playing || phase == P::Draining || phase == P::Stopped)) ||
        (to == P::Playing && phase != P::Closed) || (to == P::Draining && phase == P::Playing);
    assert(legal);
    phase = to;
}

namespace {
struct Deadline {
    pa_threaded_mainloop* mainloop;
    bool passed = false;
};
} // namespace

// Waits on the main loop (lock held) until done() or the server has not answered in time;
// returns whether the time ran out.
template <typename Done> bool MediaDevice::State::waitFor(Done done) {
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop.get());
    timeval at{};
    pa_gettimeofday(&at);
    pa_timeval_add(&at, static_cast<pa_usec_t>(ServerTimeoutMs) * PA_USEC_PER_MSEC);
    Deadline deadline{mainloop.get()};
    pa_time_event* timer = api->time_new(
        api, &at,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* p) noexcept {
            auto* late = static_cast<Deadline*>(p);
            late->passed = true;
            pa_threaded_mainloop_signal(late->mainloop, 0);
        },
        &deadline);
    while (!done() && !deadline.passed)
        pa_threaded_mainloop_wait(mainloop.get());
    api->time_free(timer);
    return deadline.passed;
}

// Puts the cursor, and the feed with it, at a sample.
void MediaDevice::State::moveTo(std::int64_t sample) {
    cursor = sample;
    endSample = lengthSamples();
    feed->restart(sample);
}

// Closed -> Stopped, at the start.
void MediaDevice::State::openTrack(std::unique_ptr<Mp3Decoder> decoder) {
    assert(phase == Phase::Closed);
    const int fd = wakeFd.get();
    feed = std::make_unique<DecodeFeed>(std::move(decoder), [fd] {
        const std::uint64_t one = 1;
        while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    });
    cursor = lastHeard = 0;
    endSample = lengthSamples();
    enter(Phase::Stopped);
}

// Any phase -> Closed. A feed whose thread is in a read that has not returned is let go
// later, not waited for.
void MediaDevice::State::closeTrack() {
    if (phase == Phase::Closed)
        return;
    abortPending();
    dropStream();
    if (feed && feed->stop())
        retired.push_back(std::move(feed));
    feed.reset();
    releaseRetired();
    cursor = lastHeard = endSample = 0;
    if (endTimer) {
        pa_threaded_mainloop_get_api(mainloop.get())->time_free(endTimer);
        endTimer = nullptr;
        endTimerAt = 0;
    }
    enter(Phase::Closed);
}

void MediaDevice::State::releaseRetired() {
    retired.erase(
        std::remove_if(retired.begin(), retired.end(),
                       [](const std::unique_ptr<DecodeFeed>& f) { return f->finished(); }),
        retired.end());
}

// Stopped, Paused or Draining -> Playing; the stream is created unless one still plays.
void MediaDevice::State::startPlaying() {
    feed->start(); // decodes while the stream is created
    if (!streaming())
        createStream();
    enter(Phase::Playing);
    fill();
}

// Playing -> Draining: everything is written, the stream plays out the rest.
void MediaDevice::State::beginDraining(bool clean) {
    endClean = clean;
    endSample = cursor;
    enter(Phase::Draining);
    // Starts playback of what is buffered now, short of the prebuffer; without an answer
    // (the server is going away) the end comes through the stream's state instead.
    if (pa_operation* o = pa_stream_trigger(stream.get(), nullptr, nullptr))
        pa_operation_unref(o);
    checkDrained(); // the server may have run dry already
    checkCompletion();
}

// Draining -> Stopped, at the end: all that was written has been heard.
void MediaDevice::State::finishDraining() {
    assert(phase == Phase::Draining);
    lastHeard = cursor;
    enter(Phase::Stopped);
    checkCompletion();
    releaseStreamSoon();
    if (modeChanged)
        modeChanged();
}

// A play that has ended by itself lets go of its stream, so that mixers no longer show it and
// the sink may suspend; from the main loop's next turn, as this runs in the stream's own
// callbacks. A play started meanwhile keeps its stream.
void MediaDevice::State::releaseStreamSoon() {
    pa_mainloop_api_once(
        pa_threaded_mainloop_get_api(mainloop.get()),
        [](pa_mainloop_api*, void* self) noexcept {
            auto* state = static_cast<State*>(self);
            if (!state->streaming())
                state->dropStream();
        },
        this);
}

// Playing or Draining -> Paused or Stopped, silent at once, at the position that was heard.
// Stopped or Paused -> the same or the other, for the bar.
void MediaDevice::State::halt(Phase to) {
    abortPending();
    if (streaming()) {
        const std::int64_t heard = heardSamples();
        dropStream();
        if (heard < endSample)
            moveTo(heard);
    } else {
        dropStream();
    }
    enter(to);
}

// Playing or Draining -> Stopped, where the listener was when the server went away or
// dropped the stream, which is then let go.
void MediaDevice::State::streamLost() {
    if (!streaming())
        return;
    moveTo(lastHeard);
    enter(Phase::Stopped);
    complete(false);
    releaseStreamSoon();
    if (modeChanged)
        modeChanged();
}

void MediaDevice::State::contextStateCallback(pa_context* c, void* self) noexcept {
    auto* d = static_cast<State*>(self);
    const pa_context_state_t state = pa_context_get_state(c);
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED)
        d->streamLost();
    pa_threaded_mainloop_signal(d->mainloop.get(), 0);
}

void MediaDevice::State::streamStateCallback(pa_stream* s, void* self) noexcept {
    auto* d = static_cast<State*>(self);
    const pa_stream_state_t state = pa_stream_get_state(s);
    if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && s == d->stream.get())
        d->streamLost();
    pa_threaded_mainloop_signal(d->mainloop.get(), 0);
}

// libpulse's C code calls these: an exception must never unwind through its frames.
static_assert(noexcept(MediaDevice::State::contextStateCallback(nullptr, nullptr)) && noexcept(MediaDevice::State::streamStateCallback(nullptr, nullptr)) && noexcept(
    MediaDevice::State::writeCallback(
        nullptr, 0,
        nullptr)) && noexcept(MediaDevice::State::
                                  underflowCallback(
                                      nullptr,
                                      nullptr)) && noexcept(MediaDevice::State::
                                                                subscribeCallback(
                                                                    nullptr,
                                                                    PA_SUBSCRIPTION_EVENT_CHANGE,
                                                                    0,
                                                                    nullptr)) && noexcept(MediaDevice::State::
                                                                                              sinkInputCallback(
                                                                                                  nullptr,
                                                                                                  nullptr,
                                                                                                  0,
                                                                                                  nullptr)) && noexcept(MediaDevice::State::
                                                                                                                            wakeCallback(
                                                                                                                                nullptr,
                                                                                                                                nullptr,
                                                                                                                                0,
                                                                                                                                PA_IO_EVENT_INPUT,
                                                                                                                                nullptr)) && noexcept(MediaDevice::
                                                                                                                                                          State::endTimerCallback(
                                                                                                                                                              nullptr,
                                                                                                                                                              nullptr,
                                                                                                                                                              nullptr,
                                                                                                                                                              nullptr)));

void MediaDevice::State::writeCallback(pa_stream*, size_t, void* self) noexcept {
    static_cast<State*>(self)->fill();
}

// An underflow while playing is a stalled disk, heard as silence until the feed catches up.
// One while draining is the end, heard once the sink has played out what it took ahead.
void MediaDevice::State::underflowCallback(pa_stream*, void* self) noexcept {
    auto* d = static_cast<State*>(self);
    d->clock.ranDry(d->stream.get(), d->rate());
    d->checkDrained();
}

void MediaDevice::State::wakeCallback(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t,
                                      void* self) noexcept {
    std::uint64_t count = 0;
    while (::read(fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
    static_cast<State*>(self)->fill();
}

void MediaDevice::State::ensureContext() {
    if (context && pa_context_get_state(context.get()) == PA_CONTEXT_READY)
        return;
    dropStream();
    releaseAbandoned(true);
    context.reset();
    // Who plays, as mixers show it: the application's name and its launcher's id and icon.
    const std::string& name = client.name;
    const std::string& id = client.id;
    const std::unique_ptr<pa_proplist, decltype(&pa_proplist_free)> props(pa_proplist_new(),
                                                                          &pa_proplist_free);
    pa_proplist_sets(props.get(), PA_PROP_APPLICATION_NAME,
                     name.empty() ? "Sorvelin" : name.c_str());
    if (!id.empty()) {
        pa_proplist_sets(props.get(), PA_PROP_APPLICATION_ID, id.c_str());
        pa_proplist_sets(props.get(), PA_PROP_APPLICATION_ICON_NAME, id.c_str());
    }
    pa_context* c = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(mainloop.get()),
                                                 nullptr, props.get());
    if (!c)
        raisePlatformError("Cannot create a sound server connection");
    context.reset(c);
    pa_context_set_state_callback(c, &State::contextStateCallback, this);
    if (pa_context_connect(c, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
        const std::string text = pa_strerror(pa_context_errno(c));
        context.reset();
        raisePlatformError(NoConnection + text);
    }
    const bool late = waitFor([c] {
        const pa_context_state_t s = pa_context_get_state(c);
        return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
    });
    if (pa_context_get_state(c) != PA_CONTEXT_READY) {
        const std::string text =
            late ? std::string("Timeout") : std::string(pa_strerror(pa_context_errno(c)));
        context.reset();
        raisePlatformError(NoConnection + text);
    }
    // A mixer's change of the stream's volume, so that the volume follows it.
    pa_context_set_subscribe_callback(c, &State::subscribeCallback, this);
    if (pa_operation* o =
            pa_context_subscribe(c, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr))
        pa_operation_unref(o);
}

pa_cvolume MediaDevice::State::channelVolumes() const {
    pa_cvolume v;
    const double level = std::clamp(volume * PA_VOLUME_NORM, 0.0, double(PA_VOLUME_MAX));
    pa_cvolume_set(&v, static_cast<unsigned>(std::max(feed ? feed->channels() : 2, 1)),
                   static_cast<pa_volume_t>(std::lround(level)));
    return v;
}

void MediaDevice::State::subscribeCallback(pa_context* c, pa_subscription_event_type_t type,
                                           uint32_t index, void* self) noexcept {
    auto* d = static_cast<State*>(self);
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT ||
        (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_CHANGE || !d->stream ||
        index != pa_stream_get_index(d->stream.get()))
        return;
    if (pa_operation* o = pa_context_get_sink_input_info(c, index, &State::sinkInputCallback, d))
        pa_operation_unref(o);
}

void MediaDevice::State::sinkInputCallback(pa_context*, const pa_sink_input_info* info, int eol,
                                           void* self) noexcept {
    auto* d = static_cast<State*>(self);
    if (eol || !info || !d->stream || info->index != pa_stream_get_index(d->stream.get()))
        return;
    const double level = double(pa_cvolume_avg(&info->volume)) / PA_VOLUME_NORM;
    if (std::abs(level - d->volume) * PA_VOLUME_NORM < 1.0)
        return; // our own setting coming back
    d->volume = level;
    if (d->volumeChanged)
        d->volumeChanged(level);
}

void MediaDevice::State::dropStream() {
    stream.reset();
    clock.clear();
}

void MediaDevice::State::createStream() {
    dropStream();
    releaseAbandoned(false);
    ensureContext();
    pa_sample_spec sampleFormat{};
    sampleFormat.format = PA_SAMPLE_S16NE;
    sampleFormat.rate = static_cast<uint32_t>(feed->rate());
    sampleFormat.channels = static_cast<uint8_t>(feed->channels());
    // Mixers show the track's title; a role of music, and a restore key of this player's own
    // (the servers would otherwise remember one volume for every music player).
    const std::unique_ptr<pa_proplist, decltype(&pa_proplist_free)> props(pa_proplist_new(),
                                                                          &pa_proplist_free);
    pa_proplist_sets(props.get(), PA_PROP_MEDIA_ROLE, "music");
    pa_proplist_sets(props.get(), PA_PROP_MEDIA_NAME,
                     mediaName.empty() ? "Sorvelin" : mediaName.c_str());
    const std::string& id = client.id;
    pa_proplist_sets(props.get(), "module-stream-restore.id",
                     ("sink-input-by-application-id:" + (id.empty() ? "sorvelin" : id)).c_str());
    pa_stream* s =
        pa_stream_new_with_proplist(context.get(), nullptr, &sampleFormat, nullptr, props.get());
    if (!s)
        raisePlatformError(NoStream + pa_strerror(pa_context_errno(context.get())));
    stream.reset(s);
    clock.start(cursor);
    lastHeard = cursor;
    pa_stream_set_state_callback(s, &State::streamStateCallback, this);
    pa_stream_set_write_callback(s, &State::writeCallback, this);
    pa_stream_set_underflow_callback(s, &State::underflowCallback, this);

    // A large buffer: a small one makes the server wake often. Pause, stop and seek drop the
    // stream, so its size never delays them; the position takes the latency into account.
    // The sink's latency must reach 2 s too: an idle sink may have rendered that much silence
    // ahead (the null sink does), and it takes back only as much as the latency asked of it,
    // so a smaller one leaves the first sound waiting behind the rest of that silence.
    pa_buffer_attr attr;
    attr.maxlength = attr.prebuf = attr.minreq = attr.fragsize = static_cast<uint32_t>(-1);
    attr.tlength =
        static_cast<uint32_t>(pa_usec_to_bytes(BufferMs * PA_USEC_PER_MSEC, &sampleFormat));
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
    const pa_cvolume levels = channelVolumes();
    if (pa_stream_connect_playback(s, nullptr, &attr, flags, &levels, nullptr) < 0) {
        const std::string text = pa_strerror(pa_context_errno(context.get()));
        dropStream();
        raisePlatformError(NoStream + text);
    }
    const bool late = waitFor([s] {
        const pa_stream_state_t st = pa_stream_get_state(s);
        return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st);
    });
    if (pa_stream_get_state(s) != PA_STREAM_READY) {
        const std::string text = late ? std::string("Timeout")
                                      : std::string(pa_strerror(pa_context_errno(context.get())));
        if (pa_stream_get_state(s) == PA_STREAM_CREATING)
            abandonStream();
        else
            dropStream();
        raisePlatformError(NoStream + text);
    }
}

void MediaDevice::State::abandonStream() {
    pa_stream* s = stream.release();
    pa_stream_set_write_callback(s, nullptr, nullptr);
    pa_stream_set_underflow_callback(s, nullptr, nullptr);
    pa_stream_set_state_callback(
        s,
        [](pa_stream* created, void*) noexcept {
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

void MediaDevice::State::endTimerCallback(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                                          void* self) noexcept {
    auto* d = static_cast<State*>(self);
    d->endTimerAt = 0;
    d->checkDrained();
    d->checkCompletion();
}

// Arms the end timer unless it already fires sooner.
void MediaDevice::State::armEndTimer(std::int64_t inMs) {
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop.get());
    timeval at{};
    pa_gettimeofday(&at);
    pa_timeval_add(&at, static_cast<pa_usec_t>(std::max<std::int64_t>(inMs, 1)) * PA_USEC_PER_MSEC);
    const pa_usec_t when = pa_timeval_load(&at);
    if (endTimerAt != 0 && endTimerAt <= when)
        return;
    endTimerAt = when;
    if (endTimer)
        api->time_restart(endTimer, &at);
    else
        endTimer = api->time_new(api, &at, &State::endTimerCallback, this);
}

// A drain ends once the server has taken its last frame and the listener has heard it.
void MediaDevice::State::checkDrained() {
    if (phase != Phase::Draining || !clock.dry())
        return;
    const std::uint64_t played = clock.playedFrames(stream.get(), rate()).value_or(0);
    if (played < clock.written()) {
        armEndTimer(samplesToMs(static_cast<std::int64_t>(clock.written() - played)) + 1);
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
    if (phase == Phase::Draining) {
        const std::optional<std::uint64_t> played = clock.playedFrames(stream.get(), rate());
        if (!played) {
            armEndTimer(20); // no timing yet
            return;
        }
        const std::uint64_t written = clock.written();
        const std::int64_t leftMs =
            *played >= written ? 0 : samplesToMs(static_cast<std::int64_t>(written - *played));
        if (leftMs > CompletionLeadMs) {
            armEndTimer(leftMs - CompletionLeadMs);
            return;
        }
    } else if (phase != Phase::Stopped) {
        return;
    }
    complete(endClean && (framesThisPlay > 0 || endSample > 0));
}

// Writes what the feed has into the stream, as much as the server asks for; a feed short of
// audio wakes the main loop, which comes back here, once it has more.
void MediaDevice::State::fill() {
    while (phase == Phase::Playing && stream) {
        std::size_t want = pa_stream_writable_size(stream.get());
        if (want == 0 || want == static_cast<std::size_t>(-1))
            return;
        want = std::min(want, MaxChunkBytes);
        void* buffer = nullptr;
        if (pa_stream_begin_write(stream.get(), &buffer, &want) < 0 || !buffer)
            return;
        const DecodeFeed::Taken taken = feed->take(buffer, want);
        if (taken.bytes > 0)
            pa_stream_write(stream.get(), buffer, taken.bytes, nullptr, 0, PA_SEEK_RELATIVE);
        else
            pa_stream_cancel_write(stream.get());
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
    if (!streaming())
        return cursor;
    if (const auto heard =
            clock.heardSample(stream.get(), rate(), std::max(lengthSamples(), cursor)))
        lastHeard = *heard;
    return lastHeard;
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

MediaDevice::MediaDevice(Notify notify, std::function<void()> modeChanged, Client client)
    : d(std::make_unique<State>()) {
    d->notify = std::move(notify);
    d->modeChanged = std::move(modeChanged);
    d->client = std::move(client);
    if (!d->wakeFd.valid())
        raisePlatformError(std::string("Cannot create the audio thread: ") + std::strerror(errno));
    d->mainloop.reset(pa_threaded_mainloop_new());
    if (!d->mainloop)
        raisePlatformError("Cannot create the audio thread");
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(d->mainloop.get());
    d->wakeEvent =
        api->io_new(api, d->wakeFd.get(), PA_IO_EVENT_INPUT, &State::wakeCallback, d.get());
    if (pa_threaded_mainloop_start(d->mainloop.get()) < 0) {
        d->mainloop.reset();
        raisePlatformError("Cannot start the audio thread");
    }
}

MediaDevice::~MediaDevice() {
    if (!d->mainloop)
        return;
    {
        MainloopLock lock(d->mainloop.get());
        d->notify = nullptr;
        d->modeChanged = nullptr;
        d->closeTrack();
        d->releaseAbandoned(true);
        d->context.reset();
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(d->mainloop.get());
        api->io_free(d->wakeEvent);
    }
    d->mainloop.reset();
    d->retired.clear(); // waits for a feed still in a read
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
    CommandLock lock(*d);
    d->closeTrack();
    ++d->session;
    d->ensureContext();
    d->openTrack(std::move(decoder));
}

void MediaDevice::close() {
    CommandLock lock(*d);
    d->closeTrack();
}

bool MediaDevice::isOpen() const {
    MainloopLock lock(d->mainloop.get());
    return d->phase != State::Phase::Closed;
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
    switch (d->phase) {
    case State::Phase::Closed:
        return TMPModes::NotOpen;
    case State::Phase::Playing:
    case State::Phase::Draining:
        return TMPModes::Playing;
    case State::Phase::Paused:
        return TMPModes::Paused;
    case State::Phase::Stopped:
        break;
    }
    return TMPModes::Stopped;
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
    if (d->phase == State::Phase::Closed)
        return false;
    if (d->notifyPending)
        d->post(notify ? TMPNotifyValues::Superseded : TMPNotifyValues::Aborted);
    d->notifyPending = false;

    const bool rewinds = d->atEnd() && rewindAtEnd;
    if (rewinds) {
        d->moveTo(0);
        // Straight after the buffered end, in the same stream: no gap between the two.
        if (d->phase == State::Phase::Draining)
            d->clock.continueAt(0);
    }
    d->notifyPending = notify;
    if (d->atEnd()) {
        // Nothing left to play: a draining play completes as it ends, any other at once, as
        // one that reached the end of its media.
        if (d->phase == State::Phase::Draining) {
            d->checkCompletion();
        } else {
            d->enter(State::Phase::Stopped);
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

void MediaDevice::standPaused() {
    CommandLock lock(*d);
    if (d->phase == State::Phase::Stopped)
        d->enter(State::Phase::Paused);
}

double MediaDevice::volume() const {
    MainloopLock lock(d->mainloop.get());
    return d->volume;
}

void MediaDevice::setVolume(double volume) {
    MainloopLock lock(d->mainloop.get());
    d->volume = std::clamp(volume, 0.0, double(PA_VOLUME_MAX) / PA_VOLUME_NORM);
    if (d->stream && d->context && pa_stream_get_state(d->stream.get()) == PA_STREAM_READY) {
        const pa_cvolume levels = d->channelVolumes();
        if (pa_operation* o = pa_context_set_sink_input_volume(
                d->context.get(), pa_stream_get_index(d->stream.get()), &levels, nullptr, nullptr))
            pa_operation_unref(o);
    }
}

void MediaDevice::setVolumeChanged(std::function<void(double)> changed) {
    MainloopLock lock(d->mainloop.get());
    d->volumeChanged = std::move(changed);
}

void MediaDevice::setMediaName(const std::string& name) {
    MainloopLock lock(d->mainloop.get());
    d->mediaName = name;
    if (d->stream && pa_stream_get_state(d->stream.get()) == PA_STREAM_READY) {
        const std::unique_ptr<pa_proplist, decltype(&pa_proplist_free)> props(pa_proplist_new(),
                                                                              &pa_proplist_free);
        pa_proplist_sets(props.get(), PA_PROP_MEDIA_NAME, name.c_str());
        if (pa_operation* o = pa_stream_proplist_update(d->stream.get(), PA_UPDATE_REPLACE,
                                                        props.get(), nullptr, nullptr))
            pa_operation_unref(o);
    }
}

void MediaDevice::pause() {
    CommandLock lock(*d);
    if (d->streaming())
        d->halt(State::Phase::Paused);
}

void MediaDevice::stop() {
    CommandLock lock(*d);
    if (d->phase != State::Phase::Closed)
        d->halt(State::Phase::Stopped);
}

void MediaDevice::seek(std::int64_t ms) {
    CommandLock lock(*d);
    if (d->phase == State::Phase::Closed)
        return;
    // A time at or past the length is the end itself, not the sample its rounding gives. The
    // time is held to the track before it is scaled, so that no time overflows.
    const std::int64_t length = d->lengthSamples();
    const std::int64_t lengthMs = d->samplesToMs(length);
    const std::int64_t sample =
        ms >= lengthMs
            ? length
            : std::clamp<std::int64_t>(d->msToSamples(std::max<std::int64_t>(ms, 0)), 0, length);
    const bool wasPlaying = d->streaming();
    d->dropStream();
    d->moveTo(sample);
    if (!wasPlaying)
        return;
    if (d->atEnd()) {
        // Reached the end by the seek: the play completes.
        d->enter(State::Phase::Stopped);
        d->complete(length > 0);
        return;
    }
    // The old stream is gone: start a new one from here.
    d->enter(State::Phase::Stopped);
    try {
        d->startPlaying();
    } catch (...) {
        d->abortPending();
        throw;
    }
}
