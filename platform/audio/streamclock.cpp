#include "platform/audio/streamclock.h"

#include <algorithm>
#include <pulse/rtclock.h>
#include <pulse/timeval.h>

void StreamClock::start(std::int64_t trackSample) {
    clear();
    stretches_.push_back({0, trackSample});
}

void StreamClock::clear() {
    stretches_.clear();
    written_ = 0;
    dry_ = false;
    tail_.reset();
}

void StreamClock::continueAt(std::int64_t trackSample) {
    stretches_.push_back({written_, trackSample});
}

void StreamClock::wrote(std::uint64_t frames) {
    if (frames == 0)
        return;
    written_ += frames;
    dry_ = false;
}

void StreamClock::ranDry(pa_stream* stream, long rate) {
    if (dry_)
        return;
    dry_ = true;
    const std::uint64_t heard = playedFrames(stream, rate).value_or(0);
    tail_ = Tail{std::min(heard, written_), written_, pa_rtclock_now()};
}

std::optional<std::uint64_t> StreamClock::playedFrames(pa_stream* stream, long rate) const {
    const auto perSecond = static_cast<std::uint64_t>(rate);
    std::optional<std::uint64_t> byTail;
    if (tail_) {
        const pa_usec_t since = pa_rtclock_now() - tail_->since;
        byTail = std::min(tail_->writtenFrames,
                          tail_->heardFrames + since * perSecond / PA_USEC_PER_SEC);
    }
    pa_usec_t usec = 0;
    if (pa_stream_get_time(stream, &usec) < 0)
        return byTail;
    return std::max(byTail.value_or(0), usec * perSecond / PA_USEC_PER_SEC);
}

std::optional<std::int64_t> StreamClock::heardSample(pa_stream* stream, long rate,
                                                     std::int64_t maxSample) {
    if (stretches_.empty())
        return std::nullopt;
    const std::optional<std::uint64_t> frames = playedFrames(stream, rate);
    if (!frames)
        return std::nullopt;
    std::uint64_t played = std::min(*frames, written_);
    std::size_t i = stretches_.size() - 1;
    while (i > 0 && stretches_[i].streamFrame > played)
        --i;
    const std::uint64_t stretchEnd =
        i + 1 < stretches_.size() ? stretches_[i + 1].streamFrame : written_;
    played = std::min(played, stretchEnd);
    const std::int64_t heard =
        stretches_[i].trackSample + static_cast<std::int64_t>(played - stretches_[i].streamFrame);
    // The stretches before the one heard now are never heard again.
    if (i > 0)
        stretches_.erase(stretches_.begin(), stretches_.begin() + static_cast<std::ptrdiff_t>(i));
    return std::clamp<std::int64_t>(heard, 0, maxSample);
}
