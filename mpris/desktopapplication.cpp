/*
 * Turns the desktop's activate and open calls into requests to MprisService, whose open() only
 * queues the path, so the D-Bus reply does not wait for the file to load.
 */
#include "mpris/desktopapplication.h"

#include "mpris/mprisservice.h"
#include "platform/controls/activation.h"
#include "platform/system/fileuri.h"

#include <QDBusError>

namespace {

// A key the launcher left out yields an empty byte array, not an error.
LaunchActivation activationIn(const QVariantMap& platformData) {
    return {platformData.value(QStringLiteral("activation-token")).toString().toUtf8(),
            platformData.value(QStringLiteral("desktop-startup-id")).toString().toUtf8()};
}

} // namespace

DesktopApplication::DesktopApplication(MprisService& service)
    : QObject(&service), service_(service) {}

void DesktopApplication::Activate(const QVariantMap& platformData) {
    service_.activate(activationIn(platformData));
}

// The first file:// URI is shown as a second start shows its path; the others are not.
void DesktopApplication::Open(const QStringList& uris, const QVariantMap& platformData) {
    // An empty list gives an empty string here, which the scheme test below refuses.
    const QByteArray first = uris.value(0).toUtf8();
    if (first.left(5).compare("file:", Qt::CaseInsensitive) != 0) {
        sendErrorReply(QDBusError::NotSupported, "Sorvelin opens file:// URIs only");
        return;
    }
    const std::optional<QByteArray> path = pathOfArgument(first);
    if (!path) {
        sendErrorReply(QDBusError::InvalidArgs,
                       uris.value(0) + " is not a valid file URI of this machine");
        return;
    }
    // The service holds one pending path: a later call replaces one still waiting.
    service_.open(*path, activationIn(platformData));
}

void DesktopApplication::ActivateAction(const QString& action, const QVariantList&,
                                        const QVariantMap&) {
    sendErrorReply(QDBusError::NotSupported, "Sorvelin has no action " + action);
}
