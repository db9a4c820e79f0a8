#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

// A PulseAudio server of one test's own, with a null sink, so that the test can stop or kill
// it without touching the suite's server. While it exists, PULSE_SERVER names it: a device
// made meanwhile connects to it. Ended with the test, and with the test program.
class OwnSoundServer {
public:
    explicit OwnSoundServer(const QString& folder);
    ~OwnSoundServer();
    OwnSoundServer(const OwnSoundServer&) = delete;
    OwnSoundServer& operator=(const OwnSoundServer&) = delete;

    // Starts it and waits for its socket; false when it did not come up.
    bool start();
    void kill();
    QProcess& process() { return server_; }

private:
    QString folder_;
    QByteArray previousServer_;
    QProcess server_;
};
