#include "playback/trackload.h"

#include "platform/audio/mp3decoder.h"
#include "platform/system/error.h"
#include "platform/system/filestream.h"
#include "platform/system/uniquefd.h"
#include "tags/showtaginfo.h"

#include <QFile>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TrackRead::TrackRead() = default;
TrackRead::~TrackRead() = default;
TrackRead::TrackRead(TrackRead&&) noexcept = default;
TrackRead& TrackRead::operator=(TrackRead&&) noexcept = default;

namespace {

// One open gives everything: whether the file is there, its tags and picture, the decoder.
void readTrack(const QByteArray& path, TrackRead& result, const std::atomic<bool>& superseded) {
    result.path = path;
    // O_NONBLOCK: a FIFO in place of a file must not hang the open.
    UniqueFd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    const int err = !fd.valid() ? errno : ::fstat(fd.get(), &st) != 0 ? errno : 0;
    if (err == ENOENT || err == ENOTDIR)
        return;     // "does not exist!"
    if (err != 0) { // the file-open error box, as a read of the tag that cannot open it gives
        result.exists = true;
        result.tagError = std::make_exception_ptr(PlatformError(
            "Cannot open file \"" + QFile::decodeName(expandedPath(path)).toStdString() + "\". " +
            std::strerror(err)));
        return;
    }
    if (!S_ISREG(st.st_mode))
        return; // a folder or a FIFO is no track: "does not exist!", as ever
    result.exists = true;
    // A regular file never blocks; plain blocking reads keep the readers simple.
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    try {
        TrackTags tags = ReadTrackTags(fd.get(), true, &superseded);
        result.tags = std::move(tags.info);
        result.picture = std::move(tags.picture);
    } catch (...) {
        result.tagError = std::current_exception();
        return;
    }
    if (superseded)
        return; // not opened for nobody: a file without a header is read whole
    try {
        result.decoder = std::make_unique<Mp3Decoder>(std::move(fd), path);
    } catch (...) {
        result.openError = std::current_exception();
    }
}

} // namespace

TrackLoads::TrackLoads(QObject* parent) : QObject(parent), reads_(new DiskReads(this)) {}

void TrackLoads::load(const QByteArray& path, Show show, const std::function<void()>& refused) {
    auto read = std::make_shared<TrackRead>();
    reads_->run(
        "Cannot load \"" + QFile::decodeName(path).toStdString() + "\": its disk does not answer",
        [path, read](const std::atomic<bool>& superseded) { readTrack(path, *read, superseded); },
        [read, show = std::move(show)] { show(*read); }, refused);
}
