// Playback figures on the private sound server: time to first sound, position against what
// is heard, how fast pause and stop silence the sound, the gap at a repeat, load times, CPU
// and memory while playing against mpg123, how long the window's calls take while playing and
// while the disk stalls. Run through bench/run.sh.
#include "againstaudacious.h"
#include "app/application.h"
#include "app/unit1.h"
#include "displays.h"
#include "mpris/mprisservice.h"
#include "platform/controls/listbox.h"
#include "platform/controls/progressbar.h"
#include "platform/controls/statictext.h"
#include "platform/mediabar/mediaplayer.h"
#include "support/fixtures.h"
#include "support/positionwatch.h"
#include "support/recording.h"
#include "support/sessionbus.h"
#include "support/stalldisk.h"
#include "tracks/fillmp3list.h"

#include <QAbstractButton>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTime>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <random>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

namespace {

constexpr int Rate = MonitorRecorder::Rate;
constexpr float Quiet = 0.02f;
QString workDir; // a private folder of this run's, and one in memory for the big folders
QString memoryDir;

QString work(const QString& name) {
    return workDir + "/" + name;
}

// Runs the event loop for a while without polling (QTest::qWait polls, which would be counted).
void idle(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

double ms(std::size_t samples) {
    return 1000.0 * double(samples) / Rate;
}

struct Window {
    TForm1 form;
    explicit Window(const QString& folder) {
        form.txtFolder->setCaption(QFile::encodeName(folder) + '/');
        FillMp3List(form.txtFolder->caption(), form.mp3List->items());
        form.show();
    }
    void select(const QByteArray& name) {
        for (int i = 0; i < form.mp3List->items().count(); ++i)
            if (form.mp3List->items().item(i) == name)
                form.mp3List->setItemIndex(i);
    }
    void press(TMPBtnType b) { form.tarvoli->button(b)->click(); }
};

// 200 ms segments, each its own frequency, phase continuous: the tail of a recording tells
// which segment, and how much of it, was heard last.
constexpr int SegmentMs = 200;
constexpr int Segments = 30;
double segmentFrequency(int k) {
    return 400.0 + 40.0 * k;
}

void makeSegmentedTrack(const QString& path) {
    std::vector<qint16> samples;
    double phase = 0;
    for (int k = 0; k < Segments; ++k) {
        const int n = Rate * SegmentMs / 1000;
        for (int i = 0; i < n; ++i) {
            phase += 2 * M_PI * segmentFrequency(k) / Rate;
            const auto v = static_cast<qint16>(std::lround(0.5 * std::sin(phase) * 32767));
            samples.push_back(v);
            samples.push_back(v);
        }
    }
    fixtures::writeWav(path + ".wav", samples, Rate, 2);
    QProcess::execute("lame", {"--quiet", "-b", "192", path + ".wav", path});
}

// Position of the heard end of a recording within the segmented track, in ms, or -1.
double heardPosition(const std::vector<float>& rec) {
    const std::size_t end = lastSound(rec, Quiet);
    const std::size_t w = Rate * 30 / 1000;
    if (end < 4 * w)
        return -1;
    // The cut itself rings through a resampling server (PipeWire runs at 48 kHz) for a few
    // milliseconds, which would throw the frequency off: it is left out.
    const std::size_t cut = Rate * 5 / 1000;
    const double f = toneFrequency(rec, end - w - cut, end - cut);
    const int k = int(std::lround((f - 400.0) / 40.0));
    if (k < 0 || k >= Segments)
        return -1;
    // Walk back until the frequency is another segment's.
    std::size_t b = end - w;
    const std::size_t step = Rate * 2 / 1000;
    while (b > step + w &&
           std::fabs(toneFrequency(rec, b - step - w, b - step) - segmentFrequency(k)) < 15)
        b -= step;
    // b - w/2 approximates the boundary: the window straddles it when the estimate turns.
    const double into = ms(end - (b - w / 2));
    return k * SegmentMs + std::min<double>(into, SegmentMs);
}

void benchPosition() {
    std::printf("\n== Position against what is heard (stop at a random moment, compare the\n"
                "   bar's position with the heard tail of the monitor recording)\n");
    makeSegmentedTrack(work("segments.mp3"));
    Window w(workDir);
    std::mt19937 rng(7);
    std::vector<double> errors;
    for (int run = 0; run < 10; ++run) {
        w.select("segments.mp3");
        MonitorRecorder rec(work("position.wav"));
        rec.start();
        w.press(TMPBtnType::btPlay);
        const int target = 1000 + int(rng() % 4000);
        int pos = 0;
        while ((pos = w.form.tarvoli->position()) < target || pos % SegmentMs < 70 ||
               pos % SegmentMs > 150)
            QTest::qWait(1);
        w.form.tarvoli->stop();
        QTest::qWait(300);
        const double heard = heardPosition(rec.stop());
        w.form.mp3List->setItemIndex(-1);
        if (heard < 0)
            continue;
        errors.push_back(pos - heard);
        std::printf("  shown %5d ms, heard %7.1f ms, shown - heard %+6.1f ms\n", pos, heard,
                    pos - heard);
    }
    double worst = 0, sum = 0;
    for (double e : errors) {
        worst = std::max(worst, std::fabs(e));
        sum += e;
    }
    std::printf("  runs %zu, mean %+.1f ms, worst |error| %.1f ms (goal: within 50 ms)\n",
                errors.size(), errors.empty() ? 0 : sum / double(errors.size()), worst);
}

// The position read every 5 ms through the first two seconds of a play: the longest time it
// stood still and how far it was behind the wall clock at the end.
void benchSteady() {
    std::printf("\n== Position after Play: longest stand-still and lag behind the clock over\n"
                "   the first 2 s, with nothing recording (the sink idle for 2.5 s first) and\n"
                "   with a recording client\n");
    if (!(fixtures::makeMp3(work("steady.mp3"), {440, 8.0})))
        std::printf("  lame failed\n");
    Window w(workDir);
    for (bool recording : {false, true}) {
        std::vector<double> still, lag;
        for (int run = 0; run < 8; ++run) {
            std::optional<MonitorRecorder> rec;
            if (recording) {
                rec.emplace(work("steady.wav"));
                rec->start();
            } else {
                idle(2500);
            }
            w.select("steady.mp3");
            QElapsedTimer clock;
            clock.start();
            w.press(TMPBtnType::btPlay);
            const PositionWatch watched =
                watchPosition([&] { return w.form.tarvoli->position(); }, clock, 2000);
            lag.push_back(double(watched.elapsedMs - watched.last));
            still.push_back(double(watched.longestStillMs));
            w.form.mp3List->setItemIndex(-1);
        }
        std::sort(still.begin(), still.end());
        std::sort(lag.begin(), lag.end());
        std::printf("  %-17s stand-still median %5.0f ms, worst %5.0f; behind the clock median "
                    "%5.0f ms, worst %5.0f (goal: no stand-still over 150 ms)\n",
                    recording ? "a recording client" : "nothing recording", still[still.size() / 2],
                    still.back(), lag[lag.size() / 2], lag.back());
    }
}

void benchPauseStop() {
    std::printf("\n== Pause and Stop: sound after the command (wall time since the command\n"
                "   minus the recording's quiet tail)\n");
    if (!(fixtures::makeMp3(work("long.mp3"), {440, 8.0})))
        std::printf("  lame failed\n");
    Window w(workDir);
    for (TMPBtnType command : {TMPBtnType::btPause, TMPBtnType::btStop}) {
        std::vector<double> late;
        float worstStep = 0;
        for (int run = 0; run < 8; ++run) {
            w.select("long.mp3");
            MonitorRecorder rec(work("pause.wav"));
            rec.start();
            w.press(TMPBtnType::btPlay);
            QTest::qWait(700 + run * 37);
            w.press(command);
            QElapsedTimer since;
            since.start();
            QTest::qWait(500);
            const qint64 wall = since.elapsed();
            const auto heard = rec.stop();
            const std::size_t end = lastSound(heard, Quiet);
            late.push_back(double(wall) - ms(heard.size() - end));
            worstStep = std::max(worstStep, largestStep(heard, end, heard.size()));
            w.form.mp3List->setItemIndex(-1);
        }
        std::sort(late.begin(), late.end());
        std::printf("  %-5s sound went on for median %5.1f ms, worst %5.1f ms after the command; "
                    "largest step after it %.3f (goal: within 50 ms, no click)\n",
                    command == TMPBtnType::btPause ? "Pause" : "Stop", late[late.size() / 2],
                    late.back(), worstStep);
    }
}

void benchStart() {
    std::printf("\n== Play to first sound (wall time from the click to the recording's end,\n"
                "   minus the sound heard up to that end)\n");
    if (!(fixtures::makeMp3(work("start.mp3"), {440, 8.0})))
        std::printf("  lame failed\n");
    Window w(workDir);
    std::vector<double> delays;
    for (int run = 0; run < 8; ++run) {
        w.select("start.mp3");
        MonitorRecorder rec(work("start.wav"));
        rec.start();
        QElapsedTimer since;
        since.start();
        w.press(TMPBtnType::btPlay);
        QTest::qWait(800);
        const qint64 wall = since.elapsed();
        const auto heard = rec.stop();
        const std::size_t first = firstSound(heard, Quiet);
        if (first < heard.size())
            delays.push_back(double(wall) - ms(heard.size() - first));
        w.form.mp3List->setItemIndex(-1);
    }
    std::sort(delays.begin(), delays.end());
    if (delays.empty()) {
        std::printf("  no sound heard\n");
        return;
    }
    std::printf("  first sound after median %5.1f ms, best %5.1f, worst %5.1f (%zu runs)\n",
                delays[delays.size() / 2], delays.front(), delays.back(), delays.size());
}

void benchRepeat() {
    std::printf("\n== Repeat: a 2 s tone of whole cycles (440 Hz) played three times over\n");
    if (!(fixtures::makeMp3(work("whole.mp3"), {440, 2.0}, {"-b", "192"})))
        std::printf("  lame failed\n");
    Window w(workDir);
    w.select("whole.mp3");
    MonitorRecorder rec(work("repeat.wav"));
    rec.start();
    w.press(TMPBtnType::btPlay);
    int repeats = 0, last = 0;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 6900) {
        const int p = w.form.Progress->position();
        repeats += p + 500 < last;
        last = p;
        QTest::qWait(20);
    }
    w.press(TMPBtnType::btStop);
    const auto heard = rec.stop();
    const std::size_t start = firstSound(heard, Quiet), end = lastSound(heard, Quiet);
    const std::size_t from = start + Rate / 10, to = end - Rate / 10;
    std::printf("  heard %.0f ms of sound, progress went back to the start %d times\n",
                ms(end - start), repeats);
    std::printf("  longest silence inside it: %.2f ms (goal: at most 5 ms)\n",
                ms(longestQuiet(heard, Quiet, from, to)));
    std::printf("  largest sample step inside it: %.4f (a 440 Hz tone at 0.5 steps %.4f; a click "
                "would be far above)\n",
                largestStep(heard, from, to), float(0.5 * 2 * M_PI * 440 / Rate));
}

// Milliseconds from a click on the track's row to its tags shown and length known, sorted.
std::vector<double> selectTimes(Window& w, const QString& path, int runs) {
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        w.form.mp3List->setItemIndex(-1);
        QElapsedTimer t;
        t.start();
        w.select(QFileInfo(path).fileName().toUtf8());
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times;
}

void benchLoad() {
    std::printf("\n== Loading: click to tags shown and length known, 10 MB files and an hour of\n"
                "   VBR without a header (goal for the hour: at most 50 ms, warm cache)\n");
    const QString cbr = work("big-cbr.mp3"), vbr = work("big-vbr-noheader.mp3");
    if (QFileInfo(cbr).size() < 10'000'000)
        fixtures::makeMp3(cbr, {440, 262.0, 44100, 2, 0.5},
                          {"-b", "320", "--id3v1-only", "--tt", "Big"});
    if (QFileInfo(vbr).size() < 9'000'000) {
        // Noise keeps VBR near its top rate; -t leaves out the Info header.
        std::vector<qint16> noise(size_t(Rate) * 2 * 300);
        std::mt19937 rng(1);
        for (auto& s : noise)
            s = qint16(int(rng() % 40000) - 20000);
        fixtures::writeWav(vbr + ".wav", noise, Rate, 2);
        QProcess::execute("lame", {"--quiet", "-V", "0", "-t", vbr + ".wav", vbr});
        QFile::remove(vbr + ".wav");
    }
    // An hour of VBR without an Info header, so its exact length is counted frame by frame:
    // six minutes of a tone with a little noise, encoded once and joined ten times.
    const QString hour = work("hour-vbr-noheader.mp3");
    if (QFileInfo(hour).size() < 10'000'000) {
        std::vector<qint16> tone = fixtures::toneSamples({440, 360.0, Rate, 2, 0.4});
        std::mt19937 rng(2);
        for (auto& s : tone)
            s = qint16(s + int(rng() % 2000) - 1000);
        fixtures::writeWav(hour + ".wav", tone, Rate, 2);
        QProcess::execute("lame", {"--quiet", "-V", "4", "-t", hour + ".wav", hour + ".part"});
        QFile::remove(hour + ".wav");
        QFile part(hour + ".part"), out(hour);
        if (part.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly)) {
            const QByteArray six = part.readAll();
            for (int i = 0; i < 10; ++i)
                out.write(six);
        }
        QFile::remove(hour + ".part");
    }
    Window w(workDir);
    for (const QString& path : {cbr, vbr, hour}) {
        const std::vector<double> times = selectTimes(w, path, 7);
        std::printf("  %-24s %5.1f MB  length %7d ms  load median %6.1f ms, worst %6.1f ms\n",
                    QFileInfo(path).fileName().toUtf8().constData(),
                    double(QFileInfo(path).size()) / 1e6, w.form.Progress->max(),
                    times[times.size() / 2], times.back());
    }
}

void benchTagsInBigFolders(const QString& plain);

// Click to tags shown for the tags that files carry: a plain ID3v1 file, whose tag is one read
// of its last 128 bytes, an ID3v2.4 file of text, an ID3v2-only file with a 5 MB picture, and the
// worst of the damaged layouts (5,000 tables of contents and 5,000 chapters, a frame that
// inflates to 64 MB, then the title).
void benchTags() {
    std::printf(
        "\n== Tags: click to tags shown, a plain ID3v1 file, an ID3v2.4 file, one with a 5 MB"
        " picture and a damaged one\n");
    const QString plain = work("tags-id3v1.mp3"), picture = work("tags-picture-5MB.mp3");
    const QString v24 = work("tags-id3v24.mp3"), damaged = work("tags-damaged.mp3");
    fixtures::makeMp3(plain, {440, 3.0}, {"-b", "128", "--id3v1-only", "--tt", "Plain"});
    QFile audioFile(plain);
    audioFile.open(QIODevice::ReadOnly);
    const QByteArray audio = audioFile.readAll().chopped(128); // without its ID3v1 tag
    const auto frame = [](const char* id, const QByteArray& body) {
        QByteArray f(id);
        for (int shift : {24, 16, 8, 0})
            f.append(char((body.size() >> shift) & 0xFF));
        return f + QByteArray(2, '\0') + body;
    };
    QByteArray image("\xFF\xD8\xFF\xE0", 4);
    std::mt19937 rng(3);
    image.resize(5 << 20);
    for (int i = 4; i < image.size(); ++i)
        image[i] = char(rng() & 0xFF);
    const QByteArray frames = frame("TIT2", QByteArray("\0Pictured", 9)) +
                              frame("APIC", QByteArray("\0image/jpeg\0\x03\0", 14) + image);
    QByteArray tag("ID3\x03\0\0", 6);
    for (int shift : {21, 14, 7, 0})
        tag.append(char((frames.size() >> shift) & 0x7F));
    fixtures::writeFile(picture, tag + frames + audio);

    const auto synchsafe = [](int n) {
        QByteArray b;
        for (int shift : {21, 14, 7, 0})
            b.append(char((n >> shift) & 0x7F));
        return b;
    };
    const auto frame4 = [&](const char* id, const QByteArray& body, char flags = 0) {
        return QByteArray(id) + synchsafe(body.size()) + '\0' + flags + body;
    };
    const auto tag4 = [&](const QByteArray& frames) {
        return QByteArray("ID3\x04\0\0", 6) + synchsafe(frames.size()) + frames;
    };
    fixtures::writeFile(v24, tag4(frame4("TIT2", "\x03Version 2.4") + frame4("TPE1", "\x03Artist") +
                                  frame4("TALB", "\x03"
                                                 "Album") +
                                  frame4("TDRC", "\x03"
                                                 "2024") +
                                  frame4("TCON", "\x03Jazz") +
                                  frame4("COMM", QByteArray("\x03"
                                                            "eng\0A comment",
                                                            15))) +
                                 audio);
    QByteArray bomb(64 << 20, '\0');
    uLongf packedSize = compressBound(uLong(bomb.size()));
    QByteArray packed(int(packedSize), '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
             reinterpret_cast<const Bytef*>(bomb.constData()), uLong(bomb.size()));
    packed.resize(int(packedSize));
    bomb.clear();
    QByteArray hostile;
    for (int i = 0; i < 5000; ++i)
        hostile += frame4("CTOC", QByteArray("t\0\x03\x01"
                                             "c\0",
                                             6));
    for (int i = 0; i < 5000; ++i)
        hostile +=
            frame4("CHAP", QByteArray("c\0", 2) + QByteArray(16, '\0') + frame4("TIT2", "\x03No"));
    hostile += frame4("TPE1", synchsafe(64 << 20) + packed, 0x09);
    fixtures::writeFile(damaged, tag4(hostile + frame4("TIT2", "\x03"
                                                               "Damaged")) +
                                     audio);

    Window w(workDir);
    for (const QString& path : {plain, v24, picture, damaged}) {
        const std::vector<double> times = selectTimes(w, path, 15);
        std::printf(
            "  %-24s %7.0f kB  title %-10s click to tags median %6.2f ms, worst %6.2f ms\n",
            QFileInfo(path).fileName().toUtf8().constData(), double(QFileInfo(path).size()) / 1e3,
            w.form.edTitle->text().toUtf8().constData(), times[times.size() / 2], times.back());
    }
    benchTagsInBigFolders(plain);
}

// A client of the player's MPRIS service, on a thread of its own so that it hears the bus while
// the window's thread is busy: when the last Metadata with a cover (mpris:artUrl) came, on the
// clock it is given.
class MetadataWatch : public QObject {
    Q_OBJECT
public:
    explicit MetadataWatch(const QElapsedTimer& clock) : clock_(clock) {}
    std::atomic<qint64> coverAtNs{-1};
public slots:
    void onChanged(const QString&, const QVariantMap& changed, const QStringList&) {
        const QVariant metadata = changed.value("Metadata");
        if (!metadata.isValid())
            return;
        const QVariantMap map = qdbus_cast<QVariantMap>(metadata.value<QDBusArgument>());
        if (!map.value("mpris:artUrl").toString().isEmpty())
            coverAtNs = clock_.nsecsElapsed();
    }

private:
    const QElapsedTimer& clock_;
};

// A folder of entries in all: two real tracks, a cover beside them, and empty tracks.
QString bigFolder(int entries, const QString& plain) {
    const QString folder = memoryDir + "/tags-" + QString::number(entries);
    if (QDir(folder).count() >= uint(entries))
        return folder;
    QDir().mkpath(folder);
    QFile::copy(plain, folder + "/a.mp3");
    QFile::copy(plain, folder + "/b.mp3");
    fixtures::writeFile(folder + "/cover.jpg", QByteArray("\xFF\xD8\xFF\xE0", 4));
    for (int i = 3; i < entries; ++i) {
        const QByteArray name =
            QFile::encodeName(folder) + "/Filler " + QByteArray::number(i) + ".mp3";
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0)
            ::close(fd);
    }
    return folder;
}

// Click to tags shown, and to the MPRIS metadata with its cover heard on the bus, in folders of
// 4, 10,000 and 1,000,000 entries: the window and its MPRIS service on a private bus, the rows
// found before the clicks, two tracks clicked in turn.
void benchTagsInBigFolders(const QString& plain) {
    std::printf("\n== Tags in big folders: click to tags shown, and to the MPRIS metadata with its"
                " cover on a private bus (goal: each within 2 ms of the 4-entry folder)\n");
    PrivateSessionBus bus;
    if (!bus.start()) {
        std::printf("  no dbus-daemon: skipped\n");
        return;
    }
    for (int entries : {4, 10000, 1000000}) {
        const QString folder = bigFolder(entries, plain);
        TForm1 form;
        form.txtFolder->setCaption(QFile::encodeName(folder) + '/');
        FillMp3List(form.txtFolder->caption(), form.mp3List->items(), form.folderCovers);
        form.show();
        const QString name = "bench-player-" + QString::number(entries);
        MprisService service(form, QDBusConnection::connectToBus(bus.address(), name));
        QElapsedTimer clock;
        clock.start();
        MetadataWatch watch(clock);
        QThread hearing;
        watch.moveToThread(&hearing);
        hearing.start();
        const QString clientName = "bench-client-" + QString::number(entries);
        {
            QDBusConnection client = QDBusConnection::connectToBus(bus.address(), clientName);
            client.connect("", "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties",
                           "PropertiesChanged", &watch,
                           SLOT(onChanged(QString, QVariantMap, QStringList)));
            int rows[2] = {-1, -1};
            const TStrings& items = form.mp3List->items();
            for (int i = 0; i < items.count(); ++i) {
                if (items.item(i) == "a.mp3")
                    rows[0] = i;
                else if (items.item(i) == "b.mp3")
                    rows[1] = i;
            }
            idle(300);
            std::vector<double> tags, cover;
            for (int run = 0; run < 31; ++run) {
                watch.coverAtNs = -1;
                const qint64 t0 = clock.nsecsElapsed();
                form.mp3List->setItemIndex(rows[run % 2]);
                tags.push_back(double(clock.nsecsElapsed() - t0) / 1e6);
                QElapsedTimer waited;
                waited.start();
                while (watch.coverAtNs < 0 && waited.elapsed() < 2000)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
                if (watch.coverAtNs >= 0)
                    cover.push_back(double(watch.coverAtNs - t0) / 1e6);
                idle(20);
            }
            std::sort(tags.begin(), tags.end());
            std::sort(cover.begin(), cover.end());
            std::printf("  %8d entries: click to tags median %6.2f ms, worst %6.2f ms; to the "
                        "metadata with its cover median %6.2f ms, worst %6.2f ms (%zu of 31)\n",
                        entries, tags[tags.size() / 2], tags.back(),
                        cover.empty() ? -1.0 : cover[cover.size() / 2],
                        cover.empty() ? -1.0 : cover.back(), cover.size());
        }
        QDBusConnection::disconnectFromBus(clientName);
        hearing.quit();
        hearing.wait();
        form.tarvoli->close();
    }
}

// The window's calls into the bar while it plays: how long each waits (for the device's lock,
// held while the audio thread works).
void benchWindowCalls() {
    constexpr int Seconds = 60;
    std::printf("\n== Window calls while playing %d s: position and mode read every 5 ms\n",
                Seconds);
    if (QFileInfo(work("calls.mp3")).size() == 0 &&
        !fixtures::makeMp3(work("calls.mp3"), {440, Seconds + 10.0}, {"-b", "128"}))
        std::printf("  lame failed\n");
    Window w(workDir);
    w.select("calls.mp3");
    w.press(TMPBtnType::btPlay);
    const double bounds[] = {0.1, 0.5, 1, 2, 5, 10, 50};
    std::vector<int> counts(std::size(bounds) + 1);
    double longest = 0;
    int calls = 0;
    QElapsedTimer total;
    total.start();
    while (total.elapsed() < Seconds * 1000) {
        for (int k = 0; k < 2; ++k) {
            QElapsedTimer t;
            t.start();
            if (k == 0)
                (void)w.form.tarvoli->position();
            else
                (void)w.form.tarvoli->mode();
            const double took = double(t.nsecsElapsed()) / 1e6;
            longest = std::max(longest, took);
            ++counts[std::upper_bound(std::begin(bounds), std::end(bounds), took) -
                     std::begin(bounds)];
            ++calls;
        }
        idle(5);
    }
    w.press(TMPBtnType::btStop);
    std::printf("  %d calls, longest %.3f ms (goal: at most 5 ms)\n  ", calls, longest);
    for (std::size_t i = 0; i < std::size(bounds); ++i)
        std::printf("< %g ms: %d   ", bounds[i], counts[i]);
    std::printf(">= %g ms: %d\n", bounds[std::size(bounds) - 1], counts.back());
}

// A folder of the work folder's holding one track, made once.
QString trackFolder(const QString& folder, const QString& track, const fixtures::Tone& tone,
                    const QStringList& lameOptions) {
    const QString source = work(folder);
    QDir().mkpath(source);
    if (QFileInfo(source + '/' + track).size() == 0)
        fixtures::makeMp3(source + '/' + track, tone, lameOptions);
    return source;
}

// Mounts the stalling disk, or says why the benchmark is skipped.
bool mounted(StalledDisk& disk) {
    QString why;
    if (disk.mount(&why))
        return true;
    std::printf("  skipped: %s\n", qPrintable(why));
    return false;
}

// The track on a FUSE folder whose reads stall for 2 s mid-play: how long the window's calls
// take meanwhile, and how soon Stop, given in a stall, silences the sound.
void benchStall() {
    std::printf("\n== A disk that stalls for 2 s mid-play (FUSE): window calls meanwhile\n");
    const QString source = trackFolder("stall-source", "stall.mp3", {440, 12.0}, {"-b", "320"});
    for (const bool stopInStall : {false, true}) {
        StalledDisk disk(source);
        if (!mounted(disk))
            return;
        Window w(disk.folder());
        w.select("stall.mp3");
        MonitorRecorder rec(work("stall.wav"));
        rec.start();
        w.press(TMPBtnType::btPlay);
        if (!QTest::qWaitFor([&] { return w.form.tarvoli->position() > 1000; }, 3000))
            std::printf("  the track did not play\n");
        disk.stallFor(2000);
        QElapsedTimer stalled;
        stalled.start();
        if (stopInStall) {
            // Stop is asked for 300 ms into the stall; a window that waits for the disk gets
            // to it only once the disk answers.
            idle(300);
            QElapsedTimer t;
            t.start();
            w.press(TMPBtnType::btStop);
            const double took = double(t.nsecsElapsed()) / 1e6;
            const double askedAt = 300, givenAt = double(stalled.elapsed()) - took;
            while (stalled.elapsed() < 2300)
                idle(10);
            const double recordedAfterAsk = double(stalled.elapsed()) - askedAt;
            const auto heard = rec.stop();
            const double quiet = ms(heard.size() - lastSound(heard, Quiet));
            std::printf("  Stop asked 300 ms into the stall: given at %.0f ms, the call took "
                        "%.2f ms, sound went on %.1f ms after the ask (goal: within 100 ms)\n",
                        givenAt, took, recordedAfterAsk - quiet);
        } else {
            double longest = 0;
            int calls = 0;
            while (stalled.elapsed() < 2000) {
                QElapsedTimer t;
                t.start();
                (void)w.form.tarvoli->position();
                (void)w.form.tarvoli->mode();
                longest = std::max(longest, double(t.nsecsElapsed()) / 1e6);
                ++calls;
                idle(5);
            }
            std::printf("  playing through it: %d rounds of position + mode, longest %.2f ms "
                        "(goal: at most 5 ms)\n",
                        calls, longest);
            rec.stop();
        }
        disk.answer();
        w.form.Progress->setMax(0);
        w.form.tarvoli->close();
    }
}

// A track or folder given on a disk that does not answer for 5 s (a hung network mount, every
// look at a name included) and on one that takes 0.3 s a read, each way it comes in: a
// selection, the command line (a second start and MPRIS open a track the same way), a folder
// (OpenUri, a drop): the longest the window goes without answering a 5 ms timer, and when what
// was given is shown.
void benchHang() {
    std::printf("\n== A disk that hangs for 5 s, and one that takes 0.3 s a read (FUSE)\n");
    StalledDisk disk(trackFolder("hang-source", "hang.mp3", {660, 3.0}, {"-b", "128"}));
    if (!mounted(disk))
        return;
    const QByteArray folder = QFile::encodeName(disk.folder()) + '/';
    for (const char* way : {"selection", "command line", "folder"}) {
        for (const int slowMs : {0, 300}) {
            Window w(disk.folder());
            std::vector<double> gaps, shown;
            for (int run = 0; run < 3; ++run) {
                w.form.Progress->setMax(0);
                w.form.tarvoli->close();
                w.form.mp3List->setItemIndex(-1);
                w.form.txtFolder->setCaption(way == std::string("selection") ? folder : "/");
                FillMp3List(w.form.txtFolder->caption(), w.form.mp3List->items());
                if (slowMs)
                    disk.slowDown(slowMs);
                else
                    disk.stallFor(5000, StalledDisk::Stall::All);
                QElapsedTimer sinceHang, sinceTick;
                sinceHang.start();
                sinceTick.start();
                qint64 gap = 0;
                QTimer tick;
                tick.setInterval(5);
                QObject::connect(&tick, &QTimer::timeout,
                                 [&] { gap = std::max(gap, sinceTick.restart()); });
                tick.start();
                // From the event loop, as a click comes: a handler that waits for the disk
                // holds it.
                QTimer::singleShot(0, &w.form, [&] {
                    if (way == std::string("selection"))
                        w.select("hang.mp3");
                    else if (way == std::string("command line"))
                        w.form.openPaths({folder + "hang.mp3"});
                    else
                        w.form.openPaths({folder});
                });
                const bool done = QTest::qWaitFor(
                    [&] {
                        return way == std::string("folder") ? w.form.txtFolder->caption() == folder
                                                            : w.form.Progress->max() > 0;
                    },
                    10000);
                gap = std::max(gap, sinceTick.elapsed()); // a freeze that lasted to the end
                tick.stop();
                gaps.push_back(double(gap));
                shown.push_back(done ? double(sinceHang.elapsed()) : -1);
                disk.answer();
            }
            w.form.Progress->setMax(0);
            w.form.tarvoli->close();
            std::sort(gaps.begin(), gaps.end());
            std::printf("  %-12s %-14s longest the window did not answer, 3 runs: %4.0f / %4.0f / "
                        "%4.0f ms (goal: at most 250 ms); shown %5.0f / %5.0f / %5.0f ms in\n",
                        way, slowMs ? "0.3 s a read" : "hung 5 s", gaps[0], gaps[1], gaps[2],
                        shown[0], shown[1], shown[2]);
        }
    }
}

double processCpuSeconds(qint64 pid) {
    QFile f(QString("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray s = f.readAll();
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;
}

// The sound server's processes (pulseaudio; or pipewire, wireplumber and pipewire-pulse).
double serverCpuSeconds() {
    double sum = 0;
    for (const QString& pid :
         qEnvironmentVariable("SORVELIN_SERVER_PIDS").split(' ', Qt::SkipEmptyParts))
        sum += processCpuSeconds(pid.toLongLong());
    return sum;
}

// CPU time of each thread of a process, in seconds, by thread id, with the thread's name.
struct ThreadTimes {
    std::map<QString, std::pair<QString, double>> byId;
};
ThreadTimes threadTimes(qint64 pid) {
    ThreadTimes t;
    const QDir tasks(QString("/proc/%1/task").arg(pid));
    for (const QString& id : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(id + "/comm")), sched(tasks.filePath(id + "/schedstat"));
        if (!comm.open(QIODevice::ReadOnly) || !sched.open(QIODevice::ReadOnly))
            continue;
        const QString name = QString::fromUtf8(comm.readAll()).trimmed();
        const double ns = sched.readAll().split(' ').value(0).toDouble();
        t.byId[id] = {name, ns / 1e9};
    }
    return t;
}

// Which part of the player a thread is: the window (with Qt's X or Wayland readers and its
// D-Bus thread, which wake on the window's own events), the decoder, PulseAudio's main loop,
// Qt's pool.
QString threadGroup(const QString& name) {
    if (name == "decoder")
        return "decoder";
    if (name == "threaded-ml")
        return "PulseAudio";
    if (name == "Thread (pooled)")
        return "Qt's pool";
    if (name == "sorvelin" || name.startsWith("QXcb") || name.startsWith("QDBus") ||
        name.startsWith("WaylandEventThr"))
        return "window";
    return "other";
}

// Voluntary context switches of a thread so far: how often it went to sleep, and so woke.
long wakesOf(qint64 pid, qint64 tid) {
    QFile status(QString("/proc/%1/task/%2/status").arg(pid).arg(tid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("voluntary_ctxt_switches:"))
            return line.simplified().split(' ').value(1).toLong();
    return 0;
}

QString selfProgram; // this benchmark, run again as a reference window

// Music-like sound: a four-chord sequence, three notes each, with a little noise.
void makeChordTrack(const QString& path, double seconds) {
    if (QFileInfo(path).size() > 0)
        return;
    const int rate = 44100;
    const double chords[4][3] = {
        {261.6, 329.6, 392.0}, {220.0, 261.6, 329.6}, {174.6, 220.0, 261.6}, {196.0, 246.9, 293.7}};
    std::mt19937 noise(7);
    std::uniform_real_distribution<double> n(-1.0, 1.0);
    std::vector<qint16> samples;
    const auto frames = std::size_t(seconds * rate);
    samples.reserve(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const auto& chord = chords[std::size_t(t / 2.0) % 4];
        double v = 0;
        for (double f : chord)
            v += std::sin(2 * M_PI * f * t) / 3.0;
        v = 0.4 * v + 0.02 * n(noise);
        samples.push_back(qint16(v * 32767));
        samples.push_back(qint16(v * 32767));
    }
    fixtures::writeWav(path + ".wav", samples, rate, 2);
    QProcess::execute("lame", {"--quiet", "-b", "128", path + ".wav", path});
    QFile::remove(path + ".wav");
}

struct CpuRun {
    double total = 0;
    double server = 0;     // the sound server's meanwhile
    double mainThread = 0; // the window's own thread
    double mainWakes = 0;  // its wake-ups a second
    double peakMb = 0;     // its peak resident memory, playing
    std::map<QString, double> groups;
};

// A process's peak resident memory so far, in MB (VmHWM).
double peakMbOf(qint64 pid) {
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// Runs program on platform (xcb, wayland or offscreen), lets it settle for 2 s, then measures
// its threads' CPU over seconds.
CpuRun measureProcess(const QString& program, const QStringList& args, int seconds,
                      const QString& platform = "") {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    showOn(env, platform.isEmpty() ? displayPlatforms().first() : platform);
    env.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    if (!env.contains("QT_XCB_NO_MITSHM"))
        env.insert("QT_XCB_NO_MITSHM", "1"); // as the player sends its images
    p.setProcessEnvironment(env);
    p.start(program, args);
    p.waitForStarted();
    QThread::msleep(2000);
    const ThreadTimes before = threadTimes(p.processId());
    const long wakesBefore = wakesOf(p.processId(), p.processId());
    const double server = serverCpuSeconds();
    QThread::sleep(unsigned(seconds));
    const qint64 pid = p.processId(); // 0 once it has ended
    const ThreadTimes after = threadTimes(pid);
    CpuRun run;
    run.mainWakes = double(wakesOf(pid, pid) - wakesBefore) / seconds;
    run.server = serverCpuSeconds() - server;
    run.peakMb = peakMbOf(pid);
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished();
    }
    for (const auto& [id, entry] : after.byId) {
        const auto was = before.byId.find(id);
        const double used = entry.second - (was == before.byId.end() ? 0 : was->second.second);
        run.total += used;
        run.groups[threadGroup(entry.first)] += used;
        if (id.toLongLong() == pid)
            run.mainThread = used;
    }
    return run;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The real player, its window shown on X and on Wayland (where run.sh started a compositor),
// against mpg123 on the same server and file, taking turns for three rounds; medians. Then the
// floor: a bare Qt window that ticks and repaints as the player's must.
void benchCpu() {
    const QStringList platforms = displayPlatforms();
    std::printf("\n== CPU while playing, the player (window on %s) against mpg123, 3 rounds taking "
                "turns\n",
                qPrintable(platforms.join(" and ")));
    // What any Qt widget window pays here for the same ticks: two 100 ms timers, and a strip
    // of a bar-sized widget repainted on each tick as the 30 s track's bar is; over 25 s.
    std::map<QString, double> floorStill, floorMoving, floorWakes;
    for (const QString& platform : platforms) {
        std::vector<double> still, moving, wakes;
        for (int round = 0; round < 3; ++round) {
            still.push_back(
                measureProcess(selfProgram, {"--ticking-window", "still"}, 15, platform).total);
            const CpuRun m =
                measureProcess(selfProgram, {"--ticking-window", "moving"}, 15, platform);
            moving.push_back(m.total);
            wakes.push_back(m.mainWakes);
        }
        floorStill[platform] = median(still) * 25 / 15;
        floorMoving[platform] = median(moving) * 25 / 15;
        floorWakes[platform] = median(wakes);
    }
    struct Track {
        const char* name;
        double seconds;
        int measured;
    };
    for (const Track& track : {Track{"music-30s.mp3", 30, 25}, Track{"music-4min.mp3", 240, 40}}) {
        const QString path = work(track.name);
        makeChordTrack(path, track.seconds);
        std::map<QString, std::vector<double>> ours, server, window, mainThread, wakes, peaks;
        std::map<QString, std::map<QString, std::vector<double>>> groups;
        std::vector<double> theirs, theirsServer;
        for (int round = 0; round < 3; ++round) {
            for (const QString& platform : platforms) {
                const CpuRun player =
                    measureProcess(SORVELIN_PROGRAM, {path}, track.measured, platform);
                ours[platform].push_back(player.total);
                server[platform].push_back(player.server);
                mainThread[platform].push_back(player.mainThread);
                wakes[platform].push_back(player.mainWakes);
                peaks[platform].push_back(player.peakMb);
                for (const char* g : {"window", "decoder", "PulseAudio", "Qt's pool", "other"})
                    groups[platform][g].push_back(player.groups.count(g) ? player.groups.at(g)
                                                                         : 0.0);
            }
            const CpuRun mpg123 =
                measureProcess("mpg123", {"-q", "-o", "pulse", path}, track.measured);
            theirs.push_back(mpg123.total);
            theirsServer.push_back(mpg123.server);
        }
        const double t = median(theirs);
        std::printf("  %s, %d s measured: mpg123 %.3f s (the sound server meanwhile %.3f s)\n",
                    track.name, track.measured, t, median(theirsServer));
        for (const QString& platform : platforms) {
            const double o = median(ours[platform]);
            const double w = median(groups[platform]["window"]);
            std::printf("    on %-7s Sorvelin %.3f s: %.2fx mpg123; the sound server %.3f s; the "
                        "window's thread %.3f s, %.1f wake-ups a second; peak %.1f MB\n",
                        qPrintable(platformName(platform)), o, t > 0 ? o / t : 0.0,
                        median(server[platform]), median(mainThread[platform]),
                        median(wakes[platform]), median(peaks[platform]));
            std::printf("      threads (medians):");
            for (const auto& [name, values] : groups[platform])
                std::printf("  %s %.3f s", qPrintable(name), median(values));
            std::printf("\n");
            if (track.seconds == 30) { // its bar moves on every tick, as the floor's strip does
                const double floor = floorMoving[platform] * track.measured / 25;
                std::printf("      the window against the bare window's floor (%.3f s): %.2fx\n",
                            floor, floor > 0 ? w / floor : 0.0);
            }
        }
        if (platforms.contains("xcb") && platforms.contains("wayland")) {
            const double x = median(mainThread["xcb"]), y = median(mainThread["wayland"]);
            const double gx = median(groups["xcb"]["window"]),
                         gy = median(groups["wayland"]["window"]);
            std::printf("    Wayland against X11: the window's thread %.2fx, the window with its "
                        "readers %.2fx, the whole player %.2fx; peak memory %+.1f MB\n",
                        x > 0 ? y / x : 0.0, gx > 0 ? gy / gx : 0.0,
                        median(ours["xcb"]) > 0 ? median(ours["wayland"]) / median(ours["xcb"])
                                                : 0.0,
                        median(peaks["wayland"]) - median(peaks["xcb"]));
        }
    }
    for (const QString& platform : platforms)
        std::printf(
            "  a bare Qt window on %s with two 100 ms timers, over 25 s: %.3f s ticking, "
            "%.3f s with a strip repainted on each tick and a label each second (its thread "
            "waking %.1f times a second): the least a window's thread can cost\n",
            qPrintable(platformName(platform)), floorStill[platform], floorMoving[platform],
            floorWakes[platform]);
    std::printf("  goals: the window within 15%% of the floor on X11; on Wayland, the window's "
                "thread at most 1.2x X11 and at most 20 wake-ups a second, and the peak memory "
                "within 5 MB of X11's; Qt's pool 0\n");
}

void printPeakMemory() {
    QFile status("/proc/self/status");
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM"))
            std::printf("%s\n", line.simplified().constData());
}

// Child process: the window playing a track, then its peak resident memory.
int memoryChild(const QString& folder) {
    Window w(folder);
    w.select("cpu.mp3");
    w.press(TMPBtnType::btPlay);
    idle(5000);
    printPeakMemory();
    return 0;
}

void benchMemory(const QString& self) {
    std::printf("\n== Peak memory of the player while playing (goal: at most 38 MB)\n");
    QProcess child;
    child.start(self, {"--memory-child", workDir});
    child.waitForFinished(60000);
    std::printf("  window playing a track for 5 s: %s", child.readAllStandardOutput().constData());
    QProcess bare;
    bare.start(self, {"--bare-window"});
    bare.waitForFinished(60000);
    std::printf("  a bare Qt window, for comparison: %s", bare.readAllStandardOutput().constData());
}

// A window as plain as Qt makes one, ticking as the player's does; "moving" repaints a strip of
// a bar-sized widget on every tick, two pixels on from the last, and a clock-sized label each
// second, as the player's bar and clock do on a 30 s track.
int tickingWindow(bool moving) {
    class Strip : public QWidget {
    public:
        using QWidget::QWidget;
        int at = 0;

    protected:
        void paintEvent(QPaintEvent* event) override {
            QPainter(this).fillRect(event->rect(), at % 2 ? Qt::darkGreen : Qt::darkBlue);
        }
    };
    QWidget w;
    w.resize(657, 311);
    Strip strip(&w);
    strip.setAttribute(Qt::WA_OpaquePaintEvent);
    strip.setGeometry(9, 255, 297, 16);
    QLabel time(&w);
    time.setAutoFillBackground(true);
    time.setGeometry(312, 173, 177, 25);
    QTimer progress, clock;
    QObject::connect(&progress, &QTimer::timeout, [&] {
        if (!moving)
            return;
        strip.at = (strip.at + 2) % 290;
        strip.update(strip.at, 0, 6, 16);
    });
    QObject::connect(&clock, &QTimer::timeout, [&] {
        if (moving)
            time.setText(QTime::currentTime().toString("HH:mm:ss")); // repaints once a second
    });
    progress.start(100);
    clock.start(100);
    w.show();
    return QApplication::exec();
}

int bareWindow() {
    QWidget w;
    w.resize(657, 293);
    w.show();
    QTest::qWait(1000);
    printPeakMemory();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == "--memory-child")
        return memoryChild(args.value(2));
    if (args.value(1) == "--bare-window")
        return bareWindow();
    if (args.value(1) == "--ticking-window")
        return tickingWindow(args.value(2) == "moving");
    selfProgram = args.value(0);
    // Folders of this run's own, gone at its end: two runs never share one.
    const QTemporaryDir work(QDir::tempPath() + "/sorvelin-bench-playback.XXXXXX");
    const QTemporaryDir inMemory(QDir("/dev/shm").exists() ? "/dev/shm/sorvelin-bench.XXXXXX"
                                                           : work.path() + "/memory.XXXXXX");
    if (!work.isValid() || !inMemory.isValid()) {
        std::fprintf(stderr, "bench_playback: cannot make its folders\n");
        return 1;
    }
    workDir = work.path();
    memoryDir = inMemory.path();
    const QString only = args.value(1);
    if (only.isEmpty() || only == "position")
        benchPosition();
    if (only.isEmpty() || only == "steady")
        benchSteady();
    if (only.isEmpty() || only == "pause")
        benchPauseStop();
    if (only.isEmpty() || only == "resume")
        benchResumeAgainstAudacious(SORVELIN_PROGRAM, workDir);
    if (only.isEmpty() || only == "start")
        benchStart();
    if (only.isEmpty() || only == "handover")
        benchHandOverAgainstAudacious(SORVELIN_PROGRAM, workDir);
    if (only.isEmpty() || only == "repeat")
        benchRepeat();
    if (only.isEmpty() || only == "load")
        benchLoad();
    if (only.isEmpty() || only == "tags")
        benchTags();
    if (only.isEmpty() || only == "cpu")
        benchCpu();
    if (only.isEmpty() || only == "calls")
        benchWindowCalls();
    if (only.isEmpty() || only == "stall")
        benchStall();
    if (only.isEmpty() || only == "hang")
        benchHang();
    if (only.isEmpty() || only == "memory")
        benchMemory(args.value(0));
    return 0;
}

#include "bench_playback.moc"
