#pragma once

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

// The window's track loads, each read on a thread of its own so that a disk that does not
// answer (a dead network mount) never holds the window. On a disk that answers, load()
// returns only once the load is shown, so the window shows every step in the order it always
// did: it waits for the read with a plain blocking wait (no event loop), 200 ms and for as
// long after as the read keeps working (takes the CPU, or waits for one), 1 s at most. Past
// that the window goes on, showing and playing what it had, and the load is shown from the
// event loop once the read ends.
//
// A newer load, or the window's end, supersedes a pending one: it is never shown. A read left
// behind keeps its thread until its disk answers; while MaxWaiting of them wait on a disk (no
// read of theirs has finished and no CPU was theirs for half a second), a further load is
// refused. A read on a slow disk that answers is not among them.
class TrackLoads : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxWaiting = 4;
    using Show = std::function<void(TrackRead&)>;

    explicit TrackLoads(QObject* parent);
    ~TrackLoads() override;

    // Reads path, then shows it with show (on the GUI thread, at once or later). Raises
    // PlatformError ("Cannot load "PATH": its disk does not answer") when MaxWaiting reads
    // already wait.
    void load(const QByteArray& path, Show show);
    bool pending() const { return pending_ != nullptr; }
    // Runs action once no load is pending: now, or right after the pending load (or the one
    // that supersedes it) is shown; not at all when showing it fails.
    void afterLoad(std::function<void()> action);

    struct Reading;

private:
    void finish(const std::shared_ptr<Reading>& reading);

    std::shared_ptr<Reading> pending_;
    // Whether MaxWaiting of the reads still running wait on a disk.
    bool tooManyWaiting();

    // Reads started and not known to have ended: the pending one and those left behind.
    std::vector<std::weak_ptr<Reading>> running_;
    std::vector<std::function<void()>> afterLoad_;
};
