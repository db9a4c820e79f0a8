// The clock of what has been heard, from the server's time and the time now alone: no server.
// A rate of 1000 frames a second makes a frame a millisecond.
#include "platform/audio/streamclock.h"
#include "support/testmain.h"

#include <optional>

Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {
constexpr long Rate = 1000;
constexpr std::uint64_t Ms = 1000;        // µs
constexpr std::uint64_t T0 = 50'000 * Ms; // "now" at the start of each case
} // namespace

class TestStreamClock : public QObject {
    Q_OBJECT
private slots:
    void heardFollowsTheServer_data();
    void heardFollowsTheServer();
    void repeatsMapFramesBackToTheTrack_data();
    void repeatsMapFramesBackToTheTrack();
    void afterAnUnderflowTheTimeCarriesTheCountOn();
    void writingAgainAfterAnUnderflowFollowsTheServerAgain();
    void aServerThatStopsTellingIsCountedOnFromItsLastReading();
    void aClockGoingBackNeverCountsBackward();
    void aNewStreamForgetsTheOld();
    void afterAFlushTheNextFrameWrittenIsHeardNext();
    void aHeldStreamsTimeIsLeftOut();
};

void TestStreamClock::heardFollowsTheServer_data() {
    QTest::addColumn<qint64>("startSample");
    QTest::addColumn<qint64>("written");
    QTest::addColumn<std::optional<qint64>>("serverMs");
    QTest::addColumn<qint64>("maxSample");
    QTest::addColumn<std::optional<qint64>>("heard");
    const std::optional<qint64> none;
    QTest::newRow("from the start")
        << 0ll << 1000ll << std::optional<qint64>(250) << 5000ll << std::optional<qint64>(250);
    QTest::newRow("from mid-track")
        << 3000ll << 1000ll << std::optional<qint64>(250) << 5000ll << std::optional<qint64>(3250);
    QTest::newRow("no further than what was written")
        << 0ll << 100ll << std::optional<qint64>(250) << 5000ll << std::optional<qint64>(100);
    QTest::newRow("no further than the track")
        << 4900ll << 1000ll << std::optional<qint64>(250) << 5000ll << std::optional<qint64>(5000);
    QTest::newRow("nothing before the server tells a time")
        << 0ll << 1000ll << none << 5000ll << none;
}

void TestStreamClock::heardFollowsTheServer() {
    QFETCH(qint64, startSample);
    QFETCH(qint64, written);
    QFETCH(std::optional<qint64>, serverMs);
    QFETCH(qint64, maxSample);
    QFETCH(std::optional<qint64>, heard);
    StreamClock clock;
    clock.start(startSample, Rate);
    clock.wrote(std::uint64_t(written));
    std::optional<std::uint64_t> server;
    if (serverMs)
        server = std::uint64_t(*serverMs) * Ms;
    const std::optional<std::int64_t> got = clock.heardSample(server, T0, maxSample);
    QCOMPARE(got.has_value(), heard.has_value());
    if (heard)
        QCOMPARE(qint64(*got), *heard);
}

void TestStreamClock::repeatsMapFramesBackToTheTrack_data() {
    // A 1000-sample track played from 700: its last 300 samples, then the whole track twice,
    // all in one stream.
    QTest::addColumn<qint64>("serverMs");
    QTest::addColumn<qint64>("heard");
    QTest::newRow("in the first stretch") << 100ll << 800ll;
    QTest::newRow("its last sample") << 299ll << 999ll;
    QTest::newRow("the start again") << 300ll << 0ll;
    QTest::newRow("in the first repeat") << 750ll << 450ll;
    QTest::newRow("in the second repeat") << 1450ll << 150ll;
    QTest::newRow("past all that was written") << 9000ll << 1000ll;
}

void TestStreamClock::repeatsMapFramesBackToTheTrack() {
    QFETCH(qint64, serverMs);
    QFETCH(qint64, heard);
    StreamClock clock;
    clock.start(700, Rate);
    clock.wrote(300);
    clock.continueAt(0);
    clock.wrote(1000);
    clock.continueAt(0);
    clock.wrote(1000);
    QCOMPARE(clock.heardSample(std::uint64_t(serverMs) * Ms, T0, 1000), heard);
}

void TestStreamClock::afterAnUnderflowTheTimeCarriesTheCountOn() {
    // 1000 frames written; the server has taken them all, and its clock stops at 600 as the
    // sink plays out the 400 it took ahead.
    StreamClock clock;
    clock.start(0, Rate);
    clock.wrote(1000);
    QVERIFY(!clock.dry());
    clock.ranDry(600 * Ms, T0);
    QVERIFY(clock.dry());
    QCOMPARE(clock.playedFrames(600 * Ms, T0), std::optional<std::uint64_t>(600));
    QCOMPARE(clock.playedFrames(600 * Ms, T0 + 150 * Ms), std::optional<std::uint64_t>(750));
    QCOMPARE(clock.heardSample(600 * Ms, T0 + 399 * Ms, 5000), std::optional<std::int64_t>(999));
    // No further than what was written when it ran dry.
    QCOMPARE(clock.playedFrames(600 * Ms, T0 + 5000 * Ms), std::optional<std::uint64_t>(1000));
    // A second underflow report of the same one changes nothing.
    clock.ranDry(600 * Ms, T0 + 5000 * Ms);
    QCOMPARE(clock.playedFrames(600 * Ms, T0 + 150 * Ms), std::optional<std::uint64_t>(750));
}

void TestStreamClock::writingAgainAfterAnUnderflowFollowsTheServerAgain() {
    // A stalled disk: the stream ran dry at 1000, then the feed caught up.
    StreamClock clock;
    clock.start(0, Rate);
    clock.wrote(1000);
    clock.ranDry(1000 * Ms, T0);
    clock.wrote(500);
    QVERIFY(!clock.dry());
    QCOMPARE(clock.playedFrames(1200 * Ms, T0 + 2000 * Ms), std::optional<std::uint64_t>(1200));
    QCOMPARE(clock.playedFrames(1300 * Ms, T0 + 2100 * Ms), std::optional<std::uint64_t>(1300));
}

void TestStreamClock::aServerThatStopsTellingIsCountedOnFromItsLastReading() {
    // The server went away 300 ms after it last told its time: the listener heard those 300 ms
    // too, but no more than was written.
    StreamClock clock;
    clock.start(2000, Rate);
    clock.wrote(2000);
    QCOMPARE(clock.heardSample(500 * Ms, T0, 10000), std::optional<std::int64_t>(2500));
    QCOMPARE(clock.heardSample(std::nullopt, T0 + 300 * Ms, 10000),
             std::optional<std::int64_t>(2800));
    QCOMPARE(clock.heardSample(std::nullopt, T0 + 60000 * Ms, 10000),
             std::optional<std::int64_t>(4000));
}

void TestStreamClock::aClockGoingBackNeverCountsBackward() {
    StreamClock clock;
    clock.start(0, Rate);
    clock.wrote(1000);
    clock.ranDry(400 * Ms, T0);
    QCOMPARE(clock.playedFrames(400 * Ms, T0 - 100 * Ms), std::optional<std::uint64_t>(400));
    QCOMPARE(clock.playedFrames(std::nullopt, T0 - 100 * Ms), std::optional<std::uint64_t>(400));
}

void TestStreamClock::aNewStreamForgetsTheOld() {
    StreamClock clock;
    clock.start(0, Rate);
    clock.wrote(1000);
    clock.ranDry(1000 * Ms, T0);
    clock.start(300, Rate);
    QVERIFY(!clock.dry());
    QCOMPARE(clock.written(), std::uint64_t(0));
    QCOMPARE(clock.playedFrames(std::nullopt, T0 + 500 * Ms), std::nullopt);
    clock.wrote(100);
    QCOMPARE(clock.heardSample(50 * Ms, T0, 5000), std::optional<std::int64_t>(350));
    clock.clear();
    QCOMPARE(clock.heardSample(50 * Ms, T0, 5000), std::nullopt);
}

void TestStreamClock::afterAFlushTheNextFrameWrittenIsHeardNext() {
    // 1000 frames written from sample 0, 400 heard, then a seek to 3000 flushes the rest.
    StreamClock clock;
    clock.start(0, Rate);
    clock.wrote(1000);
    QCOMPARE(clock.heardSample(400 * Ms, T0, 5000), std::optional<std::int64_t>(400));
    clock.flushed(3000);
    // Before the server tells its place again, and while what it still plays is the flushed
    // stream's last: the seek's place.
    QCOMPARE(clock.heardSample(std::nullopt, T0 + 100 * Ms, 5000),
             std::optional<std::int64_t>(3000));
    QCOMPARE(clock.heardSample(990 * Ms, T0 + 100 * Ms, 5000), std::optional<std::int64_t>(3000));
    clock.wrote(500);
    QCOMPARE(clock.heardSample(1200 * Ms, T0 + 300 * Ms, 5000),
             std::optional<std::int64_t>(3200));
    QCOMPARE(clock.heardSample(9000 * Ms, T0 + 300 * Ms, 5000),
             std::optional<std::int64_t>(3500));
}

void TestStreamClock::aHeldStreamsTimeIsLeftOut() {
    // Dry at 600 of 1000 written; held for 5 s after 100 ms more; 100 ms after the resume
    // the listener has heard 800, not all 1000.
    StreamClock clock;
    clock.start(0, Rate);
    clock.wrote(1000);
    clock.ranDry(600 * Ms, T0);
    clock.held(5000 * Ms);
    QCOMPARE(clock.playedFrames(600 * Ms, T0 + 5200 * Ms), std::optional<std::uint64_t>(800));
}

SORVELIN_TEST_MAIN(TestStreamClock)
#include "tst_streamclock.moc"
