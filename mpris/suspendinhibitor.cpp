/*
 * Holds at most one suspend inhibitor, taken from the portal or else from the power manager, and
 * gives it back once playing has stopped for a while. setPlaying records the wish in wanted_, and
 * update turns it into acquire or release. Answers arrive later through the event loop, so each
 * handler that stores a handle or cookie checks wanted_ again. asking_ stays set for the whole
 * exchange, fallback included, which keeps a second request from starting.
 */
#include "mpris/suspendinhibitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>
#include <QVariantMap>

namespace {

const QString Portal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PowerManager = QStringLiteral("org.freedesktop.PowerManagement");
const QString Reason = QStringLiteral("Playing music");
constexpr uint SuspendFlag = 4;
constexpr int LetGoAfterMs = 500; // a repeat restarts well within it
constexpr int CallMs = 2000;

} // namespace

SuspendInhibitor::SuspendInhibitor(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), letGo_(new QTimer(this)) {
    letGo_->setSingleShot(true);
    letGo_->setInterval(LetGoAfterMs);
    connect(letGo_, &QTimer::timeout, this, &SuspendInhibitor::update);
}

SuspendInhibitor::~SuspendInhibitor() {
    wanted_ = false;
    // One on its way may have been taken already: its answer is waited for, to let it go.
    if (asking_) {
        QObject::disconnect(asking_, nullptr, this, nullptr); // nothing more is started now
        // Blocks for no longer than the call's own timeout, CallMs.
        asking_->waitForFinished();
        if (askingPortal_) {
            const QDBusPendingReply<QDBusObjectPath> reply = *asking_;
            if (!reply.isError())
                portalHandle_ = reply.value();
        } else {
            const QDBusPendingReply<uint> reply = *asking_;
            if (!reply.isError())
                powerCookie_ = reply.value();
        }
    }
    release(true);
}

void SuspendInhibitor::setPlaying(bool playing) {
    if (playing) {
        letGo_->stop();
        wanted_ = true;
        // A repeated stop does not restart the timer. With a stop at 0 ms and a start at 200 ms,
        // the timer is stopped before it fires, so the inhibitor is kept and acquire finds it
        // already held.
        update();
    } else if (wanted_ && !letGo_->isActive()) {
        wanted_ = false;
        letGo_->start();
    }
}

void SuspendInhibitor::update() {
    // Reached from a start, which has stopped the timer, or from the timeout, when the single-shot
    // timer is no longer active.
    if (wanted_ && !letGo_->isActive())
        acquire();
    else if (!wanted_ && !letGo_->isActive())
        release();
}

void SuspendInhibitor::acquire() {
    // The cookie is tested for presence, not value, so a cookie of 0 still counts as held.
    if (!bus_.isConnected() || asking_ || !portalHandle_.path().isEmpty() || powerCookie_)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(Portal, "/org/freedesktop/portal/desktop",
                                                       "org.freedesktop.portal.Inhibit", "Inhibit");
    call << QString() << SuspendFlag << QVariantMap{{"reason", Reason}};
    asking_ = new QDBusPendingCallWatcher(bus_.asyncCall(call, CallMs), this);
    askingPortal_ = true;
    connect(asking_, &QDBusPendingCallWatcher::finished, this, &SuspendInhibitor::portalAnswered);
}

void SuspendInhibitor::portalAnswered(QDBusPendingCallWatcher* call) {
    // Deleted later, since the watcher is still emitting the signal that led here.
    call->deleteLater();
    const QDBusPendingReply<QDBusObjectPath> reply = *call;
    if (reply.isError()) {
        // No portal, or one that refuses: the power manager of a desktop without one.
        QDBusMessage pm =
            QDBusMessage::createMethodCall(PowerManager, "/org/freedesktop/PowerManagement/Inhibit",
                                           "org.freedesktop.PowerManagement.Inhibit", "Inhibit");
        pm << QStringLiteral("Sorvelin") << Reason;
        // Replaces the answered watcher in asking_ without a gap, so acquire keeps refusing while
        // the fallback is asked.
        asking_ = new QDBusPendingCallWatcher(bus_.asyncCall(pm, CallMs), this);
        askingPortal_ = false;
        connect(asking_, &QDBusPendingCallWatcher::finished, this,
                &SuspendInhibitor::powerManagerAnswered);
        return;
    }
    asking_ = nullptr;
    portalHandle_ = reply.value();
    // While the timer still runs, its timeout does the release; here it has already fired and
    // found nothing to let go.
    if (!wanted_ && !letGo_->isActive())
        release(); // the music stopped while the call was on its way
}

void SuspendInhibitor::powerManagerAnswered(QDBusPendingCallWatcher* call) {
    call->deleteLater();
    asking_ = nullptr;
    const QDBusPendingReply<uint> reply = *call;
    if (reply.isError())
        return; // neither service: the player works as before, silently
    powerCookie_ = reply.value();
    if (!wanted_ && !letGo_->isActive())
        release();
}

void SuspendInhibitor::release(bool wait) {
    // With wait, each call blocks for up to 500 ms; otherwise it is sent and its answer ignored.
    const auto deliver = [&](const QDBusMessage& call) {
        if (wait)
            bus_.call(call, QDBus::Block, 500);
        else
            bus_.send(call);
    };
    if (!portalHandle_.path().isEmpty()) {
        // The portal's inhibitor lasts as long as its request object, so closing that ends it.
        deliver(QDBusMessage::createMethodCall(Portal, portalHandle_.path(),
                                               "org.freedesktop.portal.Request", "Close"));
        portalHandle_ = QDBusObjectPath();
    }
    if (powerCookie_) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(PowerManager, "/org/freedesktop/PowerManagement/Inhibit",
                                           "org.freedesktop.PowerManagement.Inhibit", "UnInhibit");
        call << *powerCookie_;
        deliver(call);
        powerCookie_.reset();
    }
}
