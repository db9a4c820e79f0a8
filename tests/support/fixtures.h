#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

// Test fixtures made by real tools: tones encoded by lame, files of given bytes.
namespace fixtures {

struct Tone {
    double frequency = 440.0;
    double seconds = 2.0;
    int rate = 44100;
    int channels = 2;
    double amplitude = 0.5;
};

// 16-bit PCM samples of a sine tone (interleaved).
std::vector<qint16> toneSamples(const Tone& tone);
// Writes a WAV file.
void writeWav(const QString& path, const std::vector<qint16>& samples, int rate, int channels);

// Encodes a tone with lame into path; extra are further lame options (tags, VBR, ...).
// Fails the calling test (returns false) when lame is missing or fails.
bool makeMp3(const QString& path, const Tone& tone, const QStringList& extra = {});

// A 128-byte ID3v1 trailer with the given fields (each cut or zero-padded to its size).
QByteArray trailer(const QByteArray& title, const QByteArray& artist = {},
                   const QByteArray& album = {}, const QByteArray& year = {},
                   const QByteArray& comment = {}, unsigned char genre = 0);

bool writeFile(const QString& path, const QByteArray& bytes);

} // namespace fixtures
