#include "mpris/mprisservice.h"

#include "app/unit1.h"
#include "appid.h"
#include "launch/handover.h"
#include "mpris/desktopapplication.h"
#include "mpris/mprisplayer.h"
#include "mpris/mprisroot.h"
#include "mpris/suspendinhibitor.h"
#include "mpris/trackmetadata.h"
#include "platform/controls/listbox.h"
#include "platform/controls/statictext.h"
#include "platform/mediabar/mediaplayer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QEvent>
#include <QMessageBox>
#include <cstdio>
#include <utility>

namespace {

const QString ObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString PlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

// Track ids live below the application's own path: /org/example/sorvelin/track/N.
QString trackPath(quint64 load) {
    return '/' + QString::fromLatin1(SorvelinAppId).replace('.', '/') + "/track/" +
           QString::number(load);
}

} // namespace

MprisService::MprisService(TForm1& form, QDBusConnection bus)
    : form_(form), bus_(std::move(bus)), metadata_(noTrackMetadata()) {
    if (!bus_.isConnected())
        return; // no session bus: the player works as it always did
    auto* inhibitor = new SuspendInhibitor(bus_, this);
    connect(form_.tarvoli, &TMediaPlayer::modeChanged, inhibitor,
            [inhibitor](TMPModes mode) { inhibitor->setPlaying(mode == TMPModes::Playing); });
    player_ = new MprisPlayer(this);
    new MprisRoot(this);
    if (!bus_.registerObject(ObjectPath, this, QDBusConnection::ExportAdaptors))
        return;
    auto* application = new DesktopApplication(*this);
    bus_.registerObject(applicationObjectPath(), application,
                        QDBusConnection::ExportScriptableSlots);
    // The player's name, or a place in the queue for it and an instance name meanwhile: once
    // the player that holds it has gone, the bus hands it on, so that there is always one
    // player for a second start, the file manager and the media keys to reach.
    const QString name = QStringLiteral("org.mpris.MediaPlayer2.sorvelin");
    QDBusConnectionInterface* names = bus_.interface();
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> asked =
        names ? names->registerService(name, QDBusConnectionInterface::QueueService,
                                       QDBusConnectionInterface::DontAllowReplacement)
              : QDBusReply<QDBusConnectionInterface::RegisterServiceReply>();
    if (asked.isValid() && asked.value() == QDBusConnectionInterface::ServiceRegistered) {
        serviceName_ = name;
    } else {
        const QString instance =
            name + ".instance" + QString::number(QCoreApplication::applicationPid());
        if (bus_.registerService(instance))
            serviceName_ = instance;
        if (names && asked.isValid() && asked.value() == QDBusConnectionInterface::ServiceQueued)
            connect(names, &QDBusConnectionInterface::serviceRegistered, this,
                    [this, name](const QString& acquired) {
                        if (acquired != name || serviceName_ == name)
                            return;
                        if (!serviceName_.isEmpty())
                            bus_.unregisterService(serviceName_);
                        serviceName_ = name;
                    });
    }
    if (serviceName_.isEmpty()) {
        bus_.unregisterObject(applicationObjectPath());
        bus_.unregisterObject(ObjectPath);
        delete player_;
        player_ = nullptr;
        return;
    }

    // The application's own name, for the desktop's org.freedesktop.Application; queued as
    // the player's name is, and handed on with it.
    if (names)
        names->registerService(QString::fromLatin1(SorvelinAppId),
                               QDBusConnectionInterface::QueueService,
                               QDBusConnectionInterface::DontAllowReplacement);

    TMediaPlayer* bar = form_.tarvoli;
    connect(bar, &TMediaPlayer::modeChanged, this, &MprisService::refreshSoon);
    connect(bar, &TMediaPlayer::mediaChanged, this, &MprisService::trackChanged);
    connect(&form_, &TForm1::trackLoaded, this, &MprisService::trackLoaded);
    connect(bar, &TMediaPlayer::seeked, player_,
            [player = player_](int ms) { emit player->Seeked(qlonglong(ms) * 1000); });
    connect(bar, &TMediaPlayer::volumeChanged, this, [this](double volume) {
        emitPropertiesChanged(PlayerInterface, {{"Volume", volume}});
    });
    connect(form_.mp3List, &TListBox::selectedChanged, this, &MprisService::refreshSoon);
    QAbstractItemModel* tracks = form_.mp3List->model();
    connect(tracks, &QAbstractItemModel::rowsInserted, this, &MprisService::refreshSoon);
    connect(tracks, &QAbstractItemModel::rowsRemoved, this, &MprisService::refreshSoon);
    connect(tracks, &QAbstractItemModel::modelReset, this, &MprisService::refreshSoon);
    shown_ = player_->watched();
    qApp->installEventFilter(this); // to see boxes open
}

MprisService::~MprisService() {
    if (serviceName_.isEmpty())
        return;
    bus_.unregisterService(serviceName_);
    if (serviceName_ != QLatin1String("org.mpris.MediaPlayer2.sorvelin"))
        bus_.unregisterService(QStringLiteral("org.mpris.MediaPlayer2.sorvelin")); // the queue
    bus_.unregisterService(QString::fromLatin1(SorvelinAppId));
    bus_.unregisterObject(applicationObjectPath());
    bus_.unregisterObject(ObjectPath);
}

void MprisService::trackChanged() {
    // A track closed; one opened is told by the window with what its load read.
    if (form_.tarvoli->mode() != TMPModes::NotOpen)
        return;
    cover_.clear();
    metadata_ = noTrackMetadata();
    refreshSoon();
}

void MprisService::trackLoaded(const LoadedTrack& loaded) {
    TrackFacts track;
    track.trackId = trackPath(++loads_);
    track.path = loaded.path;
    track.lengthMs = form_.tarvoli->length();
    track.tags = loaded.tags;
    // What the load read: nothing of the track's disk is read here.
    track.artUrl = cover_.forTrack(track.path, loaded.picture, loaded.folderCovers, loads_);
    metadata_ = trackMetadata(track);
    refreshSoon();
}

void MprisService::refreshSoon() {
    if (refreshQueued_)
        return;
    refreshQueued_ = true;
    QMetaObject::invokeMethod(this, &MprisService::refresh, Qt::QueuedConnection);
}

void MprisService::refresh() {
    refreshQueued_ = false;
    if (!player_)
        return;
    const QVariantMap now = player_->watched();
    QVariantMap changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        if (shown_.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    }
    shown_ = now;
    if (!changed.isEmpty())
        emitPropertiesChanged(PlayerInterface, changed);
}

bool MprisService::heldByAModalWindow(bool close) {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal)
        return waitingFor_ != nullptr; // gone from the screen; its handler goes on
    if (waitingFor_ != modal) {
        waitingFor_ = modal;
        // Once the handler that showed it has returned, and its box with it.
        connect(modal, &QObject::destroyed, this, &MprisService::modalGone, Qt::QueuedConnection);
    }
    if (auto* box = qobject_cast<QMessageBox*>(modal); box && close) {
        form_.dropQueuedActions(); // a newer command supersedes what its handler had queued
        if (QAbstractButton* ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->close();
    }
    return true;
}

void MprisService::modalGone() {
    if (!commands_.empty() && !commandQueued_) {
        commandQueued_ = true;
        QMetaObject::invokeMethod(this, &MprisService::runNextCommand, Qt::QueuedConnection);
    }
    if (pendingOpen_)
        openSoon();
}

void MprisService::command(std::function<void()> work) {
    const bool held = heldByAModalWindow(true);
    if (held)
        commands_.clear(); // the newest waits for the box or dialog to go, as a held key asks
    commands_.push_back(std::move(work));
    if (!held && !commandQueued_) {
        commandQueued_ = true;
        QMetaObject::invokeMethod(this, &MprisService::runNextCommand, Qt::QueuedConnection);
    }
}

void MprisService::atOnce(const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "sorvelin: %s\n", error.what());
    }
}

bool MprisService::eventFilter(QObject* watched, QEvent* event) {
    // A box that opens drops what the bus asked for before it, also when the command that
    // runs now opened it. Every event of the program passes here: the type is looked at first.
    const QEvent::Type type = event->type();
    if ((type != QEvent::Show && type != QEvent::Hide) || !watched->isWidgetType() ||
        !static_cast<QWidget*>(watched)->isModal())
        return false;
    if (type == QEvent::Show)
        commands_.clear();
    else if (pendingOpen_)
        openSoon(); // what the desktop handed over while the box was open
    return false;
}

void MprisService::open(const QByteArray& path, const LaunchActivation& activation) {
    pendingOpen_ = path;
    pendingActivation_ = activation;
    openSoon();
}

void MprisService::activate(const LaunchActivation& activation) {
    activateWindowWith(form_, activation);
}

void MprisService::openSoon() {
    QMetaObject::invokeMethod(this, &MprisService::runPendingOpen, Qt::QueuedConnection);
}

void MprisService::runPendingOpen() {
    if (!pendingOpen_ || heldByAModalWindow(true))
        return; // once the box or dialog has gone
    const QByteArray path = *std::exchange(pendingOpen_, std::nullopt);
    activateWindowWith(form_, std::exchange(pendingActivation_, {}));
    form_.openPaths({path});
}

void MprisService::runNextCommand() {
    commandQueued_ = false;
    if (commands_.empty() || heldByAModalWindow(true))
        return; // once the box or dialog has gone
    const std::function<void()> work = std::move(commands_.front());
    commands_.pop_front();
    try {
        work();
    } catch (...) {
        commands_.clear(); // the error box that shows this one opens at once
        throw;
    }
    // Queued behind anything the command posted, such as the error a button relayed.
    if (!commands_.empty()) {
        commandQueued_ = true;
        QMetaObject::invokeMethod(this, &MprisService::runNextCommand, Qt::QueuedConnection);
    }
}

void MprisService::emitPropertiesChanged(const QString& interface, const QVariantMap& changed) {
    QDBusMessage signal = QDBusMessage::createSignal(ObjectPath, "org.freedesktop.DBus.Properties",
                                                     "PropertiesChanged");
    signal << interface << changed << QStringList();
    bus_.send(signal);
}
