/*
 * Turns the server's count of time played into the track sample being heard. Frames written are
 * counted from the stream's start, and each stretch pairs a frame of that count with a track
 * sample. Queries also change state: they keep the last server reading, to count on from when none
 * comes, and drop stretches already passed.
 */
#include "platform/audio/streamclock.h"

#include <algorithm>

namespace {
constexpr std::uint64_t UsecPerSecond = 1000000;
}

void StreamClock::start(std::int64_t trackSample, long rate) {
    clear();
    rate_ = rate;
    stretches_.push_back({0, trackSample});
}

void StreamClock::clear() {
    stretches_.clear();
    written_ = 0;
    flushedAt_ = 0;
    dry_ = false;
    tail_.reset();
    tailWritten_ = 0;
    reading_.reset();
}

void StreamClock::continueAt(std::int64_t trackSample) {
    stretches_.push_back({written_, trackSample});
}

void StreamClock::flushed(std::int64_t trackSample) {
    // written_ runs on instead of restarting, so the one stretch left begins at the current count.
    stretches_.assign(1, {written_, trackSample});
    flushedAt_ = written_;
    dry_ = false;
    tail_.reset();
    tailWritten_ = 0;
    reading_.reset();
}

void StreamClock::held(std::uint64_t usec) {
    // Moving the starting times forward keeps the held time from counting as played.
    if (tail_)
        tail_->atUsec += usec;
    if (reading_)
        reading_->atUsec += usec;
}

void StreamClock::wrote(std::uint64_t frames) {
    // An empty write must not end the dry state, or the next ranDry would set the tail anew.
    if (frames == 0)
        return;
    written_ += frames;
    dry_ = false;
}

std::uint64_t StreamClock::framesIn(std::uint64_t usec) const {
    return usec * static_cast<std::uint64_t>(rate_) / UsecPerSecond;
}

void StreamClock::ranDry(std::optional<std::uint64_t> serverUsec, std::uint64_t nowUsec) {
    if (dry_)
        return;
    dry_ = true;
    // Asked before tail_ is replaced, so an earlier tail still counts towards the new one.
    const std::uint64_t heard = playedFrames(serverUsec, nowUsec).value_or(0);
    tail_ = Since{heard, nowUsec};
    tailWritten_ = written_;
}

std::optional<std::uint64_t> StreamClock::playedFrames(std::optional<std::uint64_t> serverUsec,
                                                       std::uint64_t nowUsec) {
    auto countOn = [&](const Since& since, std::uint64_t upTo) {
        const std::uint64_t passed = nowUsec > since.atUsec ? nowUsec - since.atUsec : 0;
        // At 44100 Hz, 10000 µs after a reading of 1000 frames gives 1441, but never more than
        // upTo.
        return std::min(upTo, since.heardFrames + framesIn(passed));
    };
    std::optional<std::uint64_t> heard;
    if (tail_)
        heard = countOn(*tail_, tailWritten_);
    if (serverUsec) {
        const std::uint64_t frames = std::min(framesIn(*serverUsec), written_);
        reading_ = Since{frames, nowUsec};
        // The larger estimate wins, so a server reading that lags behind the tail does not pull
        // the position back.
        heard = std::max(heard.value_or(0), frames);
    } else if (reading_) {
        heard = std::max(heard.value_or(0), countOn(*reading_, written_));
    }
    // What a flush dropped is done with, whether or not the server has told it yet.
    if (flushedAt_ > 0)
        heard = std::max(heard.value_or(0), flushedAt_);
    return heard;
}

std::optional<std::int64_t> StreamClock::heardSample(std::optional<std::uint64_t> serverUsec,
                                                     std::uint64_t nowUsec,
                                                     std::int64_t maxSample) {
    if (stretches_.empty())
        return std::nullopt;
    const std::optional<std::uint64_t> frames = playedFrames(serverUsec, nowUsec);
    if (!frames)
        return std::nullopt;
    std::uint64_t played = std::min(*frames, written_);
    // Searching from the back lets the newest of stretches starting at the same frame win. With
    // {0, 1000} and {500, 0}, 600 frames played give sample 100, and 400 give 1400.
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
    // maxSample must not be negative, as std::clamp needs ordered bounds.
    return std::clamp<std::int64_t>(heard, 0, maxSample);
}
