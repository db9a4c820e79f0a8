#pragma once

#include "app/loadedtrack.h"
#include "mpris/coverart.h"
#include "platform/controls/activation.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>
#include <deque>
#include <functional>
#include <optional>

class MprisPlayer;
class TForm1;

// The player on the session bus as MPRIS2 (org.mpris.MediaPlayer2.sorvelin), so that media
// keys, the desktop's media widget and playerctl drive the window's own media bar. Every
// command goes through the bar's buttons and the track list, as a click or a key would; every
// property is read from the window when asked. Without a bus it does nothing at all.
// QtDBus keeps the context of a call to an adaptor on the adaptor's parent: this object.
class MprisService : public QObject, public QDBusContext {
    Q_OBJECT
public:
    MprisService(TForm1& form, QDBusConnection bus);
    ~MprisService() override;

    // The bus name taken, or empty when there was no bus.
    QString serviceName() const { return serviceName_; }
    TForm1& form() const { return form_; }
    QDBusConnection bus() const { return bus_; }

    // The loaded track's metadata, as read right after its load.
    QVariantMap metadata() const { return metadata_; }
    void emitPropertiesChanged(const QString& interface, const QVariantMap& changed);

    // Takes a command of the bus for the window. Commands run one at a time from the event
    // loop, each after whatever the one before it posted (its error box), and never inside a
    // box's loop: those still waiting when a box opens are dropped. One that comes while a
    // message or error box is open closes it as its OK would, drops what the box's handler had
    // still queued (a pending load's Play), and runs once that handler has returned; one that
    // comes while ADD's dialog is open waits until it has closed and its folder is listed.
    // While one waits so, a newer one replaces it.
    void command(std::function<void()> work);
    // Runs work on the media bar at once, whatever is open: no handler of the window is
    // involved and no box opens; an error is written to standard error.
    void atOnce(const std::function<void()>& work);
    // Shows a path handed over by the desktop (OpenUri, a second start) after the reply, as the
    // command line would, and raises the window, with what the start's launcher gave; as a
    // command, it closes a box that is open and waits for ADD's dialog. A newer one replaces it.
    void open(const QByteArray& path, const LaunchActivation& activation = {});
    // Brings the window to the front, with what another start's launcher gave.
    void activate(const LaunchActivation& activation);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void runNextCommand();
    void openSoon();
    void runPendingOpen();
    // Whether a box or dialog is open, or its handler has yet to return: then it is closed when
    // it is a box (as its OK would), and what waits runs once it has gone.
    bool heldByAModalWindow(bool close);
    void modalGone();

    void trackChanged();
    void trackLoaded(const LoadedTrack& loaded);
    // Sends PropertiesChanged for whatever of the player's watched properties changed.
    void refresh();
    // One announcement for a burst of changes (a load closes, then opens): after the handler.
    void refreshSoon();

    TForm1& form_;
    QDBusConnection bus_;
    MprisPlayer* player_ = nullptr;
    QString serviceName_;
    QVariantMap metadata_;
    CoverArt cover_;
    QVariantMap shown_; // the watched properties as last announced
    quint64 loads_ = 0;
    bool refreshQueued_ = false;
    std::deque<std::function<void()>> commands_;
    bool commandQueued_ = false;
    std::optional<QByteArray> pendingOpen_;
    LaunchActivation pendingActivation_;
    QPointer<QWidget> waitingFor_; // a box or dialog whose end what waits awaits
};
