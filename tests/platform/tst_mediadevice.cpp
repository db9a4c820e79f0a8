// The media control bar and its device on the private sound server: exact lengths, the
// notification contract, auto-rewind, auto-enable, pause and seeking, and open failures.
#include "platform/audio/mediadevice.h"
#include "platform/mediabar/mediaplayer.h"
#include "platform/system/error.h"
#include "support/fixtures.h"
#include "support/ownserver.h"
#include "support/positionwatch.h"
#include "support/recording.h"
#include "support/sound.h"
#include "support/stalldisk.h"
#include "support/testmain.h"
#include "support/window.h"

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <limits>
#include <optional>

Q_DECLARE_METATYPE(TMPNotifyValues)

namespace {

constexpr float Quiet = 0.02f;

// Samples of the recording in a time.
std::size_t ms(int milliseconds) {
    return std::size_t(milliseconds) * MonitorRecorder::Rate / 1000;
}

QList<TMPNotifyValues> values(const QSignalSpy& spy) {
    return notifyValues(spy);
}

QString errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const PlatformError& e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

} // namespace

class TestMediaDevice : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void lengthIsExact();
    void nothingOpenRaises();
    void openFailuresCarryTheLayersText_data();
    void openFailuresCarryTheLayersText();
    void playNotifiesSuccessAtTheEnd();
    void notifyFlagAppliesToTheNextCommandOnly();
    void stopAbortsAndPlaySupersedes();
    void autoRewindStartsAgainFromTheEnd();
    void pauseKeepsPositionAndResumeNotifies();
    void aTrackOpenedWhilePausedStandsPaused();
    void aPlayThatEndsLetsGoOfItsStream();
    void aPauseHoldsItsStreamAndASeekKeepsIt();
    void openingOnASlowDiskLetsTheAudioThreadGoOn();
    void seekToAnyTimeIsHeldToTheTrack();
    void nextAndPrevSeekToEndAndStart();
    void positionRunsWithTheClockFromPlay_data() { listeners(); }
    void positionRunsWithTheClockFromPlay();
    void theEndCompletesWhenItIsHeard_data() { listeners(); }
    void theEndCompletesWhenItIsHeard();
    void aTrackCutShortInAStallEndsThere();
    void buttonsFollowTheDeviceState();
    void aServerThatHungUpIsAFailedConnection();
    void connectingWritesNothingIntoTheHomeFolder();

private:
    // Nothing recording is the listener's usual case: an idle sink may have rendered seconds
    // of silence ahead when a stream arrives, and takes whole seconds of it at a time.
    static void listeners() {
        QTest::addColumn<bool>("recording");
        QTest::newRow("nothing recording") << false;
        QTest::newRow("a recording client") << true;
    }
    // Starts the recorder of the row, or lets the sink go back to its idle pace.
    bool listen(std::optional<MonitorRecorder>& rec, const QString& name) {
        QFETCH(bool, recording);
        if (!recording) {
            QTest::qWait(2500);
            return true;
        }
        rec.emplace(track(name));
        return rec->start();
    }
    QString track(const QString& name) const { return dir.filePath(name); }
    void openTrack(TMediaPlayer& bar, const QString& name) {
        bar.setFileName(QFile::encodeName(track(name)));
        bar.open();
    }

    QTemporaryDir dir;
};

void TestMediaDevice::initTestCase() {
    pinUntranslatedMessages();
    REQUIRE_SOUND_SERVER();
    qRegisterMetaType<TMPNotifyValues>();
    QVERIFY(fixtures::makeMp3(track("two.mp3"), {440, 2.0}, {"-b", "128"}));
    QVERIFY(fixtures::makeMp3(track("three.mp3"), {660, 3.0}, {"-b", "128"}));
    QVERIFY(fixtures::makeMp3(track("short.mp3"), {440, 0.5}, {"-b", "128"}));
    QVERIFY(fixtures::makeMp3(track("mono22k.mp3"), {330, 1.0, 22050, 1}, {"-b", "64"}));
    // VBR without an Info header: quiet first, loud after, so a guess from the first frames
    // would be far off.
    auto quietThenLoud = fixtures::toneSamples({440, 3.0, 44100, 2, 0.0});
    const auto loud = fixtures::toneSamples({440, 1.0, 44100, 2, 0.9});
    std::copy(loud.begin(), loud.end(), quietThenLoud.end() - long(loud.size()));
    fixtures::writeWav(track("vbr.wav"), quietThenLoud, 44100, 2);
    QProcess lame;
    lame.start("lame", {"--quiet", "-V", "0", "-t", track("vbr.wav"), track("vbr.mp3")});
    QVERIFY(lame.waitForFinished(60000) && lame.exitCode() == 0);
    // Two seconds at 440 Hz, then two at 880 Hz: what is heard tells where a seek landed.
    std::vector<qint16> halves = fixtures::toneSamples({440, 2.0});
    const std::vector<qint16> high = fixtures::toneSamples({880, 2.0});
    halves.insert(halves.end(), high.begin(), high.end());
    fixtures::writeWav(track("halves.wav"), halves, 44100, 2);
    lame.start("lame", {"--quiet", "-b", "128", track("halves.wav"), track("halves.mp3")});
    QVERIFY(lame.waitForFinished(60000) && lame.exitCode() == 0);
}

void TestMediaDevice::lengthIsExact() {
    TMediaPlayer bar;
    openTrack(bar, "two.mp3");
    QCOMPARE(bar.length(), 2000); // 88200 samples, encoder delay and padding removed
    QCOMPARE(bar.position(), 0);
    openTrack(bar, "mono22k.mp3");
    QCOMPARE(bar.length(), 1000);
    openTrack(bar, "vbr.mp3");
    // No header to give the gapless trim: the frames' own length, within a frame or two.
    QVERIFY2(qAbs(bar.length() - 3000) < 80, qPrintable(QString::number(bar.length())));
    QCOMPARE(bar.mode(), TMPModes::Stopped);
}

void TestMediaDevice::nothingOpenRaises() {
    TMediaPlayer bar;
    QCOMPARE(errorOf([&] { bar.length(); }), QString("No MCI device open"));
    QCOMPARE(errorOf([&] { bar.position(); }), QString("No MCI device open"));
    QCOMPARE(errorOf([&] { bar.play(); }), QString("No MCI device open"));
    bar.close(); // closing nothing is no error
    QCOMPARE(bar.mode(), TMPModes::NotOpen);
}

void TestMediaDevice::openFailuresCarryTheLayersText_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    // libmpg123 finds no frame in either: said in words after the file's name, as the error
    // box shows it.
    const QString noFrame = "Cannot play \"%1\": the file holds no MP3 audio that can be played";
    QTest::newRow("zero bytes") << QByteArray() << noFrame;
    QTest::newRow("text file") << QByteArray("this is not audio at all\n").repeated(40) << noFrame;
}

void TestMediaDevice::openFailuresCarryTheLayersText() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    const QString path = track("bad.mp3");
    QVERIFY(fixtures::writeFile(path, bytes));
    TMediaPlayer bar;
    const QString error = errorOf([&] { openTrack(bar, "bad.mp3"); });
    QVERIFY2(!error.isEmpty(), "open did not fail");
    QVERIFY2(error == text.arg(path), qPrintable(error));
    QCOMPARE(bar.mode(), TMPModes::NotOpen);
    // The player keeps working: the next open succeeds.
    openTrack(bar, "short.mp3");
    QCOMPARE(bar.length(), 500);

    const QString missing = errorOf([&] { openTrack(bar, "missing.mp3"); });
    QVERIFY2(missing.contains("No such file or directory"), qPrintable(missing));
    QVERIFY(QDir().mkpath(track("folder.mp3")));
    const QString folder = errorOf([&] { openTrack(bar, "folder.mp3"); });
    QVERIFY2(folder.contains("Is a directory"), qPrintable(folder));
}

void TestMediaDevice::playNotifiesSuccessAtTheEnd() {
    TMediaPlayer bar;
    QSignalSpy spy(&bar, &TMediaPlayer::notified);
    openTrack(bar, "short.mp3");
    bar.play();
    QCOMPARE(bar.mode(), TMPModes::Playing);
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 5000);
    QCOMPARE(values(spy), QList{TMPNotifyValues::Successful});
    // Played out, it stops at its end.
    QTRY_COMPARE_WITH_TIMEOUT(bar.mode(), TMPModes::Stopped, 5000);
    QCOMPARE(bar.position(), bar.length());
}

void TestMediaDevice::notifyFlagAppliesToTheNextCommandOnly() {
    TMediaPlayer bar;
    QSignalSpy spy(&bar, &TMediaPlayer::notified);
    openTrack(bar, "short.mp3");
    bar.setNotify(false);
    bar.play();
    QTRY_COMPARE_WITH_TIMEOUT(bar.mode(), TMPModes::Stopped, 5000);
    QTest::qWait(100);
    QCOMPARE(spy.count(), 0);
    bar.play(); // the flag was for one command: this one notifies again
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 5000);
    QCOMPARE(values(spy), QList{TMPNotifyValues::Successful});

    // Stop notifies only when asked, and then as soon as it is done.
    bar.stop();
    QTest::qWait(50);
    QCOMPARE(spy.count(), 1);
    bar.setNotify(true);
    bar.stop();
    QTRY_COMPARE(spy.count(), 2);
    QCOMPARE(values(spy).last(), TMPNotifyValues::Successful);
}

void TestMediaDevice::stopAbortsAndPlaySupersedes() {
    TMediaPlayer bar;
    QSignalSpy spy(&bar, &TMediaPlayer::notified);
    openTrack(bar, "two.mp3");
    bar.play();
    bar.play();
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(values(spy), QList{TMPNotifyValues::Superseded});
    bar.stop();
    QTRY_COMPARE(spy.count(), 2);
    QCOMPARE(values(spy).last(), TMPNotifyValues::Aborted);
    QCOMPARE(bar.mode(), TMPModes::Stopped);
    QTest::qWait(2500); // nothing completes after a stop
    QCOMPARE(spy.count(), 2);
}

void TestMediaDevice::autoRewindStartsAgainFromTheEnd() {
    TMediaPlayer bar;
    QSignalSpy spy(&bar, &TMediaPlayer::notified);
    openTrack(bar, "short.mp3");
    bar.setNotify(false);
    bar.play();
    QTRY_COMPARE_WITH_TIMEOUT(bar.mode(), TMPModes::Stopped, 5000);
    QCOMPARE(bar.position(), 500);

    bar.setAutoRewind(false);
    bar.play(); // at the end and no rewind: completes at once
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(values(spy), QList{TMPNotifyValues::Successful});
    QCOMPARE(bar.position(), 500);

    bar.setAutoRewind(true);
    bar.play();
    QCOMPARE(bar.mode(), TMPModes::Playing);
    QTRY_VERIFY_WITH_TIMEOUT(bar.position() < 500, 2000);
}

void TestMediaDevice::pauseKeepsPositionAndResumeNotifies() {
    TMediaPlayer bar;
    QSignalSpy spy(&bar, &TMediaPlayer::notified);
    openTrack(bar, "two.mp3");
    bar.play();
    QTRY_VERIFY_WITH_TIMEOUT(bar.position() >= 600, 3000);
    bar.pause();
    QCOMPARE(bar.mode(), TMPModes::Paused);
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(values(spy), QList{TMPNotifyValues::Aborted});
    const int paused = bar.position();
    QVERIFY2(paused >= 600 && paused < 1200, qPrintable(QString::number(paused)));
    QTest::qWait(300);
    QCOMPARE(bar.position(), paused);

    bar.pause(); // resume, with a notification at the end
    QCOMPARE(bar.mode(), TMPModes::Playing);
    QTRY_VERIFY(bar.position() > paused); // it moves on from there
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 4000);
    QCOMPARE(values(spy).last(), TMPNotifyValues::Successful);
}

// A track loaded while the player was paused stands paused at its start, silent, until Play
// or the Pause button (which resumes) plays it; a closed or playing device ignores the move.
void TestMediaDevice::aTrackOpenedWhilePausedStandsPaused() {
    TMediaPlayer bar;
    openTrack(bar, "two.mp3");
    bar.holdPaused();
    QCOMPARE(bar.mode(), TMPModes::Paused);
    QTest::qWait(300);
    QCOMPARE(bar.position(), 0);
    QVERIFY(bar.button(TMPBtnType::btPlay)->isEnabled());
    QVERIFY(bar.button(TMPBtnType::btPause)->isEnabled());
    bar.pause(); // resumes
    QCOMPARE(bar.mode(), TMPModes::Playing);
    QTRY_VERIFY_WITH_TIMEOUT(bar.position() >= 200, 3000);
    bar.deviceForTesting().standPaused(); // only a stopped device stands paused
    QCOMPARE(bar.mode(), TMPModes::Playing);
    bar.stop();
    bar.close();
    bar.deviceForTesting().standPaused();
    QCOMPARE(bar.mode(), TMPModes::NotOpen);
}

// The server's playback streams, from pactl.
static int serverStreams() {
    QProcess pactl;
    pactl.start("pactl", {"list", "short", "sink-inputs"});
    pactl.waitForFinished(5000);
    return int(pactl.readAllStandardOutput().count('\n'));
}

// Once a play has been heard to its end the stream goes, so that mixers no longer show the
// player and the sink may suspend.
void TestMediaDevice::aPlayThatEndsLetsGoOfItsStream() {
    TMediaPlayer bar;
    openTrack(bar, "short.mp3");
    bar.play();
    QTRY_COMPARE(serverStreams(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(bar.mode(), TMPModes::Stopped, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(serverStreams(), 0, 1000);
    QCOMPARE(bar.position(), 500);
    bar.play(); // and plays again from the start, on a new stream
    QCOMPARE(bar.mode(), TMPModes::Playing);
    QTRY_COMPARE(serverStreams(), 1);
    bar.stop();
}

// What pactl tells of the server's playback streams.
static QString sinkInputs() {
    QProcess pactl;
    pactl.start("pactl", {"list", "sink-inputs"});
    pactl.waitForFinished(5000);
    return QString::fromUtf8(pactl.readAllStandardOutput());
}

// `pactl subscribe`, from the moment it has heard its first event.
class ServerEvents {
public:
    ServerEvents() {
        process_.start("pactl", {"subscribe"});
        process_.waitForStarted(5000);
        // A change of the sink's volume, and back, shows that the subscription is made.
        for (int i = 0; i < 50 && !read().contains("on sink #"); ++i) {
            QProcess::execute("pactl", {"set-sink-volume", "@DEFAULT_SINK@", "99%"});
            QProcess::execute("pactl", {"set-sink-volume", "@DEFAULT_SINK@", "100%"});
        }
    }
    ~ServerEvents() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    int count(const QString& event) { return int(read().count(event)); }

private:
    QString read() {
        process_.waitForReadyRead(100);
        text_ += QString::fromUtf8(process_.readAllStandardOutput());
        return text_;
    }
    QProcess process_;
    QString text_;
};

// The first place from `from` on where the recording stays quiet for `quiet` samples.
static std::size_t silenceFrom(const std::vector<float>& samples, std::size_t from,
                               std::size_t quiet) {
    std::size_t run = 0;
    for (std::size_t i = from; i < samples.size(); ++i) {
        run = std::abs(samples[i]) < Quiet ? run + 1 : 0;
        if (run == quiet)
            return i + 1 - quiet;
    }
    return samples.size();
}

// A pause corks the stream: it stays on the server, held, with its title, and a mixer may set
// its volume meanwhile. A resume and a seek go on in that same stream. What is heard: the
// play up to the place the pause showed, silence, the rest from there, the other half after
// the seek.
void TestMediaDevice::aPauseHoldsItsStreamAndASeekKeepsIt() {
    ServerEvents events;
    QVERIFY(events.count("on sink #") > 0);
    TMediaPlayer bar;
    openTrack(bar, "halves.mp3");
    bar.setMediaName("Halves");
    MonitorRecorder rec(track("held.wav"));
    QVERIFY(rec.start());
    bar.play();
    QTRY_VERIFY_WITH_TIMEOUT(bar.position() >= 700, 3000);
    bar.pause();
    const int paused = bar.position();
    QCOMPARE(bar.mode(), TMPModes::Paused);

    const QString held = sinkInputs();
    QCOMPARE(held.count("Sink Input #"), 1);
    QVERIFY2(held.contains("Corked: yes") && held.contains("media.name = \"Halves\""),
             qPrintable(held));
    const QString index = held.section('#', 1, 1).section('\n', 0, 0).trimmed();
    QCOMPARE(QProcess::execute("pactl", {"set-sink-input-volume", index, "80%"}), 0);
    QTRY_VERIFY(qAbs(bar.volume() - 0.8) < 0.01);
    QTest::qWait(400); // nothing is heard, nothing moves
    QCOMPARE(bar.position(), paused);

    bar.pause(); // resumes
    QCOMPARE(bar.mode(), TMPModes::Playing);
    QVERIFY2(qAbs(bar.position() - paused) < 50, qPrintable(QString::number(bar.position())));
    QTRY_VERIFY_WITH_TIMEOUT(bar.position() >= paused + 300, 3000);
    bar.seek(3000);
    QCOMPARE(bar.mode(), TMPModes::Playing);
    QTRY_VERIFY_WITH_TIMEOUT(bar.position() >= 3400, 3000);
    const auto heard = rec.stop();
    QVERIFY(sinkInputs().contains("Corked: no"));
    bar.stop();

    // One stream from the play to the stop.
    QTRY_COMPARE(events.count("'remove' on sink-input"), 1);
    QCOMPARE(events.count("'new' on sink-input"), 1);

    const std::size_t first = firstSound(heard, Quiet);
    const std::size_t pause = silenceFrom(heard, first, ms(300));
    const std::size_t resume = firstSound(heard, Quiet, pause);
    QVERIFY(resume < heard.size());
    const double heardMs = 1000.0 * double(pause - first) / MonitorRecorder::Rate;
    QVERIFY2(qAbs(heardMs - paused) < 40,
             qPrintable(QString("heard %1 ms, paused at %2 ms").arg(heardMs).arg(paused)));
    const double before = toneFrequency(heard, resume + ms(20), resume + ms(200));
    QVERIFY2(qAbs(before - 440) < 30, qPrintable(QString::number(before)));
    const std::size_t end = lastSound(heard, Quiet);
    const double after = toneFrequency(heard, end - ms(250), end - ms(50));
    QVERIFY2(qAbs(after - 880) < 30, qPrintable(QString::number(after)));
}

// The file being opened is read before the device's lock is taken: while the disk it is on
// stalls, the track that plays is heard on, and is closed only once the new one is ready.
void TestMediaDevice::openingOnASlowDiskLetsTheAudioThreadGoOn() {
    QTemporaryDir source;
    QVERIFY(fixtures::makeMp3(source.filePath("next.mp3"), {660, 1.0}, {"-b", "128"}));
    QVERIFY(fixtures::makeMp3(track("long.mp3"), {440, 8.0}, {"-b", "128"}));
    StalledDisk disk(source.path());
    QString why;
    if (!disk.mount(&why))
        QSKIP(qPrintable("no FUSE here: " + why));
    TMediaPlayer bar;
    openTrack(bar, "long.mp3");
    bar.play();
    QTest::qWait(500);
    MonitorRecorder rec(track("slow-open.wav"));
    QVERIFY(rec.start());
    QElapsedTimer t;
    t.start();
    disk.stallFor(3000);
    bar.setFileName(QFile::encodeName(disk.folder() + "/next.mp3"));
    bar.open(); // waits for the disk
    const qint64 opened = t.elapsed();
    const auto heard = rec.stop();
    QVERIFY2(opened >= 2500, qPrintable(QString("the open took %1 ms").arg(opened)));
    QCOMPARE(bar.mode(), TMPModes::Stopped);
    QCOMPARE(bar.length(), 1000);
    // Sound throughout the stall, longer than the server's 2 s of buffer: the old track was
    // fed all along. (A lock held through the read froze the audio thread: the server played
    // out its buffer, then nothing.)
    QVERIFY(heard.size() > ms(2800));
    const std::size_t quiet = longestQuiet(heard, Quiet, 0, ms(2800));
    QVERIFY2(quiet < ms(200),
             qPrintable(QString("silent for %1 ms").arg(quiet * 1000 / MonitorRecorder::Rate)));
    bar.close(); // before the disk goes
}

// Times far outside the track, as a client may send them, land at its start and its end.
void TestMediaDevice::seekToAnyTimeIsHeldToTheTrack() {
    TMediaPlayer bar;
    openTrack(bar, "two.mp3");
    MediaDevice& device = bar.deviceForTesting();
    device.seek(std::numeric_limits<std::int64_t>::min());
    QCOMPARE(device.positionMs(), 0);
    device.seek(std::numeric_limits<std::int64_t>::max());
    QCOMPARE(device.positionMs(), device.lengthMs());
    device.seek(-1);
    QCOMPARE(device.positionMs(), 0);
}

void TestMediaDevice::nextAndPrevSeekToEndAndStart() {
    TMediaPlayer bar;
    openTrack(bar, "two.mp3");
    bar.next();
    QCOMPARE(bar.position(), 2000);
    bar.previous();
    QCOMPARE(bar.position(), 0);
    QCOMPARE(bar.mode(), TMPModes::Stopped);
    bar.play();
    QTRY_VERIFY_WITH_TIMEOUT(bar.position() >= 300, 3000);
    bar.previous(); // while playing: plays on from the start
    QVERIFY(bar.position() < 300);
    QCOMPARE(bar.mode(), TMPModes::Playing);
    bar.stop();
}

void TestMediaDevice::positionRunsWithTheClockFromPlay() {
    std::optional<MonitorRecorder> rec;
    QVERIFY(listen(rec, "steady.wav"));
    TMediaPlayer bar;
    openTrack(bar, "two.mp3");
    QElapsedTimer clock;
    clock.start();
    bar.play();
    const PositionWatch watched = watchPosition([&] { return bar.position(); }, clock, 1500);
    bar.stop();
    const qint64 longestStill = watched.longestStillMs, elapsed = watched.elapsedMs;
    const int last = watched.last;
    qInfo("longest stand-still %lld ms; position %d ms after %lld ms", longestStill, last, elapsed);
    QVERIFY2(!watched.wentBack,
             qPrintable(QString("back from %1 to %2").arg(watched.backFrom).arg(watched.backTo)));
    QVERIFY2(longestStill <= 150, qPrintable(QString("stood still %1 ms").arg(longestStill)));
    // Behind the clock only by the stream's start, not by what the sink had rendered ahead;
    // never ahead of it by more than the server's interpolation errs.
    QVERIFY2(last > elapsed - 150 && last <= elapsed + 20,
             qPrintable(QString("%1 ms after %2 ms").arg(last).arg(elapsed)));
}

// The server takes the last frames of a play seconds before they are heard (a sink at its idle
// pace takes two seconds at a time); the play completes, stops and shows its end only once
// they have been.
void TestMediaDevice::theEndCompletesWhenItIsHeard() {
    std::optional<MonitorRecorder> rec;
    QVERIFY(listen(rec, "end.wav"));
    TMediaPlayer bar;
    QSignalSpy spy(&bar, &TMediaPlayer::notified);
    openTrack(bar, "three.mp3");
    QElapsedTimer clock;
    clock.start();
    bar.play();
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 5000);
    const qint64 completed = clock.elapsed();
    const int shownAtCompletion = bar.position();
    QTRY_COMPARE_WITH_TIMEOUT(bar.mode(), TMPModes::Stopped, 5000);
    const qint64 stopped = clock.elapsed();
    qInfo("completed after %lld ms at %d ms; stopped after %lld ms", completed, shownAtCompletion,
          stopped);
    QCOMPARE(values(spy), QList{TMPNotifyValues::Successful});
    QCOMPARE(bar.position(), 3000);
    // Completion comes a lead of 250 ms before the end.
    QVERIFY2(completed >= 2600 && shownAtCompletion >= 2600,
             qPrintable(QString("completed after %1 ms").arg(completed)));
    QVERIFY2(stopped >= 2950 && stopped < 3400,
             qPrintable(QString("stopped after %1 ms").arg(stopped)));
    if (rec) {
        const auto heard = rec->stop();
        const std::size_t from = firstSound(heard, 0.02f), to = lastSound(heard, 0.02f);
        QVERIFY(from < to);
        const double heardMs = 1000.0 * double(to - from) / MonitorRecorder::Rate;
        QVERIFY2(qAbs(heardMs - 3000) < 30, qPrintable(QString("heard %1 ms").arg(heardMs)));
    }
}

// The disk stalls until the server has run dry, and when it answers the file has been cut
// short: the play fails there, as any play of a broken file, instead of playing silence.
void TestMediaDevice::aTrackCutShortInAStallEndsThere() {
    QTemporaryDir source;
    QVERIFY(fixtures::makeMp3(source.filePath("long.mp3"), {440, 12.0}, {"-b", "320"}));
    StalledDisk disk(source.path());
    QString why;
    if (!disk.mount(&why))
        QSKIP(qPrintable("no FUSE here: " + why));
    TMediaPlayer bar;
    QSignalSpy spy(&bar, &TMediaPlayer::notified);
    bar.setFileName(QFile::encodeName(disk.folder() + "/long.mp3"));
    bar.open();
    bar.play();
    QTest::qWait(1000);
    disk.stallFor(60000);
    // Past what was read and decoded ahead (64 KiB is 1.6 s here, the feed's second and the
    // server's two): the decoder waits in a read, and the position, which follows what is
    // heard, stands still once the server has nothing left.
    QVERIFY2(disk.waitForHeldReads(1, 30000), "the decoder never read the stalled disk");
    int heard = bar.position();
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const int before = heard;
            QTest::qWait(300);
            heard = bar.position();
            return heard == before;
        }(),
        30000);
    QVERIFY(QFile::resize(source.filePath("long.mp3"), 0));
    disk.answer();
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 3000);
    QCOMPARE(values(spy), QList{TMPNotifyValues::Failure});
    QTRY_COMPARE_WITH_TIMEOUT(bar.mode(), TMPModes::Stopped, 3000);
    bar.close(); // before the disk goes
}

void TestMediaDevice::buttonsFollowTheDeviceState() {
    TMediaPlayer bar;
    auto enabled = [&](TMPBtnType b) { return bar.button(b)->isEnabled(); };
    for (int b = 0; b < 9; ++b)
        QVERIFY(!enabled(TMPBtnType(b)));
    openTrack(bar, "two.mp3");
    QVERIFY(enabled(TMPBtnType::btPlay));
    QVERIFY(!enabled(TMPBtnType::btPause));
    QVERIFY(!enabled(TMPBtnType::btStop));
    bar.button(TMPBtnType::btPlay)->click();
    QCOMPARE(bar.mode(), TMPModes::Playing);
    QVERIFY(!enabled(TMPBtnType::btPlay));
    QVERIFY(enabled(TMPBtnType::btPause));
    QVERIFY(enabled(TMPBtnType::btStop));
    bar.button(TMPBtnType::btPause)->click();
    QCOMPARE(bar.mode(), TMPModes::Paused);
    QVERIFY(enabled(TMPBtnType::btPause));
    bar.button(TMPBtnType::btStop)->click();
    QCOMPARE(bar.mode(), TMPModes::Stopped);
    bar.close();
    QVERIFY(!enabled(TMPBtnType::btPlay));
}

// A server that has gone away while the connection was still taken for ready: the stream it
// refuses is told as the connection's failure, as a player that knew the server gone tells it.
// Holding the connection's lock keeps libpulse from seeing the hang-up before the stream asks.
void TestMediaDevice::aServerThatHungUpIsAFailedConnection() {
    pinUntranslatedMessages();
    QTemporaryDir folder;
    OwnSoundServer server(folder.path());
    QVERIFY(server.start());
    PulseOutput out({}, {[] {}, [] {}, [] {}, [](double) {}, [] {}});
    out.lock();
    const QString first = errorOf([&] { out.connect(); });
    QVERIFY2(first.isEmpty(), qPrintable(first));
    server.kill();
    const QString error = errorOf([&] { out.open({44100, 2}, 1.0, "hung up"); });
    out.unlock();
    QVERIFY2(error.startsWith("Cannot connect to the sound server: "), qPrintable(error));
    // And once a server answers again, a stream opens.
    QVERIFY(server.start());
    out.lock();
    const QString again = errorOf([&] { out.open({44100, 2}, 1.0, "back"); });
    out.unlock();
    QVERIFY2(again.isEmpty(), qPrintable(again));
    out.shutDown();
}

// libpulse makes a cookie in the home folder when it finds none: the player's connection
// makes none, and a stream still opens.
void TestMediaDevice::connectingWritesNothingIntoTheHomeFolder() {
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME"), oldCookie = qgetenv("PULSE_COOKIE"),
                     oldConfig = qgetenv("XDG_CONFIG_HOME");
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", oldHome);
        for (const auto& [name, value] :
             {std::pair{"PULSE_COOKIE", oldCookie}, std::pair{"XDG_CONFIG_HOME", oldConfig}})
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
    });
    qputenv("HOME", QFile::encodeName(home.path()));
    qunsetenv("PULSE_COOKIE");
    qunsetenv("XDG_CONFIG_HOME");
    PulseOutput out({}, {[] {}, [] {}, [] {}, [](double) {}, [] {}});
    out.lock();
    const QString error = errorOf([&] { out.open({44100, 2}, 1.0, "no cookie"); });
    out.unlock();
    out.shutDown();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

SORVELIN_TEST_MAIN(TestMediaDevice)
#include "tst_mediadevice.moc"
