// The feed that decodes ahead, over a source of its own making: the ends of a track, reads of
// odd sizes, restarts during a read, and reads that never return. No file, no server.
#include "platform/audio/decodefeed.h"
#include "support/testmain.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Mono samples whose value is their own index (mod 30000), so that what comes out tells
// where it came from. A read can be held until let go, to stand for a disk that stalls.
//
// The feed's thread may outlive the feed, and the test with it: the source shares the script
// with the test instead of pointing into the test's frame, and each test waits for the source
// to go before it returns, so that no thread of one test runs into the next.
struct Script {
    std::mutex mutex;
    std::condition_variable changed;
    bool holdReads = false;
    int readsHeld = 0;
    int reads = 0;
    bool destroyed = false;
};

class TestSource : public AudioSource {
public:
    enum class Ending { Done, ErrorAt, Nothing };
    TestSource(std::int64_t length, std::shared_ptr<Script> script, Ending ending = Ending::Done,
               std::int64_t endAt = -1, std::size_t readCap = 4096)
        : length_(length), script_(std::move(script)), ending_(ending),
          endAt_(endAt < 0 ? length : endAt), readCap_(readCap) {}
    ~TestSource() override {
        std::lock_guard<std::mutex> lock(script_->mutex);
        script_->destroyed = true;
        script_->changed.notify_all();
    }
    long rate() const override { return 1000; }
    int channels() const override { return 1; }
    std::int64_t lengthSamples() const override { return length_; }
    Read read(void* buffer, std::size_t bytes, std::size_t* done) override {
        {
            std::unique_lock<std::mutex> lock(script_->mutex);
            ++script_->reads;
            ++script_->readsHeld;
            script_->changed.notify_all();
            script_->changed.wait(lock, [this] { return !script_->holdReads; });
            --script_->readsHeld;
        }
        *done = 0;
        if (ending_ == Ending::Nothing && at_ >= endAt_)
            return Read::Ok; // a read that gives nothing, for ever
        if (at_ >= endAt_)
            return ending_ == Ending::ErrorAt ? Read::Error : Read::Done;
        // Odd sizes: one sample more each time, up to the cap.
        const std::size_t want = std::min<std::size_t>(bytes / 2, 1 + (++turn_ * 7) % readCap_);
        const auto n = std::min<std::int64_t>(std::int64_t(want), endAt_ - at_);
        auto* out = static_cast<std::int16_t*>(buffer);
        for (std::int64_t i = 0; i < n; ++i)
            out[i] = std::int16_t((at_ + i) % 30000);
        at_ += n;
        *done = std::size_t(n) * 2;
        return Read::Ok;
    }
    std::int64_t seek(std::int64_t sample) override {
        at_ = std::min(sample, endAt_);
        return at_;
    }

private:
    std::int64_t length_;
    std::shared_ptr<Script> script_;
    Ending ending_;
    std::int64_t endAt_;
    std::size_t readCap_;
    std::int64_t at_ = 0;
    std::size_t turn_ = 0;
};

// Counts the wake-ups a feed gives its consumer. The callback owns what it counts into, as the
// source owns its Script: a feed's thread may still call it after a failed check has returned.
struct WakeCount {
    std::mutex mutex;
    std::condition_variable woken;
    int count = 0;
};
struct Waker {
    std::shared_ptr<WakeCount> counted = std::make_shared<WakeCount>();
    std::mutex& mutex = counted->mutex;
    std::condition_variable& woken = counted->woken;
    int& count = counted->count;
    std::function<void()> callback() const {
        return [counted = counted] {
            std::lock_guard<std::mutex> lock(counted->mutex);
            ++counted->count;
            counted->woken.notify_all();
        };
    }
};

struct Drained {
    std::vector<std::int16_t> samples;
    bool end = false;
    bool clean = true;
};

// Takes everything until the end, waiting for each wake-up as a consumer does; gives up
// after 5 s without one.
Drained takeAll(DecodeFeed& feed, Waker& waker, std::size_t chunkBytes = 1000) {
    Drained out;
    std::vector<std::int16_t> buffer(chunkBytes / 2);
    while (true) {
        int seen = 0;
        {
            std::lock_guard<std::mutex> lock(waker.mutex);
            seen = waker.count;
        }
        const DecodeFeed::Taken t = feed.take(buffer.data(), chunkBytes);
        out.samples.insert(out.samples.end(), buffer.begin(), buffer.begin() + t.bytes / 2);
        if (t.end) {
            out.end = true;
            out.clean = t.clean;
            return out;
        }
        if (t.bytes == 0) {
            std::unique_lock<std::mutex> lock(waker.mutex);
            if (!waker.woken.wait_for(lock, 5s, [&] { return waker.count > seen; }))
                return out; // never woken: out.end stays false
        }
    }
}

// Whether the source was destroyed within 5 s: its thread has let go of everything.
bool sourceGoes(Script& script) {
    std::unique_lock<std::mutex> lock(script.mutex);
    return script.changed.wait_for(lock, 5s, [&] { return script.destroyed; });
}

bool countsOnFrom(const std::vector<std::int16_t>& samples, std::int64_t first) {
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (samples[i] != std::int16_t((first + std::int64_t(i)) % 30000))
            return false;
    return true;
}

} // namespace

class TestDecodeFeed : public QObject {
    Q_OBJECT
private slots:
    void theTrackComesOutWholeAndEnds_data();
    void theTrackComesOutWholeAndEnds();
    void nothingIsReadUntilStarted();
    void aRestartDuringAReadDropsWhatThatReadGave();
    void theFeedLetsGoOfAReadThatNeverReturns();
};

void TestDecodeFeed::theTrackComesOutWholeAndEnds_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("ending");
    QTest::addColumn<int>("endAt");
    QTest::addColumn<int>("readCap");
    QTest::addColumn<int>("samples");
    QTest::addColumn<bool>("clean");
    const int done = int(TestSource::Ending::Done), error = int(TestSource::Ending::ErrorAt),
              nothing = int(TestSource::Ending::Nothing);
    QTest::newRow("a clean end") << 5000 << done << -1 << 4096 << 5000 << true;
    QTest::newRow("reads of odd sizes, a sample at a time and more")
        << 3001 << done << -1 << 13 << 3001 << true;
    QTest::newRow("an empty track") << 0 << done << -1 << 4096 << 0 << true;
    QTest::newRow("an error in the last frame is the end")
        << 5000 << error << 4000 << 4096 << 4000 << true;
    QTest::newRow("an error before it is a failure")
        << 5000 << error << 3000 << 4096 << 3000 << false;
    QTest::newRow("reads that give nothing for ever end as a failure")
        << 5000 << nothing << 2000 << 4096 << 2000 << false;
}

void TestDecodeFeed::theTrackComesOutWholeAndEnds() {
    QFETCH(int, length);
    QFETCH(int, ending);
    QFETCH(int, endAt);
    QFETCH(int, readCap);
    QFETCH(int, samples);
    QFETCH(bool, clean);
    const auto script = std::make_shared<Script>();
    Waker waker;
    Drained out;
    {
        DecodeFeed feed(std::make_unique<TestSource>(length, script, TestSource::Ending(ending),
                                                     endAt, std::size_t(readCap)),
                        waker.callback());
        QCOMPARE(feed.lengthSamples(), std::int64_t(length));
        feed.start();
        out = takeAll(feed, waker);
    }
    QVERIFY(sourceGoes(*script));
    QVERIFY2(out.end, "the feed never told the end");
    QCOMPARE(int(out.samples.size()), samples);
    QVERIFY(countsOnFrom(out.samples, 0));
    QCOMPARE(out.clean, clean);
}

void TestDecodeFeed::nothingIsReadUntilStarted() {
    const auto script = std::make_shared<Script>();
    Waker waker;
    {
        DecodeFeed feed(std::make_unique<TestSource>(5000, script), waker.callback());
        std::int16_t buffer[100];
        const DecodeFeed::Taken t = feed.take(buffer, sizeof buffer);
        QCOMPARE(t.bytes, std::size_t(0));
        QVERIFY(!t.end);
        QTest::qWait(100);
        std::lock_guard<std::mutex> lock(script->mutex);
        QCOMPARE(script->reads, 0);
    }
    QVERIFY(sourceGoes(*script));
}

void TestDecodeFeed::aRestartDuringAReadDropsWhatThatReadGave() {
    const auto script = std::make_shared<Script>();
    Waker waker;
    auto feed =
        std::make_unique<DecodeFeed>(std::make_unique<TestSource>(5000, script), waker.callback());
    {
        std::lock_guard<std::mutex> lock(script->mutex);
        script->holdReads = true;
    }
    feed->start();
    {
        std::unique_lock<std::mutex> lock(script->mutex);
        QVERIFY(script->changed.wait_for(lock, 5s, [&] { return script->readsHeld > 0; }));
    }
    // The read from the start is still under way: what it gives belongs to the old place.
    feed->restart(1234);
    {
        std::lock_guard<std::mutex> lock(script->mutex);
        script->holdReads = false;
        script->changed.notify_all();
    }
    const Drained out = takeAll(*feed, waker);
    feed.reset();
    QVERIFY(sourceGoes(*script));
    QVERIFY(out.end);
    QCOMPARE(int(out.samples.size()), 5000 - 1234);
    QVERIFY(countsOnFrom(out.samples, 1234));
}

void TestDecodeFeed::theFeedLetsGoOfAReadThatNeverReturns() {
    const auto script = std::make_shared<Script>();
    Waker waker;
    auto feed =
        std::make_unique<DecodeFeed>(std::make_unique<TestSource>(5000, script), waker.callback());
    {
        std::lock_guard<std::mutex> lock(script->mutex);
        script->holdReads = true;
    }
    feed->start();
    std::int16_t buffer[100];
    QCOMPARE(feed->take(buffer, sizeof buffer).bytes, std::size_t(0)); // wants a wake-up
    {
        std::unique_lock<std::mutex> lock(script->mutex);
        QVERIFY(script->changed.wait_for(lock, 5s, [&] { return script->readsHeld > 0; }));
    }
    // The disk is dead: the feed goes at once, without waiting for the read.
    feed.reset();
    {
        std::lock_guard<std::mutex> lock(script->mutex);
        QCOMPARE(script->readsHeld, 1);
        QVERIFY(!script->destroyed);
        // The disk answers at last: the thread ends and closes the source, and wakes nobody.
        script->holdReads = false;
        script->changed.notify_all();
    }
    QVERIFY(sourceGoes(*script));
    std::lock_guard<std::mutex> wakes(waker.mutex);
    QCOMPARE(waker.count, 0);
}

SORVELIN_TEST_MAIN(TestDecodeFeed)
#include "tst_decodefeed.moc"
