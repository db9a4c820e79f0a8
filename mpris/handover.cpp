/*
 * Passes the first path of a second start to the player that owns the bus name. NoPlayer is
 * returned before any path is looked at; from then on the path is made whole, its kind is checked
 * and OpenUri is called, and a failure on the way is printed and returned as Refused. The two
 * waits follow one another, so together they can take about 10 s.
 */
#include "mpris/handover.h"

#include "mpris/trackmetadata.h"
#include "platform/system/filestream.h"
#include "tracks/folderreads.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QFile>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <thread>

namespace {

constexpr int AnswerMs = 5000;

// What path is, looked at on a thread of its own: one on a disk that does not answer is left
// to it. Nothing when the look took longer than AnswerMs.
std::optional<PathRead::Kind> kindWithin(const QByteArray& path) {
    // The thread shares ownership of the promise and has its own copy of path, so it can still
    // finish after this function has given up and returned. A future from std::async would not do
    // here, since its destructor waits for the thread.
    auto kind = std::make_shared<std::promise<PathRead::Kind>>();
    std::future<PathRead::Kind> seen = kind->get_future();
    std::thread([kind, path] { kind->set_value(kindOfPath(path)); }).detach();
    if (seen.wait_for(std::chrono::milliseconds(AnswerMs)) != std::future_status::ready)
        return std::nullopt;
    return seen.get();
}

} // namespace

HandOver handOverToRunningPlayer(const QDBusConnection& bus, const std::vector<QByteArray>& paths) {
    const QString name = QStringLiteral("org.mpris.MediaPlayer2.sorvelin");
    if (paths.empty() || !bus.isConnected() || !bus.interface() ||
        !bus.interface()->isServiceRegistered(name))
        return HandOver::NoPlayer;
    // The running player has a working folder of its own: the path goes whole.
    const QByteArray path = expandedPath(paths.front());
    const std::optional<PathRead::Kind> kind = kindWithin(path);
    if (!kind) {
        std::fprintf(stderr, "sorvelin: %s: its disk does not answer\n", paths.front().constData());
        return HandOver::Refused;
    }
    if (*kind != PathRead::Kind::Folder && *kind != PathRead::Kind::Mp3File) {
        std::fprintf(stderr, "sorvelin: %s\n", cannotOpenText(paths.front(), *kind).c_str());
        return HandOver::Refused;
    }
    for (std::size_t i = 1; i < paths.size(); ++i)
        std::fprintf(stderr, "sorvelin: not opened: %s (only the first is)\n",
                     paths[i].constData());
    QDBusMessage call = QDBusMessage::createMethodCall(name, "/org/mpris/MediaPlayer2",
                                                       "org.mpris.MediaPlayer2.Player", "OpenUri");
    call << fileUrl(path);
    // Blocks until the answer or the time limit; a timeout too comes back as an error message, not
    // as an exception.
    const QDBusMessage reply = bus.call(call, QDBus::Block, AnswerMs);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return HandOver::Taken;
    // These two mean silence. Other errors bring a text worth printing, such as the one OpenUri
    // sends for an invalid URI.
    if (reply.errorName() == QDBusError::errorString(QDBusError::NoReply) ||
        reply.errorName() == QDBusError::errorString(QDBusError::Timeout))
        std::fprintf(stderr, "sorvelin: the running player does not answer\n");
    else
        std::fprintf(stderr, "sorvelin: the running player did not take %s: %s\n",
                     paths.front().constData(), qPrintable(reply.errorMessage()));
    return HandOver::Refused;
}
