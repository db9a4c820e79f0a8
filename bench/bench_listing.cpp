// Big folders: the player started on a folder of 10,000, 100,000 and 1,000,000 entries (as
// `sorvelin FOLDER`, with its MPRIS service) until the list is shown, against `ls FOLDER | wc -l`
// (which sorts) and `ls -f FOLDER | wc -l` (which does not) on the same folder, taking turns;
// wall time from spawn to exit and peak resident memory of each, and the player's peak above
// its peak on an empty folder. Then, in this process, FillMp3List into a plain list and into
// the list box's items beside a bare opendir/readdir of the same folder.
#include "app/application.h"
#include "app/unit1.h"
#include "mpris/mprisservice.h"
#include "platform/controls/listbox.h"
#include "platform/controls/statictext.h"
#include "platform/controls/tracklistmodel.h"
#include "platform/system/strings.h"
#include "tracks/fillmp3list.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QTemporaryDir>
#include <QWindow>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// How long a child may take to show a folder before it is given up.
constexpr double ChildLimitMs = 120'000;

double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

template <typename F> double medianTime(int runs, F&& f) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        f();
        times.push_back(msSince(t0));
    }
    return median(times);
}

// Named like a music collection's tracks, in no order the folder keeps (artists and titles
// drawn at random, two names in three not ASCII); every tenth entry is not a track, as covers
// and playlists are not.
bool makeFolder(const std::string& path, int entries) {
    static const char* const words[] = {
        "Abba",  "Beatles", "Cream",     "Doors",  "Eagles", "Queen",   "Kino",
        "Ария",  "Björk",   "Sigur Rós", "Mötley", "Dvořák", "Cæcilie", "Žalgiris",
        "Night", "Morning", "River",     "Love",   "Road",   "Fire",    "Rain",
        "Sun",   "moon",    "STAR",      "Город",  "Äpfel",  "été",     "Øst"};
    constexpr int n = sizeof words / sizeof words[0];
    if (!QDir().mkpath(QString::fromStdString(path))) {
        std::fprintf(stderr, "bench_listing: cannot make %s\n", path.c_str());
        return false;
    }
    std::uint32_t seed = 12345;
    const auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    for (int i = 0; i < entries; ++i) {
        char name[160];
        const char* artist = words[next() % n];
        const char* title = words[next() % n];
        std::snprintf(name, sizeof name, "/%s - %02u %s %07d.%s", artist, next() % 20, title, i,
                      i % 10 == 9 ? "jpg" : "mp3");
        const int fd = ::open((path + name).c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd < 0) {
            std::fprintf(stderr, "bench_listing: cannot make %s%s: %s\n", path.c_str(), name,
                         std::strerror(errno));
            return false;
        }
        ::close(fd);
    }
    return true;
}

std::size_t bareRead(const std::string& folder) {
    std::size_t n = 0;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return 0;
    while (const dirent* e = readdir(dir))
        n += e->d_name[0] != '.';
    closedir(dir);
    return n;
}

// Child: starts as `sorvelin FOLDER` does and ends, without tidying up, once the window is
// exposed with the folder's tracks listed and painted.
int showFolder(int argc, char** argv) {
    const QByteArray folder = QByteArray(argv[2]);
    TApplication app(argc, argv);
    TForm1 form;
    MprisService mpris(form, QDBusConnection::sessionBus());
    form.show();
    QMetaObject::invokeMethod(
        &form, [&] { form.openPaths({folder}); }, Qt::QueuedConnection);
    const QByteArray caption = folder.endsWith('/') ? folder : folder + '/';
    const auto started = Clock::now();
    for (;;) {
        if (msSince(started) > ChildLimitMs)
            ::_exit(4); // never shown: the parent says so
        app.processEvents(QEventLoop::WaitForMoreEvents, 5);
        QWindow* window = form.windowHandle();
        if (window && window->isExposed() && form.txtFolder->caption() == caption)
            break;
    }
    form.mp3List->repaint(); // the rows drawn, as the next paint would
    std::fflush(stdout);
    ::_exit(form.mp3List->items().count() > 0 ? 0 : 3);
}

struct Run {
    double ms = 0;
    double peakMb = 0;
    int status = 0;
};

// Wall time from spawn to exit, and the peak resident memory of the child and whatever it
// waited for.
Run timeProcess(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto t0 = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    // A child that hangs is ended: the benchmark never waits for ever.
    while (::wait4(pid, &status, WNOHANG, &usage) == 0) {
        if (msSince(t0) > ChildLimitMs + 10'000) {
            ::kill(pid, SIGKILL);
            ::wait4(pid, &status, 0, &usage);
            break;
        }
        ::usleep(2000);
    }
    Run run;
    run.ms = msSince(t0);
    run.peakMb = double(usage.ru_maxrss) / 1024.0;
    run.status = status;
    return run;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], "--show") == 0)
        return showFolder(argc, argv);
    const std::string self = argv[0];
    // Folders of this run's own in memory unless a folder is named (kept there for the next
    // run), gone at its end.
    const QTemporaryDir own(QDir("/dev/shm").exists()
                                ? "/dev/shm/sorvelin-bench-listing.XXXXXX"
                                : QDir::tempPath() + "/sorvelin-bench-listing.XXXXXX");
    if (argc <= 1 && !own.isValid()) {
        std::fprintf(stderr, "bench_listing: cannot make its folder\n");
        return 1;
    }
    const std::string root = argc > 1 ? argv[1] : own.path().toStdString();
    const std::vector<int> sizes = {10000, 100000, 1000000};
    for (int entries : sizes) {
        const std::string folder = root + "/tracks-" + std::to_string(entries) + "/";
        if (bareRead(folder) < std::size_t(entries) && !makeFolder(folder, entries))
            return 1;
    }
    const std::string empty = root + "/empty/";
    if (!QDir().mkpath(QString::fromStdString(empty))) {
        std::fprintf(stderr, "bench_listing: cannot make %s\n", empty.c_str());
        return 1;
    }

    std::printf("the player shown on a folder, against ls on it (medians, taking turns)\n");
    std::printf("%-9s %10s %9s %12s %9s %10s %9s %8s %12s\n", "entries", "player ms", "peak MB",
                "above empty", "ls ms", "ls MB", "ls -f ms", "ratio", "(ls -f ratio)");
    std::vector<double> emptyPeaks;
    for (int i = 0; i < 3; ++i)
        emptyPeaks.push_back(timeProcess({self, "--show", empty}).peakMb);
    const double emptyPeak = median(emptyPeaks);
    for (int entries : sizes) {
        const std::string folder = root + "/tracks-" + std::to_string(entries) + "/";
        const int rounds = entries >= 1000000 ? 3 : 5;
        std::vector<double> player, playerMb, ls, lsMb, lsf;
        timeProcess({"sh", "-c", "ls '" + folder + "' | wc -l"}); // warm the caches
        for (int i = 0; i < rounds; ++i) {
            const Run p = timeProcess({self, "--show", folder});
            if (p.status != 0)
                std::printf("  the player's run ended with status %d\n", p.status);
            player.push_back(p.ms);
            playerMb.push_back(p.peakMb);
            const Run l = timeProcess({"sh", "-c", "ls '" + folder + "' | wc -l"});
            ls.push_back(l.ms);
            lsMb.push_back(l.peakMb);
            lsf.push_back(timeProcess({"sh", "-c", "ls -f '" + folder + "' | wc -l"}).ms);
        }
        const double mp = median(player), ml = median(ls), mf = median(lsf);
        std::printf("%-9d %10.0f %9.1f %12.1f %9.0f %10.1f %9.0f %7.2fx %11.2fx\n", entries, mp,
                    median(playerMb), median(playerMb) - emptyPeak, ml, median(lsMb), mf, mp / ml,
                    mp / mf);
    }
    std::printf("  (the player on an empty folder: peak %.1f MB)\n", emptyPeak);

    std::printf("\nFillMp3List in this process, against the bare directory read\n");
    std::printf("%-9s %12s %16s %16s %8s\n", "entries", "readdir ms", "FillMp3List ms",
                "into list box ms", "ratio");
    QCoreApplication app(argc, argv);
    for (int entries : sizes) {
        const std::string folder = root + "/tracks-" + std::to_string(entries) + "/";
        const int runs = entries >= 1000000 ? 3 : entries >= 100000 ? 7 : 21;
        volatile std::size_t sink = 0;
        const double bare = medianTime(runs, [&] { sink = sink + bareRead(folder); });
        TStringList plain;
        const double fill =
            medianTime(runs, [&] { FillMp3List(QByteArray::fromStdString(folder), plain); });
        TrackListModel model;
        const double box =
            medianTime(runs, [&] { FillMp3List(QByteArray::fromStdString(folder), model); });
        std::printf("%-9d %12.2f %16.2f %16.2f %7.2fx\n", entries, bare, fill, box, box / bare);
    }
    return 0;
}
