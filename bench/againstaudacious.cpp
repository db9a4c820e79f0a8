/*
 * Times how long the player and Audacious take from a command to the first sound, for a resume
 * through MPRIS and for a second start with a track. Both run as processes on one private bus and
 * take turns, so that a drift in the machine's load touches both alike. toSound records the
 * monitor around a command, and report prints the times. A turn has to end in silence, or the next
 * recording would hear its sound.
 */
#include "againstaudacious.h"

#include "support/fixtures.h"
#include "support/recording.h"
#include "support/sessionbus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr float Quiet = 0.02f;
// Turns per player. A turn sleeps 900 ms in toSound and 300 ms after it, so 20 rounds of two
// players take at least 48 seconds.
constexpr int Rounds = 20;
// The monitor's step: with the usual 20 ms, the first sound of both players fell into two
// groups some 18 ms apart, after where the sink stood when the recording stopped.
constexpr int RecordingLatencyMs = 2;
const QString PlayerPath = "/org/mpris/MediaPlayer2";
const QString PlayerInterface = "org.mpris.MediaPlayer2.Player";

double msOf(std::size_t samples) {
    return 1000.0 * double(samples) / MonitorRecorder::Rate;
}

// Sorts its own copy. Of an even count it takes the upper middle value: 20 times give v[10], the
// eleventh smallest. No times give not a number.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? NAN : v[v.size() / 2];
}

// The environment of a player under test: the private bus, a home of its own (Audacious
// writes its settings there), nothing of the user's.
QProcessEnvironment playerEnvironment(const QString& bus, const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", bus);
    env.insert("HOME", home);
    // These would take precedence over HOME; unset, they fall back to folders below it.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                             "XDG_STATE_HOME"})
        env.remove(name);
    return env;
}

// One player on the bus: its process, its home and its MPRIS name.
struct BusPlayer {
    const char* label;
    QString program;
    QStringList arguments;
    QString service;
    QTemporaryDir home;
    QProcess process;

    // Runs before the members are destroyed, so the process is told to end before QTemporaryDir
    // removes its home. It is killed if ending takes over five seconds.
    ~BusPlayer() {
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished();
        }
    }
};

// The condition is tried before the time is looked at, so it runs at least once. The limit is
// checked between tries alone: a try that blocks can overrun it.
bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QThread::msleep(10);
    }
    return true;
}

bool start(BusPlayer& p, const QString& bus, QDBusConnection& client) {
    p.process.setProcessEnvironment(playerEnvironment(bus, p.home.path()));
    p.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.process.start(p.program, p.arguments);
    if (!p.process.waitForStarted(5000))
        return false;
    // A started process may not answer yet: MPRIS calls need its name on the bus. A failed query
    // counts as not registered, and the wait goes on.
    return waitFor([&] { return client.interface()->isServiceRegistered(p.service).value(); },
                   15000);
}

void call(QDBusConnection& client, const BusPlayer& p, const QString& method) {
    client.call(QDBusMessage::createMethodCall(p.service, PlayerPath, PlayerInterface, method),
                QDBus::Block, 5000);
}

QString status(QDBusConnection& client, const BusPlayer& p) {
    QDBusMessage get = QDBusMessage::createMethodCall(p.service, PlayerPath,
                                                      "org.freedesktop.DBus.Properties", "Get");
    get << PlayerInterface << QString("PlaybackStatus");
    const QDBusMessage reply = client.call(get, QDBus::Block, 5000);
    // An error or an empty reply ends as an empty string here, so a caller polling for a status
    // simply tries again.
    return reply.arguments().value(0).value<QDBusVariant>().variant().toString();
}

// Runs command while the monitor records: from the command to the first sound heard, as the
// recording's end less the sound up to that end; not a number when nothing was heard.
double toSound(const QString& recording, const std::function<void()>& command) {
    MonitorRecorder rec(recording, RecordingLatencyMs);
    rec.start();
    QElapsedTimer since;
    since.start();
    command();
    // Sound must begin before this time after the command's return is over; a later one counts as
    // not heard.
    QThread::msleep(900);
    const qint64 wall = since.elapsed();
    const std::vector<float> heard = rec.stop();
    const std::size_t first = firstSound(heard, Quiet);
    // Counted back from the end, so that the moment the recording began does not matter. With 950
    // ms on the clock and 800 ms recorded from the first sound on, the sound came after 150 ms.
    return first < heard.size() ? double(wall) - msOf(heard.size() - first) : NAN;
}

void report(const char* label, std::vector<double> times) {
    // Not a number has no place in an order, so these go before the sort; the count printed is
    // that of the runs heard.
    times.erase(std::remove_if(times.begin(), times.end(), [](double t) { return std::isnan(t); }),
                times.end());
    std::sort(times.begin(), times.end());
    if (times.empty()) {
        std::printf("  %-9s no sound heard\n", label);
        return;
    }
    std::printf("  %-9s median %6.1f ms, best %6.1f, worst %6.1f (%zu runs)\n", label,
                median(times), times.front(), times.back(), times.size());
    if (qEnvironmentVariableIsSet("SORVELIN_BENCH_EACH")) {
        for (double t : times)
            std::printf(" %.1f", t);
        std::printf("\n");
    }
}

bool haveAudacious() {
    if (!QStandardPaths::findExecutable("audacious").isEmpty())
        return true;
    std::printf("  audacious is not installed: nothing to compare\n");
    return false;
}

std::unique_ptr<BusPlayer> player(const char* label, const QString& program,
                                  const QStringList& arguments, const QString& service) {
    auto p = std::make_unique<BusPlayer>();
    p->label = label;
    p->program = program;
    p->arguments = arguments;
    p->service = service;
    return p;
}

} // namespace

void benchResumeAgainstAudacious(const QString& program, const QString& folder) {
    std::printf("\n== Pause, then Play through MPRIS, to sound: the player against Audacious, "
                "taking turns\n   (from the call to the first sound on the monitor)\n");
    if (!haveAudacious())
        return;
    const QString track = folder + "/resume.mp3";
    fixtures::makeMp3(track, {440, 60.0});
    // Declared before the players, so it outlives them: they are destroyed first, while their bus
    // still stands.
    PrivateSessionBus bus;
    if (!bus.start()) {
        std::printf("  no dbus-daemon\n");
        return;
    }
    // Qt keeps connections by name and hands back the existing one for a name in use, so each
    // benchmark has a name of its own.
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), "resume-client");
    std::vector<std::unique_ptr<BusPlayer>> players;
    players.push_back(player("Sorvelin", program, {track}, "org.mpris.MediaPlayer2.sorvelin"));
    players.push_back(player("Audacious", "audacious", {"-H", track},
                             "org.mpris.MediaPlayer2.audacious"));
    // Both have to be playing and then paused before the first round, so that each Play is a
    // resume and the recording starts in silence.
    for (auto& p : players) {
        if (!start(*p, bus.address(), client) ||
            !waitFor([&] { return status(client, *p) == "Playing"; }, 10000)) {
            std::printf("  %s did not start playing\n", p->label);
            return;
        }
        call(client, *p, "Pause");
    }
    QThread::msleep(500);
    std::vector<std::vector<double>> times(players.size()), answers(players.size());
    for (int round = 0; round < Rounds; ++round) {
        for (std::size_t i = 0; i < players.size(); ++i) {
            BusPlayer& p = *players[i];
            times[i].push_back(toSound(folder + "/resume.wav", [&] {
                QElapsedTimer answered;
                answered.start();
                call(client, p, "Play");
                answers[i].push_back(double(answered.nsecsElapsed()) / 1e6);
            }));
            // Puts this player back to paused for its next turn, then leaves time for its sound to
            // die away before the other is recorded.
            call(client, p, "Pause");
            QThread::msleep(300);
        }
    }
    for (std::size_t i = 0; i < players.size(); ++i) {
        report(players[i]->label, times[i]);
        std::printf("  %-9s the call answered in median %.2f ms\n", "", median(answers[i]));
    }
    std::printf("  (goal: the player within Audacious's figure)\n");
}

void benchHandOverAgainstAudacious(const QString& program, const QString& folder) {
    std::printf("\n== A second start with a track, to sound: the player against Audacious, "
                "taking turns\n   (from the spawn to the first sound on the monitor)\n");
    if (!haveAudacious())
        return;
    const QString track = folder + "/handover.mp3";
    fixtures::makeMp3(track, {440, 10.0});
    PrivateSessionBus bus;
    if (!bus.start()) {
        std::printf("  no dbus-daemon\n");
        return;
    }
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), "handover-client");
    std::vector<std::unique_ptr<BusPlayer>> players;
    // The first instances get no track: the player is given a folder to list, Audacious no path,
    // so that the sound heard later comes from the second start.
    players.push_back(player("Sorvelin", program, {folder}, "org.mpris.MediaPlayer2.sorvelin"));
    players.push_back(player("Audacious", "audacious", {"-H"}, "org.mpris.MediaPlayer2.audacious"));
    for (auto& p : players) {
        if (!start(*p, bus.address(), client)) {
            std::printf("  %s did not start\n", p->label);
            return;
        }
    }
    std::vector<std::vector<double>> times(players.size()), exits(players.size());
    for (int round = 0; round < Rounds; ++round) {
        for (std::size_t i = 0; i < players.size(); ++i) {
            BusPlayer& p = *players[i];
            const QStringList args =
                i == 0 ? QStringList{track} : QStringList{"-H", track};
            times[i].push_back(toSound(folder + "/handover.wav", [&] {
                QElapsedTimer spawned;
                spawned.start();
                QProcess second;
                // The same bus and home as the running instance has, so that the second start can
                // find it.
                second.setProcessEnvironment(playerEnvironment(bus.address(), p.home.path()));
                second.start(p.program, args);
                // Waiting does not lengthen the time to sound, as the recording goes on meanwhile.
                // A process still running after five seconds is killed when second is destroyed.
                second.waitForFinished(5000);
                exits[i].push_back(double(spawned.nsecsElapsed()) / 1e6);
            }));
            call(client, p, "Stop");
            QThread::msleep(300);
        }
    }
    for (std::size_t i = 0; i < players.size(); ++i) {
        report(players[i]->label, times[i]);
        std::printf("  %-9s the second start ended in median %.1f ms\n", "", median(exits[i]));
    }
    std::printf("  (goal: the player within Audacious's figure)\n");
}
