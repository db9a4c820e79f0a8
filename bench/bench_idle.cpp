// Idle cost: CPU time and thread wake-ups of the player stopped or paused with a track loaded,
// against a bare Qt window with the same two 100 ms timers. Each runs as a child process of
// this benchmark, measured from outside over the same span.
#include "app/application.h"
#include "displays.h"
#include "app/unit1.h"
#include "platform/controls/listbox.h"
#include "platform/controls/statictext.h"
#include "platform/mediabar/mediaplayer.h"
#include "support/fixtures.h"
#include "tracks/fillmp3list.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <map>

namespace {

// The span between the two readings of each child. A longer one evens out chance wake-ups, and the
// whole run grows by it for every case measured.
constexpr int MeasureSeconds = 20;

// Runs one case until the parent ends the process. "bare" shows an empty window with two timers;
// other values show the player with a track selected, and only "paused" also presses Play and
// Pause.
int runChild(int argc, char** argv, const QString& what, const QString& track) {
    TApplication app(argc, argv);
    if (what == "bare") {
        QMainWindow window;
        QTimer a, b;
        // An empty handler, so that a tick costs the wake-up and one call and nothing more.
        QObject::connect(&a, &QTimer::timeout, [] {});
        QObject::connect(&b, &QTimer::timeout, [] {});
        a.start(100);
        b.start(100);
        window.resize(657, 311);
        window.show();
        return app.exec();
    }
    TForm1 form;
    form.txtFolder->setCaption(QFile::encodeName(QFileInfo(track).path()) + '/');
    FillMp3List(form.txtFolder->caption(), form.mp3List->items());
    form.show();
    // The parent makes a folder with a single track in it, so row 0 is that track.
    form.mp3List->setItemIndex(0);
    if (what == "paused") {
        form.tarvoli->button(TMPBtnType::btPlay)->click();
        // Runs from the event loop half a second after Play, so that playback has time to begin.
        // The form outlives the loop, which makes the reference valid when the timer fires.
        QTimer::singleShot(500, [&] { form.tarvoli->button(TMPBtnType::btPause)->click(); });
    }
    return app.exec();
}

struct Usage {
    double cpuMs = 0;              // time on a CPU of all threads (schedstat, nanoseconds)
    std::map<QString, long> wakes; // voluntary context switches by thread name
};

// Adds up the CPU time of the threads alive now and notes the wake-ups of each. The counters run
// from the start of a thread, so a single reading says little; measure takes the difference of
// two.
Usage usageOf(qint64 pid) {
    Usage u;
    for (const QString& task :
         QDir(QString("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString dir = QString("/proc/%1/task/%2/").arg(pid).arg(task);
        QFile comm(dir + "comm"), status(dir + "status"), sched(dir + "schedstat");
        // A thread may end between the listing of the folder and the opening of its files; it is
        // then left out.
        if (!comm.open(QIODevice::ReadOnly) || !status.open(QIODevice::ReadOnly) ||
            !sched.open(QIODevice::ReadOnly))
            continue;
        // The first field is in nanoseconds: 50,000,000 becomes 50 ms.
        u.cpuMs += sched.readAll().split(' ').value(0).toDouble() / 1e6;
        // The thread id is part of the key, because several threads can bear the same name and
        // would otherwise overwrite each other's count.
        const QString name = QString::fromUtf8(comm.readAll()).trimmed() + " " + task;
        for (const QByteArray& l : status.readAll().split('\n'))
            if (l.startsWith("voluntary_ctxt_switches:"))
                u.wakes[name] = l.simplified().split(' ').value(1).toLong();
    }
    return u;
}

double measure(const QString& self, const QString& what, const QString& track,
               const QString& platform) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    showOn(env, platform);
    child.setProcessEnvironment(env);
    child.start(self, {"--child", what, track});
    child.waitForStarted();
    // Start-up work has to be over before the first reading, or it would count as idle cost. The
    // wait leaves room for the half second before Pause.
    QThread::sleep(3); // started, loaded, paused
    const Usage a = usageOf(child.processId());
    QThread::sleep(MeasureSeconds);
    // Read before the child is told to end, while its entries under /proc still exist and its
    // shutdown work has not begun.
    const Usage b = usageOf(child.processId());
    child.terminate();
    child.waitForFinished(5000);
    const double cpu = b.cpuMs - a.cpuMs;
    // The share is of one CPU: 20 s are 20,000 ms, so the percentage is cpu / 20,000 x 100, or cpu
    // / 200. A child that used 50 ms comes to 0.250%.
    std::printf("  %-8s %7.2f ms CPU in %d s (%.3f%%); wake-ups a second:", qPrintable(what), cpu,
                MeasureSeconds, cpu / (10.0 * MeasureSeconds));
    for (const auto& [name, count] : b.wakes) {
        const auto before = a.wakes.find(name);
        // A thread that started between the readings has no earlier count, so it counts from zero.
        const long woke = count - (before == a.wakes.end() ? 0 : before->second);
        std::printf(" %s %.1f;", qPrintable(name), double(woke) / MeasureSeconds);
    }
    std::printf("\n");
    return cpu;
}

} // namespace

int main(int argc, char** argv) {
    // The same program is parent and child. This branch comes before the QCoreApplication below,
    // because the child makes its own application object and a process may have only one.
    if (argc > 3 && std::strcmp(argv[1], "--child") == 0)
        return runChild(argc, argv, argv[2], argv[3]);
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString track = dir.filePath("idle.mp3");
    if (!fixtures::makeMp3(track, {440, 30.0}, {"-b", "128", "--id3v1-only", "--tt", "Idle"}))
        return 1;
    const QString self = QCoreApplication::applicationFilePath();
    // CPU milliseconds by platform, then by case; the ratios below are taken from it.
    std::map<QString, std::map<QString, double>> cpu;
    for (const QString& platform : displayPlatforms()) {
        std::printf("idle cost over %d s (%s platform)\n", MeasureSeconds, qPrintable(platform));
        for (const char* what : {"bare", "stopped", "paused"})
            cpu[platform][what] = measure(self, what, track, platform);
        const auto& c = cpu[platform];
        std::printf("  ratio to the bare window: stopped %.2fx, paused %.2fx\n",
                    c.at("stopped") / c.at("bare"), c.at("paused") / c.at("bare"));
    }
    // The comparison needs figures from both platforms, so it is left out when only one was
    // measured.
    if (cpu.count("xcb") && cpu.count("wayland")) {
        std::printf("Wayland against X11:");
        for (const char* what : {"bare", "stopped", "paused"})
            std::printf(" %s %.2fx;", what, cpu["wayland"][what] / cpu["xcb"][what]);
        std::printf("\n");
    }
    return 0;
}
