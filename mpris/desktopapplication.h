#pragma once

#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

class MprisService;

// org.freedesktop.Application at applicationObjectPath(), on the connection that holds the
// player's MPRIS name: the desktop's own way to bring up a running application, or to give it
// files, with what the launcher gave (platform_data's "activation-token" and
// "desktop-startup-id"). A second start of the player uses it too, through the MPRIS name.
class DesktopApplication : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    explicit DesktopApplication(MprisService& service);

public slots:
    Q_SCRIPTABLE void Activate(const QVariantMap& platformData);
    Q_SCRIPTABLE void Open(const QStringList& uris, const QVariantMap& platformData);
    Q_SCRIPTABLE void ActivateAction(const QString& action, const QVariantList& parameter,
                                     const QVariantMap& platformData);

private:
    MprisService& service_;
};
