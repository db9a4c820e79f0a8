// FillMp3List on folders of 1,000, 10,000 and 100,000 entries, beside the bare directory read
// (opendir/readdir over the same folder) in the same process.
#include "platform/controls/tracklistmodel.h"
#include "platform/system/strings.h"
#include "tracks/fillmp3list.h"

#include <QCoreApplication>
#include <QDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

template <typename F> double median(int runs, F&& f) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        f();
        times.push_back(msSince(t0));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Every tenth entry is not a track, as in a real music folder with covers and playlists.
void makeFolder(const std::string& path, int entries) {
    QDir().mkpath(QString::fromStdString(path));
    for (int i = 0; i < entries; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, (i % 10 == 9) ? "/Cover %06d.jpg" : "/Track %06d.mp3", i);
        const int fd = ::open((path + name).c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd >= 0)
            ::close(fd);
    }
}

std::size_t bareRead(const std::string& folder) {
    std::size_t n = 0;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return 0;
    while (const dirent* e = readdir(dir))
        n += e->d_name[0] != 0;
    closedir(dir);
    return n;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::string root = argc > 1 ? argv[1] : "/tmp/sorvelin-bench-listing";
    std::printf("%-8s %12s %16s %16s %8s\n", "entries", "readdir ms", "FillMp3List ms",
                "into list box ms", "ratio");
    for (int entries : {1000, 10000, 100000}) {
        const std::string folder = root + "/" + std::to_string(entries) + "/";
        if (bareRead(folder) < std::size_t(entries))
            makeFolder(folder, entries);
        const int runs = entries >= 100000 ? 7 : 21;
        volatile std::size_t sink = 0;
        const double bare = median(runs, [&] { sink = sink + bareRead(folder); });
        TStringList plain;
        const double fill =
            median(runs, [&] { FillMp3List(QByteArray::fromStdString(folder), plain); });
        TrackListModel model;
        const double box =
            median(runs, [&] { FillMp3List(QByteArray::fromStdString(folder), model); });
        std::printf("%-8d %12.2f %16.2f %16.2f %7.2fx\n", entries, bare, fill, box, box / bare);
    }
    return 0;
}
