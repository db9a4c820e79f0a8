/*
 * Runs dbus-daemon in the foreground and takes the bus address from the first line it prints.
 * address() stays empty until start() has succeeded.
 */
#include "support/sessionbus.h"

#include "support/childprocess.h"

PrivateSessionBus::PrivateSessionBus() = default;

PrivateSessionBus::~PrivateSessionBus() {
    if (daemon_.state() == QProcess::NotRunning)
        return;
    daemon_.terminate();
    if (!daemon_.waitForFinished(3000)) {
        daemon_.kill();
        daemon_.waitForFinished(3000);
    }
}

bool PrivateSessionBus::start() {
    endWithThisProcess(daemon_);
    daemon_.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1"});
    if (!daemon_.waitForStarted(5000))
        return false;
    // Output may arrive in pieces, so this waits for a full line; the 5 s apply to each wait.
    while (!daemon_.canReadLine()) {
        if (!daemon_.waitForReadyRead(5000))
            return false;
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    return !address_.isEmpty();
}
