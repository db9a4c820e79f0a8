// Start-up time: from process start to the window shown and painted, with 10,000 tracks beside
// the executable against an empty folder, against a bare Qt window with the same kinds of
// widgets, and with a session bus (the player registers its MPRIS2 service) against none. The
// program lists its own folder, so this benchmark copies itself into each folder and times the
// copies.
#include "app/application.h"
#include "app/unit1.h"
#include "mpris/mprisservice.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMenuBar>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStringListModel>
#include <QTemporaryDir>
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

// Runs the event loop until widget's window is exposed and painted once.
void untilPainted(QWidget& widget) {
    QWindow* window = widget.windowHandle();
    while (!window || !window->isExposed()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        window = widget.windowHandle();
    }
    widget.repaint();
}

// Child: start like the player, report once the window is exposed and painted, then quit.
int runChild(int argc, char** argv) {
    TApplication app(argc, argv);
    TForm1 form;
    MprisService mpris(form, QDBusConnection::sessionBus());
    form.show();
    untilPainted(form);
    ::_exit(0); // timed to the first paint, not to the tidying up
}

// Child: a window as plain as Qt makes one with the player's kinds of widgets (a menu bar of
// four commands, nine buttons and ADD, a list, a caption, a bar, a group of six labelled fields,
// two clock labels), default fonts and style: what any Qt widget window of this size costs.
int runBare(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    auto* client = new QWidget(&window);
    client->setFixedSize(657, 293);
    window.setCentralWidget(client);
    for (const char* command : {"About", "Author", "Site", "Mail"})
        window.menuBar()->addAction(command);
    for (int i = 0; i < 9; ++i)
        (new QPushButton(client))->setGeometry(72 + 25 * i, 0, 25, 20);
    (new QPushButton("ADD", client))->setGeometry(0, 1, 65, 24);
    (new QLabel("folder", client))->setGeometry(0, 37, 297, 17);
    auto* list = new QListView(client);
    list->setModel(new QStringListModel(list));
    list->setGeometry(0, 61, 297, 213);
    (new QProgressBar(client))->setGeometry(0, 277, 297, 16);
    auto* group = new QGroupBox("Tag information:", client);
    group->setGeometry(312, 1, 345, 165);
    for (int row = 0; row < 6; ++row) {
        (new QLabel("Field", group))->setGeometry(80, 16 + 24 * row, 97, 25);
        (new QLineEdit(group))->setGeometry(172, 16 + 24 * row, 173, 24);
    }
    (new QLabel("12:00:00", client))->setGeometry(312, 173, 177, 25);
    (new QLabel("01.01.2026", client))->setGeometry(496, 173, 161, 25);
    window.show();
    untilPainted(window);
    ::_exit(0);
}

double timeRun(const QString& exe,
               const QString& bus = "disabled:", const QString& mode = "--child") {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", bus);
    p.setProcessEnvironment(env);
    const auto t0 = Clock::now();
    p.start(exe, {mode});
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
    if (argc > 1 && std::strcmp(argv[1], "--bare") == 0)
        return runBare(argc, argv);
    QCoreApplication app(argc, argv);
    // A folder of this run's own unless one is named, gone at its end.
    const QTemporaryDir own(QDir::tempPath() + "/sorvelin-bench-startup.XXXXXX");
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : own.path();
    if (argc <= 1 && !own.isValid()) {
        std::fprintf(stderr, "bench_startup: cannot make its folder\n");
        return 1;
    }
    const QString self = QCoreApplication::applicationFilePath();
    const QString empty = prepare(root + "/empty", 0, self);
    const QString full = prepare(root + "/tracks10000", 10000, self);
    // A private session bus for the runs that register on one.
    QProcess daemon;
    daemon.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1"});
    QString bus;
    if (daemon.waitForStarted(5000) && daemon.waitForReadyRead(5000))
        bus = QString::fromUtf8(daemon.readLine()).trimmed();

    std::vector<double> a, b, c, bare;
    timeRun(empty); // warm the caches
    timeRun(full);
    timeRun(empty, "disabled:", "--bare");
    for (int i = 0; i < 15; ++i) {
        bare.push_back(timeRun(empty, "disabled:", "--bare"));
        a.push_back(timeRun(empty));
        b.push_back(timeRun(full));
        if (!bus.isEmpty())
            c.push_back(timeRun(empty, bus));
    }
    const double ma = median(a), mb = median(b), mbare = median(bare);
    std::printf("start-up to window shown and painted (median of 15, %s platform, taking turns)\n",
                qEnvironmentVariable("QT_QPA_PLATFORM", "default").toUtf8().constData());
    std::printf("  a bare Qt window:    %8.1f ms\n", mbare);
    std::printf("  empty folder:        %8.1f ms (%.2fx the bare window; goal at most 1.3x)\n", ma,
                ma / mbare);
    std::printf("  10,000-track folder: %8.1f ms (%.2fx the empty folder; goal at most 1.2x)\n", mb,
                mb / ma);
    if (!c.empty()) {
        const double mc = median(c);
        std::printf("  empty, session bus:  %8.1f ms (MPRIS2 registered: %+.1f ms)\n", mc, mc - ma);
    }
    daemon.terminate();
    daemon.waitForFinished(3000);
    return 0;
}
