#include "platform/mediabar/mediaplayer.h"

#include "platform/audio/mediadevice.h"
#include "platform/audio/mp3decoder.h"
#include "platform/mediabar/mediabutton.h"
#include "platform/system/error.h"
#include "platform/system/errorrelay.h"

#include <QGuiApplication>
#include <QPointer>
#include <algorithm>

namespace {

// A play that lost its sound server waits this long for one to answer, looking this often.
constexpr int ServerWaitMs = 10000;
constexpr int ServerRetryMs = 250;

constexpr TMPBtnType AllButtons[] = {
    TMPBtnType::btPlay, TMPBtnType::btPause,  TMPBtnType::btStop,
    TMPBtnType::btNext, TMPBtnType::btPrev,   TMPBtnType::btStep,
    TMPBtnType::btBack, TMPBtnType::btRecord, TMPBtnType::btEject,
};

int indexOf(TMPBtnType kind) {
    return static_cast<int>(kind);
}

// Which buttons make sense in each state of an audio device.
bool usable(TMPBtnType kind, TMPModes mode) {
    // Step, Back, Record and Eject appear in no case, so they stay disabled while the mode
    // decides.
    switch (mode) {
    case TMPModes::NotOpen:
        return false;
    case TMPModes::Stopped:
        return kind == TMPBtnType::btPlay || kind == TMPBtnType::btNext ||
               kind == TMPBtnType::btPrev;
    case TMPModes::Playing:
        return kind == TMPBtnType::btPause || kind == TMPBtnType::btStop ||
               kind == TMPBtnType::btNext || kind == TMPBtnType::btPrev;
    case TMPModes::Paused:
        return kind == TMPBtnType::btPlay || kind == TMPBtnType::btPause ||
               kind == TMPBtnType::btStop || kind == TMPBtnType::btNext ||
               kind == TMPBtnType::btPrev;
    }
    return false;
}

} // namespace

TMediaPlayer::TMediaPlayer(QWidget* parent) : QWidget(parent) {
    QPointer<TMediaPlayer> self(this);
    device_ = std::make_unique<MediaDevice>(
        [this, self](TMPNotifyValues value, std::uint64_t session, std::uint64_t command) {
            // Runs under the device's lock: hand over to the GUI thread, never call back.
            QMetaObject::invokeMethod(
                this,
                [self, value, session, command] {
                    if (self)
                        self->deliver(value, session, command);
                },
                Qt::QueuedConnection);
        },
        [this, self] {
            // The device changed its mode by itself: show it. Runs under the device's lock, as
            // above.
            QMetaObject::invokeMethod(
                this,
                [self] {
                    if (self)
                        self->deviceChangedMode();
                },
                Qt::QueuedConnection);
        },
        MediaDevice::Client{QGuiApplication::applicationDisplayName().toStdString(),
                            QGuiApplication::desktopFileName().toStdString()});
    device_->setVolumeChanged([this, self](double volume) {
        // A mixer changed the volume. Runs under the device's lock, as above.
        QMetaObject::invokeMethod(
            this,
            [self, volume] {
                if (self)
                    emit self->volumeChanged(volume);
            },
            Qt::QueuedConnection);
    });

    for (TMPBtnType kind : AllButtons) {
        auto* b = new MediaButton(kind, this);
        buttons_[static_cast<size_t>(indexOf(kind))] = b;
        connect(b, &QAbstractButton::clicked, this,
                [this, kind] { relayErrors([this, kind] { clicked(kind); }); });
        visible_.insert(kind);
        enabled_.insert(kind);
    }
    serverRetry_.setInterval(ServerRetryMs);
    connect(&serverRetry_, &QTimer::timeout, this, [this] { relayErrors([this] { retryServer(); }); });
    updateButtons();
}

void TMediaPlayer::deviceChangedMode() {
    if (device_->awaitingServer() && !serverRetry_.isActive()) {
        serverLost_.start();
        serverRetry_.start();
    }
    updateButtons();
}

// The server went away from a play: the bar shows it paused until a server answers again,
// when it plays on without a word, or until the wait is over, when the last try's error is
// shown. A command meanwhile ends the wait.
void TMediaPlayer::retryServer() {
    try {
        if (device_->resumeAfterServerLoss(serverLost_.elapsed() >= ServerWaitMs))
            return;
    } catch (...) {
        serverRetry_.stop();
        updateButtons();
        throw;
    }
    serverRetry_.stop();
    updateButtons();
}

TMediaPlayer::~TMediaPlayer() = default;

void TMediaPlayer::deliver(TMPNotifyValues value, std::uint64_t session, std::uint64_t command) {
    if (session != device_->session())
        return; // from a device closed since
    // Only a success can be overtaken: a completion of command 7 is dropped once the device is at
    // 8, while other values of the same session still pass.
    if (value == TMPNotifyValues::Successful && command != device_->command())
        return; // a later command overtook this completion
    // Buttons come first, so that receivers of notified find them matching the device's mode.
    updateButtons();
    emit notified(value);
}

// Gives the caller's choice if one was set, else the default, and clears it, so that a choice
// holds for one command only.
bool TMediaPlayer::takeNotify(bool byDefault) {
    const bool notify = notify_.value_or(byDefault);
    notify_.reset();
    return notify;
}

void TMediaPlayer::requireOpen() const {
    if (!device_->isOpen())
        throw PlatformError("No MCI device open");
}

void TMediaPlayer::open() {
    openWith([this] { device_->open(fileName_); });
}

void TMediaPlayer::open(std::unique_ptr<Mp3Decoder> decoder) {
    // Capturing the parameter by reference works because openWith runs the opener before it
    // returns.
    openWith([this, &decoder] { device_->open(std::move(decoder)); });
}

template <typename Opener> void TMediaPlayer::openWith(Opener opener) {
    takeNotify(false); // the open waits until it completes: nothing is left to notify
    try {
        opener();
    } catch (...) {
        // A failed open may have changed the mode, so the buttons are refreshed before the error
        // goes on; mediaChanged is not emitted.
        updateButtons();
        throw;
    }
    updateButtons();
    emit mediaChanged();
}

void TMediaPlayer::close() {
    takeNotify(false);
    // Read before closing, as closing a player with nothing open must not announce a change of
    // media.
    const bool wasOpen = device_->isOpen();
    device_->close();
    updateButtons();
    if (wasOpen)
        emit mediaChanged();
}

int TMediaPlayer::length() const {
    requireOpen();
    // Milliseconds past the int range, about 24.8 days, are held at its top.
    return static_cast<int>(std::min<std::int64_t>(device_->lengthMs(), INT32_MAX));
}

int TMediaPlayer::position() const {
    requireOpen();
    return static_cast<int>(std::min<std::int64_t>(device_->positionMs(), INT32_MAX));
}

TMPModes TMediaPlayer::mode() const {
    return device_->mode();
}

void TMediaPlayer::play() {
    // Taken before the check, so the choice is spent even when requireOpen throws.
    const bool notify = takeNotify(true);
    requireOpen();
    const bool rewound = device_->play(notify, autoRewind_);
    updateButtons();
    if (rewound)
        emit seeked(0);
}

void TMediaPlayer::pause() {
    requireOpen();
    // Pause works as a toggle. Resuming asks for a notification by default and passes false for
    // auto-rewind; pausing only discards the choice.
    if (device_->mode() == TMPModes::Paused) {
        device_->play(takeNotify(true), false); // resume
    } else {
        takeNotify(false);
        device_->pause();
    }
    updateButtons();
}

void TMediaPlayer::holdPaused() {
    requireOpen();
    takeNotify(false);
    device_->standPaused();
    updateButtons();
}

double TMediaPlayer::volume() const {
    return device_->volume();
}

double TMediaPlayer::maxUiVolume() {
    return MediaDevice::maxUiVolume();
}

void TMediaPlayer::setVolume(double volume) {
    device_->setVolume(volume);
    // The value is read back from the device, so listeners get what it holds, not what was asked
    // for.
    emit volumeChanged(device_->volume());
}

void TMediaPlayer::setMediaName(const QString& name) {
    device_->setMediaName(name.toStdString());
}

// A bar command that completes at once: it notifies only when the flag asked for it.
template <typename Action> void TMediaPlayer::command(Action action) {
    const bool notify = takeNotify(false);
    requireOpen();
    action();
    updateButtons();
    if (notify) {
        // The numbers are read after the action, so they name this command, and the queued
        // delivery lets the caller return first. If another command has come in between, deliver
        // drops the notice.
        const std::uint64_t session = device_->session(), serial = device_->command();
        QMetaObject::invokeMethod(
            this,
            [this, session, serial] { deliver(TMPNotifyValues::Successful, session, serial); },
            Qt::QueuedConnection);
    }
}

void TMediaPlayer::stop() {
    command([this] { device_->stop(); });
}

void TMediaPlayer::next() {
    // Asks for the far end; seek clamps it to the length.
    seek(INT32_MAX);
}

void TMediaPlayer::previous() {
    seek(0);
}

void TMediaPlayer::seek(int ms) {
    command([this, ms] {
        const std::int64_t length = device_->lengthMs();
        // With a length of 180000, next() arrives as 2147483647 and becomes 180000, and -5 becomes
        // 0.
        const std::int64_t to = std::clamp<std::int64_t>(ms, 0, length);
        device_->seek(to);
        emit seeked(static_cast<int>(to));
    });
}

void TMediaPlayer::clicked(TMPBtnType kind) {
    switch (kind) {
    case TMPBtnType::btPlay:
        play();
        break;
    case TMPBtnType::btPause:
        pause();
        break;
    case TMPBtnType::btStop:
        stop();
        break;
    case TMPBtnType::btNext:
        next();
        break;
    case TMPBtnType::btPrev:
        previous();
        break;
    case TMPBtnType::btStep:
        step();
        break;
    case TMPBtnType::btBack:
        back();
        break;
    case TMPBtnType::btRecord:
        break; // nothing to record into
    case TMPBtnType::btEject:
        eject();
        break;
    }
}

void TMediaPlayer::setAutoEnable(bool on) {
    autoEnable_ = on;
    updateButtons();
}

void TMediaPlayer::setVisibleButtons(const ButtonSet& buttons) {
    visible_ = buttons;
    for (MediaButton* b : buttons_)
        b->setVisible(visible_.count(b->kind()) > 0);
    layoutButtons();
}

void TMediaPlayer::setColoredButtons(const ButtonSet& buttons) {
    for (MediaButton* b : buttons_)
        b->setColored(buttons.count(b->kind()) > 0);
}

void TMediaPlayer::setEnabledButtons(const ButtonSet& buttons) {
    enabled_ = buttons;
    updateButtons();
}

QAbstractButton* TMediaPlayer::button(TMPBtnType kind) const {
    return buttons_[static_cast<size_t>(indexOf(kind))];
}

void TMediaPlayer::resizeEvent(QResizeEvent*) {
    layoutButtons();
}

void TMediaPlayer::layoutButtons() {
    // Also keeps the division below from a zero count.
    const int count = static_cast<int>(visible_.size());
    if (count == 0)
        return;
    int x = 0, shown = 0;
    for (MediaButton* b : buttons_) {
        if (!visible_.count(b->kind()))
            continue;
        ++shown;
        // Each right edge is computed from the full width, so rounding never adds up: at width 100
        // with three buttons the edges are 33, 66 and 100, and the last button takes the spare
        // pixel.
        const int right = width() * shown / count;
        b->setGeometry(x, 0, right - x, height());
        x = right;
    }
}

// Where the keyboard focus goes when the focused button is disabled: to the button a user
// wants next (after Play, Pause; after Stop or Pause, Play), else the next one to the right.
MediaButton* TMediaPlayer::focusSuccessor(const MediaButton* from,
                                          const ButtonFlags& enables) const {
    const auto enabledButton = [&](TMPBtnType kind) -> MediaButton* {
        const auto i = static_cast<size_t>(indexOf(kind));
        // Consults the planned states, since buttons due to be disabled are still enabled at this
        // point.
        return enables[i] && visible_.count(kind) ? buttons_[i] : nullptr;
    };
    const TMPBtnType preferred =
        from->kind() == TMPBtnType::btPlay ? TMPBtnType::btPause : TMPBtnType::btPlay;
    if (from->kind() == TMPBtnType::btPlay || from->kind() == TMPBtnType::btPause ||
        from->kind() == TMPBtnType::btStop) {
        if (MediaButton* b = enabledButton(preferred))
            return b;
    }
    const int start = indexOf(from->kind());
    // Wraps round past the end and stops before the button itself: from Eject, index 8, the first
    // tried is Play, index 0.
    for (int step = 1; step < int(buttons_.size()); ++step) {
        if (MediaButton* b = enabledButton(TMPBtnType((start + step) % int(buttons_.size()))))
            return b;
    }
    return nullptr;
}

void TMediaPlayer::updateButtons() {
    const TMPModes mode = device_->mode();
    ButtonFlags enables{};
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        const TMPBtnType kind = buttons_[i]->kind();
        // The caller's set always limits a button; the mode limits it further only under
        // autoEnable_.
        enables[i] = enabled_.count(kind) > 0 && (!autoEnable_ || usable(kind, mode));
    }
    // Enable first and move the focus before disabling, so that Qt does not pass the focus
    // on to whatever happens to be enabled at that moment.
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        if (enables[i])
            buttons_[i]->setEnabled(true);
    }
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        if (!enables[i] && buttons_[i]->hasFocus()) {
            if (MediaButton* next = focusSuccessor(buttons_[i], enables))
                next->setFocus(Qt::TabFocusReason);
        }
    }
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        if (!enables[i])
            buttons_[i]->setEnabled(false);
    }
    if (mode != shownMode_) {
        // Stored before the signal, so a receiver that leads back here does not set off the same
        // signal again. Refreshes that find the mode unchanged stay silent.
        shownMode_ = mode;
        emit modeChanged(mode);
    }
}
