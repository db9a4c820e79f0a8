// Start-up time: from process start to the window shown, with 10,000 tracks beside the
// executable against an empty folder, and with a session bus (the player registers its MPRIS2
// service) against none. The program lists its own folder, so this benchmark copies itself
// into each folder and times the copies.
#include "app/application.h"
#include "app/unit1.h"
#include "mpris/mprisservice.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Child: start like the player, report once the window is exposed, then quit.
int runChild(int argc, char** argv) {
    TApplication app(argc, argv);
    TForm1 form;
    MprisService mpris(form, QDBusConnection::sessionBus());
    form.show();
    QWindow* window = form.windowHandle();
    while (!window || !window->isExposed()) {
        app.processEvents(QEventLoop::WaitForMoreEvents, 5);
        window = form.windowHandle();
    }
    return 0;
}

double timeRun(const QString& exe, const QString& bus = "disabled:") {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", bus);
    p.setProcessEnvironment(env);
    const auto t0 = Clock::now();
    p.start(exe, {"--child"});
    p.waitForFinished(60000);
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

QString prepare(const QString& folder, int tracks, const QString& self) {
    QDir().mkpath(folder);
    for (int i = 0; i < tracks; ++i) {
        const QByteArray name =
            QFile::encodeName(folder) + "/Track " + QByteArray::number(i) + ".mp3";
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT, 0644);
        if (fd >= 0)
            ::close(fd);
    }
    const QString exe = folder + "/bench_startup";
    QFile::remove(exe);
    QFile::copy(self, exe);
    return exe;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0)
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    const QString root = argc > 1 ? argv[1] : "/tmp/sorvelin-bench-startup";
    const QString self = QCoreApplication::applicationFilePath();
    const QString empty = prepare(root + "/empty", 0, self);
    const QString full = prepare(root + "/tracks10000", 10000, self);
    // A private session bus for the runs that register on one.
    QProcess daemon;
    daemon.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1"});
    QString bus;
    if (daemon.waitForStarted(5000) && daemon.waitForReadyRead(5000))
        bus = QString::fromUtf8(daemon.readLine()).trimmed();

    std::vector<double> a, b, c;
    timeRun(empty); // warm the caches
    timeRun(full);
    for (int i = 0; i < 15; ++i) {
        a.push_back(timeRun(empty));
        b.push_back(timeRun(full));
        if (!bus.isEmpty())
            c.push_back(timeRun(empty, bus));
    }
    const double ma = median(a), mb = median(b);
    std::printf("start-up to window shown (median of 15, %s platform)\n",
                qEnvironmentVariable("QT_QPA_PLATFORM", "default").toUtf8().constData());
    std::printf("  empty folder:        %8.1f ms\n", ma);
    std::printf("  10,000-track folder: %8.1f ms\n", mb);
    std::printf("  ratio:               %8.2fx\n", mb / ma);
    if (!c.empty()) {
        const double mc = median(c);
        std::printf("  empty, session bus:  %8.1f ms (MPRIS2 registered: %+.1f ms)\n", mc, mc - ma);
    }
    daemon.terminate();
    daemon.waitForFinished(3000);
    return 0;
}
