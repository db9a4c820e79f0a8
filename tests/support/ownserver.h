#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

// A sound server of one test's own, with a null sink, so that the test can stop or kill it
// without touching the suite's server: PulseAudio, or, for a test that follows the suite's
// kind, with SORVELIN_SOUND_SERVER=pipewire a whole PipeWire (its PulseAudio service and
// WirePlumber too). While it exists, PULSE_SERVER
// names it: a device made meanwhile connects to it. Ended with the test, and with the test
// program. Each start in the same folder is the same server started again.
class OwnSoundServer {
public:
    enum class Kind { PulseAudio, AsTheSuite };
    explicit OwnSoundServer(const QString& folder, Kind kind = Kind::PulseAudio);
    ~OwnSoundServer();
    OwnSoundServer(const OwnSoundServer&) = delete;
    OwnSoundServer& operator=(const OwnSoundServer&) = delete;

    // Starts it and waits for its socket; false when it did not come up.
    bool start();
    // Ends it at once, without a word to its clients (PipeWire's processes by SIGKILL).
    void kill();
    // PulseAudio's process; for PipeWire, the script that runs its processes.
    QProcess& process() { return server_; }
    bool isPipeWire() const { return pipeWire_; }

private:
    bool startPipeWire();
    const bool pipeWire_;

    QString folder_;
    QByteArray previousServer_;
    QProcess server_;
};
