#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QPointer>
#include <optional>

class QDBusPendingCallWatcher;
class QTimer;

// Keeps the session from suspending while music plays (not from blanking or locking the
// screen): through the desktop portal's Inhibit, else, where there is no portal or it refuses,
// through org.freedesktop.PowerManagement's. Every call is asynchronous: the window never waits
// for the bus. Without either service nothing happens and nothing is said.
class SuspendInhibitor : public QObject {
    Q_OBJECT
public:
    SuspendInhibitor(QDBusConnection bus, QObject* parent);
    ~SuspendInhibitor() override; // let go, also at quit

    // Whether music plays: held while it does, let go within a second of its end, kept across
    // a moment without (the repeat at a track's end).
    void setPlaying(bool playing);

private:
    void update();
    void acquire();
    // Sent without waiting for an answer; at the end, waited for a moment, so that it leaves
    // before the process does.
    void release(bool wait = false);
    void portalAnswered(QDBusPendingCallWatcher* call);
    void powerManagerAnswered(QDBusPendingCallWatcher* call);

    QDBusConnection bus_;
    QTimer* letGo_; // the moment a stop waits before letting go
    bool wanted_ = false;
    // A call to take an inhibitor on its way, and to whom.
    QPointer<QDBusPendingCallWatcher> asking_;
    bool askingPortal_ = false;
    QDBusObjectPath portalHandle_;       // held through the portal
    std::optional<quint32> powerCookie_; // held through the power manager
};
