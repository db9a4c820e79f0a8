#pragma once

#include "platform/system/diskreads.h"
#include "tags/othertags.h"

#include <QByteArray>
#include <QObject>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Mp3Decoder;

// What selecting a track reads from its disk, through one open of it: whether it is there, its
// tag and embedded picture, and the track opened for playing. A failure is kept, to be raised
// where the window shows the load.
struct TrackRead {
    QByteArray path;
    bool exists = false;
    TagInfo tags;
    std::optional<EmbeddedPicture> picture;
    std::exception_ptr tagError;
    std::unique_ptr<Mp3Decoder> decoder;
    std::exception_ptr openError;

    TrackRead();
    ~TrackRead();
    TrackRead(TrackRead&&) noexcept;
    TrackRead& operator=(TrackRead&&) noexcept;
};

// The window's track loads, each read on a thread of its own (see DiskReads): on a disk that
// answers, load() returns once the load is shown; on one that does not, the window goes on and
// the load is shown once its disk answers. A newer load, or the window's end, supersedes it.
class TrackLoads : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxWaiting = DiskReads::MaxWaiting;
    using Show = std::function<void(TrackRead&)>;

    explicit TrackLoads(QObject* parent);

    // Reads path, then shows it with show (on the GUI thread, at once or later). Raises
    // PlatformError ("Cannot load "PATH": its disk does not answer") when MaxWaiting reads
    // already wait, after running refused.
    void load(const QByteArray& path, Show show, const std::function<void()>& refused = {});
    bool pending() const { return reads_->pending(); }
    // Runs action once no load is pending: now, or right after the pending load (or the one
    // that supersedes it) is shown; not at all when showing it fails.
    void afterLoad(std::function<void()> action) { reads_->afterPending(std::move(action)); }
    void dropAfterLoad() { reads_->dropAfterPending(); }

private:
    DiskReads* reads_;
};
