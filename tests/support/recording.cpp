/*
 * Records what the null sink plays and measures it. MonitorRecorder runs parecord on the sink's
 * monitor into a WAV file, and stop() returns that file as floats from -1 to just below 1. The
 * functions after it work on such samples, with positions and lengths counted in samples and an
 * end beyond the data cut to its size.
 */
#include "support/recording.h"

#include "support/childprocess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QtEndian>
#include <algorithm>
#include <cmath>

MonitorRecorder::MonitorRecorder(const QString& path, int latencyMs)
    : path_(path), latencyMs_(latencyMs) {}

MonitorRecorder::~MonitorRecorder() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(3000);
    }
}

bool MonitorRecorder::start() {
    QFile::remove(path_); // an old recording of the same name would pass for data flowing
    endWithThisProcess(process_);
    process_.start("parecord", {"-d", "null.monitor",
                                "--latency-msec=" + QString::number(latencyMs_), "--rate=44100",
                                "--channels=1", "--format=s16le", "--file-format=wav", path_});
    if (!process_.waitForStarted(5000))
        return false;
    QElapsedTimer timer;
    timer.start();
    // Waits for recorded data, not just for the process: 4096 bytes are about 46 ms of 16-bit mono
    // at 44100 Hz, so sound played after this returns true is caught from its beginning.
    while (timer.elapsed() < 5000) {
        if (QFileInfo(path_).size() > 4096)
            return true;
        QThread::msleep(10);
    }
    return false;
}

std::vector<float> MonitorRecorder::stop() {
    process_.terminate();
    process_.waitForFinished(5000);
    return readWavMono(path_);
}

std::vector<float> readWavMono(const QString& path) {
    QFile f(path);
    std::vector<float> out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QByteArray all = f.readAll();
    if (all.size() < 12)
        return out;
    int channels = 1;
    int at = 12;
    int dataAt = -1;
    while (at + 8 <= all.size()) {
        const QByteArray id = all.mid(at, 4);
        const quint32 size = qFromLittleEndian<quint32>(all.constData() + at + 4);
        // The channel count lies 2 bytes into the chunk's body, after the 8 bytes of id and size
        // and the format tag.
        if (id == "fmt ")
            channels = qFromLittleEndian<quint16>(all.constData() + at + 10);
        if (id == "data") {
            dataAt = at + 8;
            break;
        }
        // Chunks are padded to an even length: a body of 25 bytes moves on by 8 + 25 + 1 = 34.
        at += 8 + int(size) + int(size & 1);
    }
    if (dataAt < 0)
        return out;
    const auto* s = reinterpret_cast<const qint16*>(all.constData() + dataAt);
    const auto count = static_cast<std::size_t>((all.size() - dataAt) / 2);
    // Takes the first channel of each frame, without mixing, and drops an incomplete last frame: 5
    // stereo values give the samples at 0 and 2.
    for (std::size_t i = 0; i + static_cast<std::size_t>(channels) <= count;
         i += static_cast<std::size_t>(channels))
        out.push_back(float(qFromLittleEndian<qint16>(s + i)) / 32768.0f);
    return out;
}

// Counts upward zero crossings and divides the whole periods between the first and last by their
// distance, so where the window cuts the tone matters little. Crossings at 100, 200 and 300 with a
// Rate of 44100 give 2 * 44100 / 200 = 441 Hz. Fewer than two crossings give 0.
double toneFrequency(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    to = std::min(to, samples.size());
    std::size_t crossings = 0, first = 0, last = 0;
    for (std::size_t i = from + 1; i < to; ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            if (crossings == 0)
                first = i;
            last = i;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0;
    return double(crossings - 1) * MonitorRecorder::Rate / double(last - first);
}

// Returns the size of samples when nothing is louder than threshold.
std::size_t firstSound(const std::vector<float>& samples, float threshold, std::size_t from) {
    for (std::size_t i = from; i < samples.size(); ++i)
        if (std::fabs(samples[i]) > threshold)
            return i;
    return samples.size();
}

// Returns the position just past the last loud sample, so a loud sample at 9 gives 10 and 0 means
// silence. Counting i down to 1 keeps the unsigned index from wrapping.
std::size_t lastSound(const std::vector<float>& samples, float threshold) {
    for (std::size_t i = samples.size(); i > 0; --i)
        if (std::fabs(samples[i - 1]) > threshold)
            return i;
    return 0;
}

std::size_t longestQuiet(const std::vector<float>& samples, float threshold, std::size_t from,
                         std::size_t to) {
    to = std::min(to, samples.size());
    std::size_t best = 0, run = 0;
    for (std::size_t i = from; i < to; ++i) {
        // A sample exactly at threshold ends the run, though firstSound does not count it as
        // sound.
        run = std::fabs(samples[i]) < threshold ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

// A break in a tone shows as a jump between neighbours: a 440 Hz sine of amplitude 0.5 at 44100 Hz
// moves by at most about 0.031 per sample.
float largestStep(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    to = std::min(to, samples.size());
    float best = 0;
    for (std::size_t i = from + 1; i < to; ++i)
        best = std::max(best, std::fabs(samples[i] - samples[i - 1]));
    return best;
}

#include "support/sound.h"

// A missing pactl, one that hangs for 5 seconds, a crash and an error code all count as no server.
bool soundServerAvailable() {
    QProcess pactl;
    pactl.start("pactl", {"info"});
    return pactl.waitForFinished(5000) && pactl.exitStatus() == QProcess::NormalExit &&
           pactl.exitCode() == 0;
}
