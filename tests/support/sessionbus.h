#pragma once

#include <QProcess>
#include <QString>

// A private session bus: a real dbus-daemon started for one test program, ended with it.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // Starts the daemon and waits for its address; false when dbus-daemon is missing or fails.
    bool start();
    QString address() const { return address_; }
    qint64 processId() const { return daemon_.processId(); }

private:
    QProcess daemon_;
    QString address_;
};
