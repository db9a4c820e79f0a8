#pragma once

#include <QProcess>
#include <QString>
#include <vector>

// Records the null sink's monitor of the private sound server with parecord (mono, 16 bit,
// 44.1 kHz), so that a test hears what the player played.
class MonitorRecorder {
public:
    static constexpr int Rate = 44100;

    // latencyMs is how long the server may hold what it records, and so the step in which the
    // recording's end follows the sink: 20 ms rides out busy cores; a comparison of first
    // sounds asks for less.
    explicit MonitorRecorder(const QString& path, int latencyMs = 20);
    ~MonitorRecorder();

    // Starts recording and waits until data flows (an idle null sink starts late).
    bool start();
    // Stops and returns the recorded samples, scaled to -1..1.
    std::vector<float> stop();

private:
    QString path_;
    int latencyMs_;
    QProcess process_;
};

// Samples of a WAV file's data chunk, 16-bit, first channel only.
std::vector<float> readWavMono(const QString& path);

// Frequency of the dominant tone in samples[from, to) by counting rising zero crossings.
double toneFrequency(const std::vector<float>& samples, std::size_t from, std::size_t to);
// Index of the first sample whose magnitude exceeds threshold, or samples.size().
std::size_t firstSound(const std::vector<float>& samples, float threshold, std::size_t from = 0);
// Index past the last sample whose magnitude exceeds threshold, or 0.
std::size_t lastSound(const std::vector<float>& samples, float threshold);
// Longest run of samples below threshold within [from, to), in samples.
std::size_t longestQuiet(const std::vector<float>& samples, float threshold, std::size_t from,
                         std::size_t to);
// Largest jump between neighbouring samples within [from, to).
float largestStep(const std::vector<float>& samples, std::size_t from, std::size_t to);
