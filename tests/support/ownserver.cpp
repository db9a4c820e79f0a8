#include "support/ownserver.h"

#include "support/childprocess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <csignal>

OwnSoundServer::OwnSoundServer(const QString& folder)
    : folder_(folder), previousServer_(qgetenv("PULSE_SERVER")) {
    qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(folder_) + "/native");
}

OwnSoundServer::~OwnSoundServer() {
    qputenv("PULSE_SERVER", previousServer_);
    if (server_.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(server_.processId()), SIGCONT); // a test may have left it stopped
    server_.terminate();
    if (!server_.waitForFinished(5000)) {
        server_.kill();
        server_.waitForFinished(5000);
    }
}

bool OwnSoundServer::start() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* var : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_STATE_HOME",
                            "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH", "HOME"})
        env.insert(var, folder_);
    env.remove("DISPLAY");
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    env.remove("PULSE_SERVER");
    server_.setProcessEnvironment(env);
    QFile::remove(folder_ + "/native"); // a killed server's socket would look ready at once
    endWithThisProcess(server_);
    server_.start(
        "pulseaudio",
        {"--daemonize=no", "--use-pid-file=no", "--system=no", "-n", "--exit-idle-time=-1",
         "--disallow-exit", "--load=module-null-sink sink_name=null",
         "--load=module-native-protocol-unix socket=" + folder_ + "/native auth-anonymous=1"});
    if (!server_.waitForStarted(5000))
        return false;
    const QDeadlineTimer deadline(10000);
    while (!QFileInfo::exists(folder_ + "/native")) {
        if (deadline.hasExpired() || server_.state() == QProcess::NotRunning)
            return false;
        QThread::msleep(20);
    }
    return true;
}

void OwnSoundServer::kill() {
    server_.kill();
    server_.waitForFinished(5000);
}
