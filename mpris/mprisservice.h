#pragma once

#include "mpris/coverart.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QVariantMap>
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

    // Takes a command of the bus for the window, or answers the call with an error while a box
    // or dialog of the window is open. Commands run one at a time from the event loop, each
    // after whatever the one before it posted (its error box), and never inside a box's loop:
    // those still waiting when a box opens are dropped.
    void command(std::function<void()> work);
    // True, with the error answered, while a box is open: for calls that may end before command.
    bool refusedWhileABoxIsOpen();
    // Shows a path handed over by the desktop (OpenUri, a second start) after the reply, as the
    // command line would, and raises the window. Unlike a command it is kept while a box is
    // open and carried out once the box has closed; a newer one replaces it.
    void open(const QByteArray& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void runNextCommand();
    void openSoon();
    void runPendingOpen();

    void trackChanged();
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
};
