/*
 * Runs a private sound server as a child process: pulseaudio directly, or a bash script that looks
 * after the PipeWire processes. The constructor points PULSE_SERVER at a socket in the given
 * folder, so it has to run before the clients that should connect there. The socket path stays the
 * same over kill() and start(), which lets a client find the restarted server; the destructor puts
 * the variable's earlier value back.
 */
#include "support/ownserver.h"

#include "support/childprocess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <csignal>

OwnSoundServer::OwnSoundServer(const QString& folder, Kind kind)
    : folder_(folder), previousServer_(qgetenv("PULSE_SERVER")),
      pipeWire_(kind == Kind::AsTheSuite &&
                qEnvironmentVariable("SORVELIN_SOUND_SERVER") == "pipewire") {
    const QString socket = folder_ + (pipeWire_ ? "/runtime/pulse/native" : "/native");
    qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(socket));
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

// The suites' own script, run until it is ended: it starts the processes, tells when the
// server answers, and ends them when it gets SIGTERM; each also ends with the script.
bool OwnSoundServer::startPipeWire() {
    server_.setProcessChannelMode(QProcess::MergedChannels);
    endWithThisProcess(server_);
    // The script's loop waits on a background sleep because bash runs a trap at once during wait,
    // but only after a foreground command has ended. TERM is the orderly stop, USR1 the sudden
    // death that kill() asks for.
    const QString script = QStringLiteral(
        "source \"$1\" || exit 1\n"
        "start_pipewire \"$2\" >&2 || exit 1\n"
        "trap 'stop_pipewire; exit 0' TERM\n"
        "trap 'kill -KILL $SORVELIN_SERVER_PIDS; wait $SORVELIN_SERVER_PIDS; exit 0' USR1\n"
        "echo ready\n"
        "while :; do sleep 1 & wait $!; done\n");
    server_.start("bash", {"-c", script, "bash", SORVELIN_PIPEWIRE_SCRIPT, folder_});
    if (!server_.waitForStarted(5000))
        return false;
    const QDeadlineTimer deadline(30000);
    QByteArray told;
    // Output is gathered over all reads, since "ready" may arrive in pieces, and is printed if the
    // start fails.
    while (!(told += server_.readAll()).contains("ready\n")) {
        if (deadline.hasExpired() || server_.state() == QProcess::NotRunning) {
            qWarning("the test's own PipeWire did not start:\n%s", told.constData());
            return false;
        }
        server_.waitForReadyRead(100);
    }
    return true;
}

bool OwnSoundServer::start() {
    if (pipeWire_)
        return startPipeWire();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* var : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_STATE_HOME",
                            "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH", "HOME"})
        env.insert(var, folder_);
    env.remove("DISPLAY");
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    // The constructor set this in the test's own environment for clients; the server would
    // otherwise inherit it.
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
    // A started process does not listen yet; the socket file appearing is the sign that it does.
    // An early exit ends the wait without using up the 10 seconds.
    while (!QFileInfo::exists(folder_ + "/native")) {
        if (deadline.hasExpired() || server_.state() == QProcess::NotRunning)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// SIGKILL on the script would skip its traps, so for PipeWire it gets SIGUSR1 and kills the
// processes itself. Waiting for the end leaves server_ free for the next start().
void OwnSoundServer::kill() {
    if (pipeWire_)
        ::kill(pid_t(server_.processId()), SIGUSR1);
    else
        server_.kill();
    server_.waitForFinished(5000);
}
