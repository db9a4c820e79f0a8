#include "mpris/mprisroot.h"

#include "app/unit1.h"
#include "appid.h"
#include "mpris/mprisservice.h"

MprisRoot::MprisRoot(MprisService* service) : QDBusAbstractAdaptor(service), service_(service) {}

QString MprisRoot::identity() const {
    return QStringLiteral("Sorvelin");
}

QString MprisRoot::desktopEntry() const {
    return QString::fromLatin1(SorvelinAppId);
}

void MprisRoot::Raise() {
    service_->activate({});
}

void MprisRoot::Quit() {
    // After the reply has gone; a box that is open goes too.
    QMetaObject::invokeMethod(&service_->form(), &TForm1::quit, Qt::QueuedConnection);
}
