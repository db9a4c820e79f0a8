#include "mpris/handover.h"

#include "mpris/trackmetadata.h"
#include "platform/system/filestream.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

bool handOverToRunningPlayer(const QDBusConnection& bus, const QByteArray& path) {
    const QString name = QStringLiteral("org.mpris.MediaPlayer2.sorvelin");
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(name))
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(name, "/org/mpris/MediaPlayer2",
                                                       "org.mpris.MediaPlayer2.Player", "OpenUri");
    // The running player has a working folder of its own: the path goes whole.
    call << fileUrl(expandedPath(path));
    return bus.call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
}
