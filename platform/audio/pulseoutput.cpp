#include "platform/audio/pulseoutput.h"

#include "platform/system/error.h"
#include "platform/system/uniquefd.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace {

// Stopping joins the loop's thread, so this must run without the loop's lock and not on that
// thread, or it would wait forever.
struct MainloopDeleter {
    void operator()(pa_threaded_mainloop* m) const {
        pa_threaded_mainloop_stop(m);
        pa_threaded_mainloop_free(m);
    }
};
// The callbacks go first because disconnecting changes the context's state, which would otherwise
// call back into contextState() during the teardown.
struct ContextDeleter {
    void operator()(pa_context* c) const {
        pa_context_set_state_callback(c, nullptr, nullptr);
        pa_context_set_subscribe_callback(c, nullptr, nullptr);
        pa_context_disconnect(c);
        pa_context_unref(c);
    }
};
// With the callbacks cleared first, a deliberate close stays silent: no lost, writable or
// underflow event follows from this stream.
struct StreamDeleter {
    void operator()(pa_stream* s) const {
        pa_stream_set_state_callback(s, nullptr, nullptr);
        pa_stream_set_write_callback(s, nullptr, nullptr);
        pa_stream_set_underflow_callback(s, nullptr, nullptr);
        pa_stream_disconnect(s);
        pa_stream_unref(s);
    }
};
struct ProplistDeleter {
    void operator()(pa_proplist* p) const { pa_proplist_free(p); }
};
using Proplist = std::unique_ptr<pa_proplist, ProplistDeleter>;

// How long a call waits for the sound server: the window waits with it, so not long.
constexpr int ServerTimeoutMs = 1500;
// The stream's buffer on the server. The sink is asked for as much latency, less two requests.
constexpr pa_usec_t BufferMs = 2050;
// The stream's timing is asked for after this long at first, then twice as long each time up
// to the last: libpulse's own schedule for its automatic updates.
constexpr pa_usec_t FirstTimingUsec = 10 * PA_USEC_PER_MSEC;
constexpr pa_usec_t LastTimingUsec = 1500 * PA_USEC_PER_MSEC;
// A new stream is started once this much is written, not once its whole buffer is: the first
// sound need not wait for two seconds to be decoded, and the decoder is far ahead of the
// listener by the time this has been heard. One that runs dry later waits for the whole buffer.
constexpr pa_usec_t StartAfterMs = 200;

// What failed on the sound server, then the server's own reason.
const std::string NoConnection = "Cannot connect to the sound server: ";

// Whether a cookie is there for libpulse to read: one that PULSE_COOKIE names, or one in the
// places libpulse looks.
bool cookieOnDisk() {
    if (std::getenv("PULSE_COOKIE"))
        return true; // where the environment says, made there if need be
    const char* home = std::getenv("HOME");
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::vector<std::string> places;
    if (config && *config)
        places.push_back(std::string(config) + "/pulse/cookie");
    if (home && *home) {
        places.push_back(std::string(home) + "/.config/pulse/cookie");
        places.push_back(std::string(home) + "/.pulse-cookie");
    }
    for (const std::string& place : places) {
        if (::access(place.c_str(), R_OK) == 0)
            return true;
    }
    return false;
}
const std::string NoStream = "Cannot open a stream on the sound server: ";

// libpulse returns null when a request could not be sent. Letting go of the reference does not
// cancel a request, so this suits calls whose answer nobody waits for.
void unrefOperation(pa_operation* o) {
    if (o)
        pa_operation_unref(o);
}

} // namespace

struct PulseOutput::Server {
    Client client;
    Events events;

    std::unique_ptr<pa_threaded_mainloop, MainloopDeleter> mainloop;
    pa_mainloop_api* api = nullptr;
    std::unique_ptr<pa_context, ContextDeleter> context;
    std::unique_ptr<pa_stream, StreamDeleter> stream;
    // Streams given up while the server was still creating them: one cannot be disconnected
    // before it has a state, so each is disconnected once it has one, then let go.
    std::vector<pa_stream*> abandoned;
    // Woken through it from other threads: it runs the writable event on the loop's thread.
    UniqueFd wakeFd{eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    pa_io_event* wakeEvent = nullptr;
    pa_defer_event* dropEvent = nullptr; // enabled while a dropSoon is pending
    pa_time_event* timer = nullptr;
    pa_usec_t timerAt = 0; // when the timer fires (monotonic clock); 0 when not armed
    // Bytes written to the stream; a flush keeps the count, so that time() goes on from it.
    std::uint64_t written = 0;
    std::uint64_t startAt = 0; // bytes written at which a new stream is started; 0 once it is
    bool corked = false;
    pa_time_event* timing = nullptr; // the next ask for the stream's timing
    pa_usec_t timingInterval = FirstTimingUsec;

    template <typename Done> bool waitFor(Done done);
    void askTiming(bool fromStart);
    void stopTiming();
    void startNow();
    void dropStream();
    void abandonStream();
    void releaseAbandoned(bool all);
    std::string contextError() const {
        return context ? pa_strerror(pa_context_errno(context.get())) : std::string();
    }

    // libpulse's callbacks: C code calls them, so nothing may unwind out of them.
    static void contextState(pa_context*, void* self) noexcept;
    static void streamState(pa_stream*, void* self) noexcept;
    static void write(pa_stream*, size_t, void* self) noexcept;
    static void underflow(pa_stream*, void* self) noexcept;
    static void subscribed(pa_context*, pa_subscription_event_type_t, uint32_t index,
                           void* self) noexcept;
    static void sinkInput(pa_context*, const pa_sink_input_info*, int eol, void* self) noexcept;
    static void woken(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t,
                      void* self) noexcept;
    static void dropDue(pa_mainloop_api*, pa_defer_event*, void* self) noexcept;
    static void timerDue(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                         void* self) noexcept;
    static void timingDue(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                          void* self) noexcept;
};

// A throwing event would unwind through libpulse's C frames.
static_assert(noexcept(PulseOutput::Server::contextState(nullptr, nullptr)));
static_assert(noexcept(PulseOutput::Server::streamState(nullptr, nullptr)));
static_assert(noexcept(PulseOutput::Server::write(nullptr, 0, nullptr)));
static_assert(noexcept(PulseOutput::Server::underflow(nullptr, nullptr)));
static_assert(noexcept(PulseOutput::Server::subscribed(nullptr, PA_SUBSCRIPTION_EVENT_CHANGE, 0,
                                                       nullptr)));
static_assert(noexcept(PulseOutput::Server::sinkInput(nullptr, nullptr, 0, nullptr)));
static_assert(noexcept(PulseOutput::Server::woken(nullptr, nullptr, 0, PA_IO_EVENT_INPUT,
                                                  nullptr)));
static_assert(noexcept(PulseOutput::Server::dropDue(nullptr, nullptr, nullptr)));
static_assert(noexcept(PulseOutput::Server::timerDue(nullptr, nullptr, nullptr, nullptr)));
static_assert(noexcept(PulseOutput::Server::timingDue(nullptr, nullptr, nullptr, nullptr)));

namespace {
struct Deadline {
    pa_threaded_mainloop* mainloop;
    bool passed = false;
};
} // namespace

// Waits on the main loop (lock held) until done() or the server has not answered in time;
// returns whether the time ran out.
template <typename Done> bool PulseOutput::Server::waitFor(Done done) {
    // On the monotonic clock, as the stream's time is: a step of the wall clock (NTP, a
    // suspend) neither stretches the deadline nor ends it early.
    const pa_usec_t at = pa_rtclock_now() + pa_usec_t(ServerTimeoutMs) * PA_USEC_PER_MSEC;
    // Lives in this stack frame, so the time event that points to it must be freed before the
    // function returns.
    Deadline deadline{mainloop.get()};
    pa_time_event* late = pa_context_rttime_new(
        context.get(), at,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* p) noexcept {
            auto* d = static_cast<Deadline*>(p);
            d->passed = true;
            pa_threaded_mainloop_signal(d->mainloop, 0);
        },
        &deadline);
    // Waiting releases the lock, so callbacks and other threads may change the state meanwhile,
    // and a signal may concern something else; hence the test on each round. The loop's own thread
    // cannot wait here, so connect() and open() must not be called from an event.
    while (!done() && !deadline.passed)
        pa_threaded_mainloop_wait(mainloop.get());
    api->time_free(late);
    // Can be true even when done() came true at the last moment, so the callers judge by the state
    // and use this for the error's text.
    return deadline.passed;
}

// The stream's timing, asked for on the schedule of libpulse's automatic updates, but never
// while the stream is held: a paused player wakes no thread. A new stream, a cork, a flush, a
// drain and an underflow ask at once and start the schedule again.
void PulseOutput::Server::askTiming(bool fromStart) {
    if (!stream || !context || pa_stream_get_state(stream.get()) != PA_STREAM_READY) {
        stopTiming();
        return;
    }
    if (fromStart)
        timingInterval = FirstTimingUsec;
    unrefOperation(pa_stream_update_timing_info(stream.get(), nullptr, nullptr));
    if (corked) {
        stopTiming();
        return;
    }
    const pa_usec_t at = pa_rtclock_now() + timingInterval;
    timingInterval = std::min(timingInterval * 2, LastTimingUsec);
    if (timing)
        pa_context_rttime_restart(context.get(), timing, at);
    else
        timing = pa_context_rttime_new(context.get(), at, &Server::timingDue, this);
}

// Plays what was written now, short of the prebuffer.
void PulseOutput::Server::startNow() {
    startAt = 0;
    unrefOperation(pa_stream_trigger(stream.get(), nullptr, nullptr));
    askTiming(true);
}

void PulseOutput::Server::stopTiming() {
    if (timing)
        api->time_free(timing);
    timing = nullptr;
}

void PulseOutput::Server::dropStream() {
    stopTiming();
    stream.reset();
    api->defer_enable(dropEvent, 0);
}

// Needs a stream. Ownership of its reference passes to the abandoned list, and releaseAbandoned()
// gives it up later.
void PulseOutput::Server::abandonStream() {
    pa_stream* s = stream.release();
    pa_stream_set_write_callback(s, nullptr, nullptr);
    pa_stream_set_underflow_callback(s, nullptr, nullptr);
    // This callback gets no Server and does not release the stream it is called for; it just
    // starts the disconnect. A stream whose creation failed has nothing to disconnect.
    pa_stream_set_state_callback(
        s,
        [](pa_stream* created, void*) noexcept {
            if (pa_stream_get_state(created) == PA_STREAM_READY)
                pa_stream_disconnect(created);
        },
        nullptr);
    abandoned.push_back(s);
}

// Lets go of the abandoned streams that have ended (all of them, when closing down).
void PulseOutput::Server::releaseAbandoned(bool all) {
    auto ended = [all](pa_stream* s) {
        // A good state is creating or ready. Such a stream stays in the list for a later call,
        // unless everything is being closed.
        if (!all && PA_STREAM_IS_GOOD(pa_stream_get_state(s)))
            return false;
        pa_stream_set_state_callback(s, nullptr, nullptr);
        // Reached in a good state just when all is set; those callers let the context go next,
        // which ends whatever is still on it.
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(s)))
            pa_stream_disconnect(s);
        pa_stream_unref(s);
        return true;
    };
    // remove_if applies its predicate exactly once to each element, so the unref inside it cannot
    // happen twice.
    abandoned.erase(std::remove_if(abandoned.begin(), abandoned.end(), ended), abandoned.end());
}

void PulseOutput::Server::contextState(pa_context* c, void* self) noexcept {
    auto* s = static_cast<Server*>(self);
    const pa_context_state_t state = pa_context_get_state(c);
    // Without a stream there is no play to lose: a failed connection attempt is reported by
    // connect()'s exception instead.
    if ((state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) && s->stream)
        s->events.lost();
    pa_threaded_mainloop_signal(s->mainloop.get(), 0);
}

void PulseOutput::Server::streamState(pa_stream* st, void* self) noexcept {
    auto* s = static_cast<Server*>(self);
    const pa_stream_state_t state = pa_stream_get_state(st);
    // The comparison ignores a stream that is no longer the current one. A failure while open()
    // waits raises this event as well as open()'s exception.
    if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && st == s->stream.get())
        s->events.lost();
    pa_threaded_mainloop_signal(s->mainloop.get(), 0);
}

// The size offered is not passed on, as writable() asks for the room afresh.
void PulseOutput::Server::write(pa_stream*, size_t, void* self) noexcept {
    static_cast<Server*>(self)->events.writable();
}

void PulseOutput::Server::underflow(pa_stream*, void* self) noexcept {
    auto* s = static_cast<Server*>(self);
    s->askTiming(true);
    s->events.underflow();
}

void PulseOutput::Server::timingDue(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                                    void* self) noexcept {
    static_cast<Server*>(self)->askTiming(false);
}

void PulseOutput::Server::woken(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t,
                                void* self) noexcept {
    // Reading resets the eventfd's counter to zero; left unread, it would wake the loop again and
    // again. Three wake() calls before this turn leave a count of 3, and one read turns them into
    // a single writable event.
    std::uint64_t count = 0;
    while (::read(fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
    // Runs whether or not a stream exists, so the handler must cope with having none.
    static_cast<Server*>(self)->events.writable();
}

void PulseOutput::Server::dropDue(pa_mainloop_api* api, pa_defer_event* e, void* self) noexcept {
    api->defer_enable(e, 0);
    auto* s = static_cast<Server*>(self);
    s->stopTiming();
    s->stream.reset();
}

void PulseOutput::Server::timerDue(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                                   void* self) noexcept {
    auto* s = static_cast<Server*>(self);
    // Cleared before the event, so that its handler can arm the timer again; armTimer() would
    // otherwise take the past time for one due sooner and do nothing.
    s->timerAt = 0;
    s->events.timer();
}

// A mixer's change of the stream's volume, so that the volume follows it.
void PulseOutput::Server::subscribed(pa_context* c, pa_subscription_event_type_t type,
                                     uint32_t index, void* self) noexcept {
    auto* s = static_cast<Server*>(self);
    // One word packs what changed and how, so each part is masked out. The subscription covers the
    // sink inputs of other programs too, which the index sorts out.
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT ||
        (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_CHANGE || !s->stream ||
        index != pa_stream_get_index(s->stream.get()))
        return;
    // The notification carries an index but no volume, so the volume is asked for and arrives
    // later in sinkInput().
    unrefOperation(pa_context_get_sink_input_info(c, index, &Server::sinkInput, s));
}

void PulseOutput::Server::sinkInput(pa_context*, const pa_sink_input_info* info, int eol,
                                    void* self) noexcept {
    auto* s = static_cast<Server*>(self);
    // The list ends with a call that has eol set and no info. The index is compared again because
    // the stream may have been dropped or replaced since the question was sent.
    if (eol || !info || !s->stream || info->index != pa_stream_get_index(s->stream.get()))
        return;
    // The channels are averaged into one number, with PA_VOLUME_NORM as 1.0: an average of 32768
    // gives 0.5. Nothing here tells a mixer's change from one made by setVolume().
    s->events.volumeChanged(double(pa_cvolume_avg(&info->volume)) / PA_VOLUME_NORM);
}

// Client and events are stored, and the loop's events created, before the thread starts, so no
// callback can find the Server half filled and no lock is needed here.
PulseOutput::PulseOutput(Client client, Events events) : s_(std::make_unique<Server>()) {
    s_->client = std::move(client);
    s_->events = std::move(events);
    if (!s_->wakeFd.valid())
        raisePlatformError(std::string("Cannot create the audio thread: ") + std::strerror(errno));
    s_->mainloop.reset(pa_threaded_mainloop_new());
    if (!s_->mainloop)
        raisePlatformError("Cannot create the audio thread");
    s_->api = pa_threaded_mainloop_get_api(s_->mainloop.get());
    s_->wakeEvent =
        s_->api->io_new(s_->api, s_->wakeFd.get(), PA_IO_EVENT_INPUT, &Server::woken, s_.get());
    s_->dropEvent = s_->api->defer_new(s_->api, &Server::dropDue, s_.get());
    // libpulse creates a defer event enabled; left so, it would fire on the first turn.
    s_->api->defer_enable(s_->dropEvent, 0);
    if (pa_threaded_mainloop_start(s_->mainloop.get()) < 0) {
        // A constructor that throws gets no destructor call, so shutDown() will not run and the
        // events are freed here, ahead of their loop.
        s_->api->io_free(s_->wakeEvent);
        s_->api->defer_free(s_->dropEvent);
        s_->mainloop.reset();
        raisePlatformError("Cannot start the audio thread");
    }
}

PulseOutput::~PulseOutput() {
    shutDown();
}

void PulseOutput::shutDown() {
    // No main loop means an earlier call has done the work, so the destructor may follow an
    // explicit shutDown().
    if (!s_->mainloop)
        return;
    {
        // The lock keeps callbacks out during the teardown. The block ends before the loop is
        // reset because the loop's thread needs the lock to finish.
        ScopedLock<PulseOutput> held(*this);
        s_->dropStream();
        s_->releaseAbandoned(true);
        s_->context.reset();
        cancelTimer();
        s_->api->io_free(s_->wakeEvent);
        s_->api->defer_free(s_->dropEvent);
    }
    s_->mainloop.reset();
}

// Not for use inside an event: the loop's thread holds the lock there already, and libpulse
// forbids taking it again.
void PulseOutput::lock() {
    pa_threaded_mainloop_lock(s_->mainloop.get());
}
void PulseOutput::unlock() {
    pa_threaded_mainloop_unlock(s_->mainloop.get());
}

void PulseOutput::connect() {
    Server& s = *s_;
    if (s.context && pa_context_get_state(s.context.get()) == PA_CONTEXT_READY)
        return;
    s.dropStream();
    s.releaseAbandoned(true);
    s.context.reset();
    const Proplist props(pa_proplist_new());
    pa_proplist_sets(props.get(), PA_PROP_APPLICATION_NAME,
                     s.client.name.empty() ? "Sorvelin" : s.client.name.c_str());
    if (!s.client.id.empty()) {
        pa_proplist_sets(props.get(), PA_PROP_APPLICATION_ID, s.client.id.c_str());
        pa_proplist_sets(props.get(), PA_PROP_APPLICATION_ICON_NAME, s.client.id.c_str());
    }
    pa_context* c = pa_context_new_with_proplist(s.api, nullptr, props.get());
    if (!c)
        raisePlatformError("Cannot create a sound server connection");
    s.context.reset(c);
    // Without a cookie libpulse makes one in the home folder. A server of the same user knows
    // the player by its credentials on the socket (PipeWire asks for none), so a cookie of
    // zeros stands in, read from where nothing is written.
    if (!cookieOnDisk())
        pa_context_load_cookie_from_file(c, "/dev/zero");
    pa_context_set_state_callback(c, &Server::contextState, &s);
    if (pa_context_connect(c, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
        const std::string text = s.contextError();
        s.context.reset();
        raisePlatformError(NoConnection + text);
    }
    const bool late = s.waitFor([c] {
        const pa_context_state_t st = pa_context_get_state(c);
        return st == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(st);
    });
    if (pa_context_get_state(c) != PA_CONTEXT_READY) {
        const std::string text = late ? std::string("Timeout") : s.contextError();
        s.context.reset();
        raisePlatformError(NoConnection + text);
    }
    pa_context_set_subscribe_callback(c, &Server::subscribed, &s);
    unrefOperation(pa_context_subscribe(c, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr));
}

void PulseOutput::open(Format format, double volume, const std::string& mediaName) {
    Server& s = *s_;
    s.dropStream();
    s.releaseAbandoned(false);
    connect();
    try {
        openStream(format, volume, mediaName);
    } catch (const PlatformError&) {
        // libpulse reports a connection as ready until its thread has seen the server hang
        // up: a stream refused because the connection ended is the connection's failure,
        // told as such once a new connection has been tried.
        if (s.context && pa_context_get_state(s.context.get()) == PA_CONTEXT_READY)
            throw;
        connect();
        openStream(format, volume, mediaName);
    }
}

void PulseOutput::openStream(Format format, double volume, const std::string& mediaName) {
    Server& s = *s_;
    pa_sample_spec sampleFormat{};
    sampleFormat.format = PA_SAMPLE_S16NE;
    sampleFormat.rate = static_cast<uint32_t>(format.rate);
    sampleFormat.channels = static_cast<uint8_t>(format.channels);
    // Mixers show the track's title; a role of music, and a restore key of this player's own
    // (the servers would otherwise remember one volume for every music player).
    const Proplist props(pa_proplist_new());
    pa_proplist_sets(props.get(), PA_PROP_MEDIA_ROLE, "music");
    pa_proplist_sets(props.get(), PA_PROP_MEDIA_NAME,
                     mediaName.empty() ? "Sorvelin" : mediaName.c_str());
    pa_proplist_sets(
        props.get(), "module-stream-restore.id",
        ("sink-input-by-application-id:" + (s.client.id.empty() ? "sorvelin" : s.client.id))
            .c_str());
    pa_stream* st =
        pa_stream_new_with_proplist(s.context.get(), nullptr, &sampleFormat, nullptr, props.get());
    if (!st)
        raisePlatformError(NoStream + s.contextError());
    s.stopTiming();
    s.stream.reset(st);
    s.written = 0;
    s.startAt = pa_usec_to_bytes(StartAfterMs * PA_USEC_PER_MSEC, &sampleFormat);
    s.corked = false;
    pa_stream_set_state_callback(st, &Server::streamState, &s);
    pa_stream_set_write_callback(st, &Server::write, &s);
    pa_stream_set_underflow_callback(st, &Server::underflow, &s);

    // A large buffer: a small one makes the server wake often. Pause corks the stream, seek
    // flushes it and stop drops it, so its size never delays them; the position takes the
    // latency into account.
    // The sink's latency must reach 2 s too: an idle sink may have rendered that much silence
    // ahead (the null sink does), and it takes back only as much as the latency asked of it,
    // so a smaller one leaves the first sound waiting behind the rest of that silence.
    pa_buffer_attr attr;
    attr.maxlength = attr.prebuf = attr.minreq = attr.fragsize = static_cast<uint32_t>(-1);
    attr.tlength =
        static_cast<uint32_t>(pa_usec_to_bytes(BufferMs * PA_USEC_PER_MSEC, &sampleFormat));
    // The timing is asked for by askTiming, not by libpulse's automatic updates, which go on
    // while the stream is corked.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING);
    pa_cvolume levels;
    pa_cvolume_set(&levels, std::max<unsigned>(sampleFormat.channels, 1),
                   static_cast<pa_volume_t>(std::lround(
                       std::clamp(volume * PA_VOLUME_NORM, 0.0, double(PA_VOLUME_MAX)))));
    if (pa_stream_connect_playback(st, nullptr, &attr, flags, &levels, nullptr) < 0) {
        const std::string text = s.contextError();
        s.dropStream();
        raisePlatformError(NoStream + text);
    }
    const bool late = s.waitFor([st] {
        const pa_stream_state_t state = pa_stream_get_state(st);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    });
    if (pa_stream_get_state(st) != PA_STREAM_READY) {
        const std::string text = late ? std::string("Timeout") : s.contextError();
        if (pa_stream_get_state(st) == PA_STREAM_CREATING)
            s.abandonStream();
        else
            s.dropStream();
        raisePlatformError(NoStream + text);
    }
    s.askTiming(true);
}

void PulseOutput::drop() {
    s_->dropStream();
}

void PulseOutput::dropSoon() {
    // Without a stream nothing is armed, so that no later stream is dropped by mistake.
    if (s_->stream)
        s_->api->defer_enable(s_->dropEvent, 1);
}

bool PulseOutput::hasStream() const {
    return s_->stream != nullptr;
}

std::size_t PulseOutput::writable(std::size_t maxBytes) {
    if (!s_->stream)
        return 0;
    const std::size_t room = pa_stream_writable_size(s_->stream.get());
    // libpulse reports an error as the largest size_t, which would pass for endless room, so it
    // becomes 0. Otherwise the smaller value wins: room for 5000 with maxBytes 4096 gives 4096.
    return room == static_cast<std::size_t>(-1) ? 0 : std::min(room, maxBytes);
}

// On null there is nothing to write or cancel. Any other result must be followed by write() or
// cancelWrite().
void* PulseOutput::beginWrite(std::size_t* bytes) {
    void* buffer = nullptr;
    if (!s_->stream || pa_stream_begin_write(s_->stream.get(), &buffer, bytes) < 0)
        return nullptr;
    return buffer;
}

void PulseOutput::write(const void* buffer, std::size_t bytes) {
    if (pa_stream_write(s_->stream.get(), buffer, bytes, nullptr, 0, PA_SEEK_RELATIVE) != 0)
        return;
    s_->written += bytes;
    if (s_->startAt != 0 && s_->written >= s_->startAt)
        s_->startNow();
}

void PulseOutput::cancelWrite() {
    pa_stream_cancel_write(s_->stream.get());
}

// Without an answer (the server is going away) the end comes through the stream's state.
void PulseOutput::drain() {
    s_->startNow();
}

// Both without an answer: a server going away ends the stream through its state.
void PulseOutput::cork(bool hold) {
    if (!s_->stream)
        return;
    unrefOperation(pa_stream_cork(s_->stream.get(), hold ? 1 : 0, nullptr, nullptr));
    s_->corked = hold;
    s_->askTiming(true); // a held stream's last, or the first after the hold
}

void PulseOutput::flush() {
    if (!s_->stream)
        return;
    unrefOperation(pa_stream_flush(s_->stream.get(), nullptr, nullptr));
    s_->askTiming(true);
}

// What was written less what the server still has to play: unlike the stream's own time,
// which a flush moves by what it dropped, this goes on from the last sample heard. Until the
// server tells the stream's place after a flush, the latency is not known.
std::optional<std::uint64_t> PulseOutput::time() {
    pa_stream* st = s_->stream.get();
    pa_usec_t unheard = 0;
    int negative = 0;
    if (!st || pa_stream_get_latency(st, &unheard, &negative) < 0)
        return std::nullopt;
    const pa_usec_t written = pa_bytes_to_usec(s_->written, pa_stream_get_sample_spec(st));
    if (negative)
        return written;
    return written > unheard ? written - unheard : 0;
}

void PulseOutput::setVolume(double volume, int channels) {
    Server& s = *s_;
    // The stream has a valid index on the server once it is ready. Before that the call is
    // ignored, not remembered.
    if (!s.stream || !s.context || pa_stream_get_state(s.stream.get()) != PA_STREAM_READY)
        return;
    pa_cvolume levels;
    pa_cvolume_set(&levels, static_cast<unsigned>(std::max(channels, 1)),
                   static_cast<pa_volume_t>(std::lround(
                       std::clamp(volume * PA_VOLUME_NORM, 0.0, double(PA_VOLUME_MAX)))));
    unrefOperation(pa_context_set_sink_input_volume(
        s.context.get(), pa_stream_get_index(s.stream.get()), &levels, nullptr, nullptr));
}

void PulseOutput::setMediaName(const std::string& name) {
    Server& s = *s_;
    if (!s.stream || pa_stream_get_state(s.stream.get()) != PA_STREAM_READY)
        return;
    const Proplist props(pa_proplist_new());
    pa_proplist_sets(props.get(), PA_PROP_MEDIA_NAME, name.c_str());
    // PA_UPDATE_REPLACE overwrites the properties named here and keeps the others, so the role and
    // the restore key set in open() survive.
    unrefOperation(pa_stream_proplist_update(s.stream.get(), PA_UPDATE_REPLACE, props.get(),
                                             nullptr, nullptr));
}

void PulseOutput::armTimer(std::int64_t inMs) {
    Server& s = *s_;
    if (!s.context)
        return; // no server, nothing to time
    const pa_usec_t when =
        pa_rtclock_now() + pa_usec_t(std::max<std::int64_t>(inMs, 1)) * PA_USEC_PER_MSEC;
    // The earlier time wins: with 500 ms pending, a request for 800 ms is ignored and one for 200
    // ms moves the timer forward.
    if (s.timerAt != 0 && s.timerAt <= when)
        return;
    s.timerAt = when;
    // The time event outlives its firing and is restarted, so one serves until cancelTimer() frees
    // it.
    if (s.timer)
        pa_context_rttime_restart(s.context.get(), s.timer, when);
    else
        s.timer = pa_context_rttime_new(s.context.get(), when, &Server::timerDue, &s);
}

void PulseOutput::cancelTimer() {
    if (s_->timer)
        s_->api->time_free(s_->timer);
    // Cleared so that the next armTimer() creates a new event instead of restarting a freed one.
    s_->timer = nullptr;
    s_->timerAt = 0;
}

void PulseOutput::wake() {
    const std::uint64_t one = 1;
    // Adds 1 to the eventfd's counter, which makes woken() run on the loop's thread. The
    // descriptor does not block: a full counter makes the write fail, but then it is readable and
    // the loop wakes anyway.
    while (::write(s_->wakeFd.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
}

std::uint64_t PulseOutput::now() {
    return pa_rtclock_now();
}

double PulseOutput::maxUiVolume() {
    return double(PA_VOLUME_UI_MAX) / PA_VOLUME_NORM;
}

// The same limit at which open() and setVolume() clamp, as a factor of the server's 100 %.
double PulseOutput::maxVolume() {
    return double(PA_VOLUME_MAX) / PA_VOLUME_NORM;
}
