#include "launch/handover.h"

#include "appid.h"
#include "platform/system/filestream.h"
#include "platform/system/fileuri.h"
#include "platform/system/pathkind.h"
#include "platform/system/uniquefd.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int AnswerMs = 5000;

// What path is, looked at by a child process: a process cannot end while a thread of its own
// waits for a disk that does not answer, but it can leave a child behind in that wait, so the
// start ends in time and its shell, or the file manager, goes on. Nothing when the look took
// longer than AnswerMs. The child makes one system call and writes one answer: nothing that
// another thread may have held at the fork.
std::optional<PathKind> kindWithin(const QByteArray& path) {
    int answer[2];
    if (::pipe2(answer, O_CLOEXEC) != 0)
        return kindOfPath(path); // no child to be had: looked at here
    const UniqueFd readEnd(answer[0]);
    UniqueFd writeEnd(answer[1]);
    const pid_t child = ::fork();
    if (child == 0) {
        struct stat st {};
        const bool found = ::stat(path.constData(), &st) == 0;
        char reply[1 + sizeof st];
        reply[0] = found ? 1 : 0;
        std::memcpy(reply + 1, &st, sizeof st);
        const ssize_t written = ::write(answer[1], reply, sizeof reply);
        ::_exit(written == ssize_t(sizeof reply) ? 0 : 1);
    }
    if (child < 0)
        return kindOfPath(path);
    writeEnd = UniqueFd();
    pollfd ready{readEnd.get(), POLLIN, 0};
    int polled;
    while ((polled = ::poll(&ready, 1, AnswerMs)) < 0 && errno == EINTR) {
    }
    if (polled <= 0)
        return std::nullopt; // the child stays in its wait; it ends when the disk answers
    char reply[1 + sizeof(struct stat)];
    const ssize_t got = ::read(readEnd.get(), reply, sizeof reply);
    ::waitpid(child, nullptr, 0);
    if (got != ssize_t(sizeof reply))
        return PathKind::Missing;
    struct stat st {};
    std::memcpy(&st, reply + 1, sizeof st);
    return kindOfPathWith(path, reply[0] ? &st : nullptr);
}

// What a running player answered a call of the start's, within AnswerMs.
HandOver answered(const QDBusMessage& reply, const QByteArray& given) {
    if (reply.type() == QDBusMessage::ReplyMessage)
        return HandOver::Taken;
    if (reply.errorName() == QDBusError::errorString(QDBusError::NoReply) ||
        reply.errorName() == QDBusError::errorString(QDBusError::Timeout))
        std::fprintf(stderr, "sorvelin: the running player does not answer\n");
    else if (given.isEmpty())
        std::fprintf(stderr, "sorvelin: the running player did not come to the front: %s\n",
                     qPrintable(reply.errorMessage()));
    else
        std::fprintf(stderr, "sorvelin: the running player did not take %s: %s\n",
                     given.constData(), qPrintable(reply.errorMessage()));
    return HandOver::Refused;
}

} // namespace

QString applicationObjectPath() {
    return '/' + QString::fromLatin1(SorvelinAppId).replace('.', '/');
}

HandOver handOverToRunningPlayer(const QDBusConnection& bus, const std::vector<QByteArray>& paths,
                                 const LaunchActivation& activation) {
    const QString name = QStringLiteral("org.mpris.MediaPlayer2.sorvelin");
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(name))
        return HandOver::NoPlayer;
    // The player that holds the MPRIS name is the one reached, through the desktop's own
    // interface, which carries what this start's launcher gave.
    QVariantMap platformData;
    if (!activation.token.isEmpty())
        platformData.insert("activation-token", QString::fromUtf8(activation.token));
    if (!activation.startupId.isEmpty())
        platformData.insert("desktop-startup-id", QString::fromUtf8(activation.startupId));
    const QString application = applicationObjectPath();
    if (paths.empty()) { // one window: the running one comes to the front
        QDBusMessage call = QDBusMessage::createMethodCall(name, application,
                                                           "org.freedesktop.Application", "Activate");
        call << platformData;
        return answered(bus.call(call, QDBus::Block, AnswerMs), {});
    }
    // The running player has a working folder of its own: the path goes whole.
    const QByteArray path = expandedPath(paths.front());
    const std::optional<PathKind> kind = kindWithin(path);
    if (!kind) {
        std::fprintf(stderr, "sorvelin: %s: its disk does not answer\n", paths.front().constData());
        return HandOver::Refused;
    }
    if (*kind != PathKind::Folder && *kind != PathKind::Mp3File) {
        std::fprintf(stderr, "sorvelin: %s\n", cannotOpenText(paths.front(), *kind).c_str());
        return HandOver::Refused;
    }
    for (std::size_t i = 1; i < paths.size(); ++i)
        std::fprintf(stderr, "sorvelin: not opened: %s (only the first is)\n",
                     paths[i].constData());
    QDBusMessage call = QDBusMessage::createMethodCall(name, application,
                                                       "org.freedesktop.Application", "Open");
    call << QStringList{fileUrl(path)} << platformData;
    return answered(bus.call(call, QDBus::Block, AnswerMs), paths.front());
}
