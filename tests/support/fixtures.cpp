/*
 * Computes sine tones as 16-bit samples, wraps them in a WAV header and has the lame program turn
 * them into MP3 files; it also builds ID3v1 trailers and writes given bytes to disk. makeMp3 runs
 * the whole chain: toneSamples, writeWav, then lame, with the WAV in a temporary folder that goes
 * when the call returns.
 */
#include "support/fixtures.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>

namespace fixtures {

// The frame count is rounded: 2 s at 44100 give 88200 frames, so 176400 samples in stereo. The
// channels of a frame all get the same value.
std::vector<qint16> toneSamples(const Tone& tone) {
    const auto frames = static_cast<std::size_t>(std::llround(tone.seconds * tone.rate));
    std::vector<qint16> samples(frames * static_cast<std::size_t>(tone.channels));
    for (std::size_t i = 0; i < frames; ++i) {
        const double v =
            tone.amplitude * std::sin(2 * M_PI * tone.frequency * double(i) / tone.rate);
        // Amplitude 0.5 peaks at 16384; above 1 the value would no longer fit 16 bits.
        const auto s = static_cast<qint16>(std::lround(v * 32767));
        for (int c = 0; c < tone.channels; ++c)
            samples[i * static_cast<std::size_t>(tone.channels) + static_cast<std::size_t>(c)] = s;
    }
    return samples;
}

// Lowest byte first, as RIFF wants it: 16 becomes 10 00 00 00 in hex.
static void put32(QByteArray& b, quint32 v) {
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

static void put16(QByteArray& b, quint16 v) {
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}

void writeWav(const QString& path, const std::vector<qint16>& samples, int rate, int channels) {
    const auto dataBytes = static_cast<quint32>(samples.size() * 2);
    QByteArray b("RIFF");
    // The RIFF size leaves out its own first 8 bytes: a 44-byte header less 8, plus the data.
    put32(b, 36 + dataBytes);
    b.append("WAVEfmt ");
    put32(b, 16);
    put16(b, 1);
    put16(b, static_cast<quint16>(channels));
    put32(b, static_cast<quint32>(rate));
    // Bytes per second, then bytes per frame: 176400 and 4 for stereo at 44100.
    put32(b, static_cast<quint32>(rate * channels * 2));
    put16(b, static_cast<quint16>(channels * 2));
    put16(b, 16);
    b.append("data");
    put32(b, dataBytes);
    b.append(reinterpret_cast<const char*>(samples.data()), static_cast<int>(dataBytes));
    writeFile(path, b);
}

bool makeMp3(const QString& path, const Tone& tone, const QStringList& extra) {
    QTemporaryDir dir;
    const QString wav = dir.filePath("tone.wav");
    writeWav(wav, toneSamples(tone), tone.rate, tone.channels);
    QProcess lame;
    lame.start("lame", QStringList{"--quiet"} + extra + QStringList{wav, path});
    // waitForFinished is also false when lame could not be started, so a missing program ends here
    // too.
    if (!lame.waitForFinished(60000) || lame.exitStatus() != QProcess::NormalExit ||
        lame.exitCode() != 0) {
        qWarning("lame failed: %s", lame.readAllStandardError().constData());
        return false;
    }
    return true;
}

static void putField(QByteArray& b, const QByteArray& value, int size) {
    QByteArray field = value.left(size);
    field.append(QByteArray(size - field.size(), '\0'));
    b.append(field);
}

QByteArray trailer(const QByteArray& title, const QByteArray& artist, const QByteArray& album,
                   const QByteArray& year, const QByteArray& comment, unsigned char genre) {
    // 3 + 30 + 30 + 30 + 4 + 30 + 1 = 128 bytes.
    QByteArray b("TAG");
    putField(b, title, 30);
    putField(b, artist, 30);
    putField(b, album, 30);
    putField(b, year, 4);
    putField(b, comment, 30);
    b.append(char(genre));
    return b;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A short write counts as a failure.
    return f.write(bytes) == bytes.size();
}

} // namespace fixtures
