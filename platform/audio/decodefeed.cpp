#include "platform/audio/decodefeed.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t MaxDecodeBytes = 32 * 1024; // one decode call's share, a few frames
constexpr std::int64_t MaxFrameSamples = 1152;    // samples of one MPEG audio frame, at most
constexpr int MaxIdleReads = 16; // reads that give nothing before the decoder counts as stuck

} // namespace

DecodeFeed::DecodeFeed(std::unique_ptr<Mp3Decoder> decoder, std::function<void()> wake)
    : decoder_(std::move(decoder)), wake_(std::move(wake)), rate_(decoder_->rate()),
      channels_(decoder_->channels()), frameBytes_(decoder_->frameBytes()),
      length_(decoder_->lengthSamples()),
      // About a second of audio, in whole frames.
      ring_(static_cast<std::size_t>(std::max(rate_, 8000L)) * frameBytes_),
      thread_([this] { run(); }) {}

DecodeFeed::~DecodeFeed() {
    stop();
    thread_.join();
}

bool DecodeFeed::stop() {
    bool inDecoder = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
        inDecoder = inDecoder_;
    }
    work_.notify_one();
    return inDecoder;
}

bool DecodeFeed::finished() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return finished_;
}

void DecodeFeed::start() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        started_ = true;
    }
    work_.notify_one();
}

void DecodeFeed::restart(std::int64_t sample) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        started_ = true;
        ++generation_;
        readAt_ = count_ = 0;
        seekPending_ = true;
        seekTarget_ = sample;
        ended_ = false;
        endedCleanly_ = true;
    }
    work_.notify_one();
}

DecodeFeed::Taken DecodeFeed::take(void* out, std::size_t bytes) {
    Taken taken;
    bool refill = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        bytes -= bytes % frameBytes_;
        auto* to = static_cast<unsigned char*>(out);
        while (taken.bytes < bytes && count_ > 0) {
            const std::size_t n = std::min({bytes - taken.bytes, count_, ring_.size() - readAt_});
            std::memcpy(to + taken.bytes, ring_.data() + readAt_, n);
            taken.bytes += n;
            readAt_ = (readAt_ + n) % ring_.size();
            count_ -= n;
        }
        taken.end = count_ == 0 && ended_; // set only by a decode, never with a seek pending
        taken.clean = endedCleanly_;
        wakeWanted_ = taken.bytes < bytes && !taken.end;
        refill = wantsWork();
    }
    if (refill)
        work_.notify_one();
    return taken;
}

// Whether the thread has something to do: a seek, or room for a useful piece of audio.
bool DecodeFeed::wantsWork() const {
    return quit_ || (started_ && (seekPending_ || (!ended_ && freeBytes() >= ring_.size() / 4)));
}

void DecodeFeed::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        work_.wait(lock, [this] { return wantsWork(); });
        if (quit_)
            break;
        if (seekPending_) {
            const std::uint64_t generation = generation_;
            const std::int64_t target = seekTarget_;
            inDecoder_ = true;
            lock.unlock();
            decoder_->seek(target);
            lock.lock();
            inDecoder_ = false;
            if (generation != generation_)
                continue; // restarted again meanwhile
            seekPending_ = false;
            decodedTo_ = target;
            idleReads_ = 0;
            continue;
        }
        decodeOnce(lock);
    }
    lock.unlock();
    decoder_.reset(); // closes the file
    lock.lock();
    finished_ = true;
}

// Decodes one piece into the ring's free space, with the lock released during the decode.
void DecodeFeed::decodeOnce(std::unique_lock<std::mutex>& lock) {
    const std::uint64_t generation = generation_;
    const std::size_t writeAt = (readAt_ + count_) % ring_.size();
    const std::size_t room = std::min({freeBytes(), ring_.size() - writeAt, MaxDecodeBytes});
    unsigned char* into = ring_.data() + writeAt;
    inDecoder_ = true;
    lock.unlock();
    std::size_t done = 0;
    const Mp3Decoder::Read r = decoder_->read(into, room, &done);
    lock.lock();
    inDecoder_ = false;
    if (generation != generation_)
        return; // restarted meanwhile: this audio belongs to the old position
    count_ += done;
    decodedTo_ += static_cast<std::int64_t>(done / frameBytes_);
    if (r == Mp3Decoder::Read::Done) {
        ended_ = true;
    } else if (r == Mp3Decoder::Read::Error) {
        // A damaged last frame (a cut download) fails after all of the track's audio: that
        // is its end. An error before it is a failure.
        ended_ = true;
        endedCleanly_ = decodedTo_ + MaxFrameSamples >= length_;
    } else if (done == 0 && ++idleReads_ > MaxIdleReads) {
        ended_ = true;
        endedCleanly_ = false;
    } else if (done > 0) {
        idleReads_ = 0;
    }
    if (wakeWanted_ && (done > 0 || ended_)) {
        wakeWanted_ = false;
        lock.unlock();
        wake_();
        lock.lock();
    }
}
