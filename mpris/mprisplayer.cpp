#include "mpris/mprisplayer.h"

#include "app/unit1.h"
#include "mpris/mprisservice.h"
#include "platform/controls/listbox.h"
#include "platform/mediabar/mediaplayer.h"
#include "platform/system/fileuri.h"

#include <QAbstractButton>
#include <QDBusConnection>
#include <QDBusError>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr qlonglong UsPerMs = 1000;

// a + b without overflow: the sum, held at the ends of the range.
qlonglong saturatedSum(qlonglong a, qlonglong b) {
    qlonglong sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qlonglong>::max()
                     : std::numeric_limits<qlonglong>::min();
    return sum;
}

} // namespace

MprisPlayer::MprisPlayer(MprisService* service)
    : QDBusAbstractAdaptor(service), service_(service) {}

QString MprisPlayer::playbackStatus() const {
    switch (service_->form().tarvoli->mode()) {
    case TMPModes::Playing:
        return QStringLiteral("Playing");
    case TMPModes::Paused:
        return QStringLiteral("Paused");
    case TMPModes::NotOpen:
    case TMPModes::Stopped:
        break;
    }
    return QStringLiteral("Stopped");
}

double MprisPlayer::volume() const {
    return service_->form().tarvoli->volume();
}

void MprisPlayer::setVolume(double volume) {
    // Not a number and infinity are no volume: Qt 6.4 gives a property's setter no way to
    // answer with an error, so such a value is left unused. The rest is held to what mixers
    // offer; a mixer that sets more is still reported as it is.
    if (!std::isfinite(volume))
        return;
    service_->form().tarvoli->setVolume(std::clamp(volume, 0.0, TMediaPlayer::maxUiVolume()));
    // announced as it changes
}

void MprisPlayer::setShuffle(bool) {
    // The list plays in its order: tell the client that it still does.
    QMetaObject::invokeMethod(
        service_,
        [service = service_] {
            service->emitPropertiesChanged(QStringLiteral("org.mpris.MediaPlayer2.Player"),
                                           {{"Shuffle", false}});
        },
        Qt::QueuedConnection);
}

void MprisPlayer::setLoopStatus(const QString&) {
    // A finished track always starts again: tell the client that it still does.
    QMetaObject::invokeMethod(
        service_,
        [service = service_] {
            service->emitPropertiesChanged(QStringLiteral("org.mpris.MediaPlayer2.Player"),
                                           {{"LoopStatus", QStringLiteral("Track")}});
        },
        Qt::QueuedConnection);
}

QVariantMap MprisPlayer::metadata() const {
    return service_->metadata();
}

bool MprisPlayer::loaded() const {
    return service_->form().tarvoli->mode() != TMPModes::NotOpen;
}

qlonglong MprisPlayer::position() const {
    return loaded() ? qlonglong(service_->form().tarvoli->position()) * UsPerMs : 0;
}

qlonglong MprisPlayer::lengthUs() const {
    return loaded() ? qlonglong(service_->form().tarvoli->length()) * UsPerMs : 0;
}

bool MprisPlayer::canPlay() const {
    return loaded() || service_->form().mp3List->items().count() > 0;
}

bool MprisPlayer::canGoNext() const {
    const TListBox* list = service_->form().mp3List;
    return list->itemIndex() + 1 < list->items().count();
}

bool MprisPlayer::canGoPrevious() const {
    return service_->form().mp3List->itemIndex() > 0;
}

QVariantMap MprisPlayer::watched() const {
    return {{"PlaybackStatus", playbackStatus()},
            {"Metadata", metadata()},
            {"CanGoNext", canGoNext()},
            {"CanGoPrevious", canGoPrevious()},
            {"CanPlay", canPlay()},
            {"CanPause", loaded()},
            {"CanSeek", loaded()}};
}

void MprisPlayer::press(int button) {
    // As a click is: a disabled button does nothing, an error shows in the error box.
    service_->command(
        [b = service_->form().tarvoli->button(static_cast<TMPBtnType>(button))] { b->click(); });
}

bool MprisPlayer::playFromTheList() {
    TForm1& form = service_->form();
    if (form.tarvoli->mode() != TMPModes::NotOpen || form.mp3List->items().count() == 0)
        return false;
    service_->command([form = &form] {
        if (form->tarvoli->mode() != TMPModes::NotOpen)
            return; // loaded meanwhile: the Play key plays it
        if (form->mp3List->itemIndex() < 0)
            form->mp3List->setItemIndex(0); // its selection loads it
        form->mp3ListDblClick();
    });
    return true;
}

void MprisPlayer::Play() {
    // The Play key plays also when a folder was only listed; the bar's own Play stays off then.
    if (playFromTheList())
        return;
    press(int(TMPBtnType::btPlay)); // while paused, Play goes on from where it stopped
}

// Pause, and Stop, act on the bar at once, whatever is open: a media key that silences the
// music works while a box waits for its OK.
void MprisPlayer::Pause() {
    TMediaPlayer* bar = service_->form().tarvoli;
    if (bar->mode() == TMPModes::Playing) // while paused the button would resume
        service_->atOnce([bar] { bar->pause(); });
}

void MprisPlayer::PlayPause() {
    TMediaPlayer* bar = service_->form().tarvoli;
    if (bar->mode() == TMPModes::Playing) {
        service_->atOnce([bar] { bar->pause(); });
        return;
    }
    if (playFromTheList())
        return;
    service_->command([bar] {
        switch (bar->mode()) {
        case TMPModes::Playing:
            break;
        case TMPModes::Paused:
            bar->button(TMPBtnType::btPause)->click();
            break;
        case TMPModes::Stopped:
        case TMPModes::NotOpen:
            bar->button(TMPBtnType::btPlay)->click();
            break;
        }
    });
}

void MprisPlayer::Stop() {
    TMediaPlayer* bar = service_->form().tarvoli;
    if (bar->mode() == TMPModes::Playing || bar->mode() == TMPModes::Paused)
        service_->atOnce([bar] { bar->stop(); });
}

// Selects the neighbouring track as the arrow keys do (its selection loads it).
void MprisPlayer::step(int rows) {
    service_->command([form = &service_->form(), rows] {
        const int row = form->mp3List->itemIndex() + rows;
        if (row < 0 || row >= form->mp3List->items().count())
            return;
        const TMPModes was = form->tarvoli->mode();
        form->mp3List->setItemIndex(row);
        // The player keeps doing what it did: playing plays the new track, paused stands it
        // paused at its start; once the track is loaded, which its disk may delay.
        form->afterLoad([form, was] {
            if (was == TMPModes::Playing)
                form->tarvoli->button(TMPBtnType::btPlay)->click();
            else if (was == TMPModes::Paused && form->tarvoli->mode() == TMPModes::Stopped)
                form->tarvoli->holdPaused();
        });
    });
}

void MprisPlayer::Next() {
    step(+1);
}

void MprisPlayer::Previous() {
    step(-1);
}

void MprisPlayer::moveTo(qlonglong microseconds) {
    const qlonglong us = std::clamp<qlonglong>(microseconds, 0, lengthUs());
    service_->command(
        [form = &service_->form(), ms = int(us / UsPerMs)] { form->tarvoli->seek(ms); });
}

void MprisPlayer::Seek(qlonglong offset) {
    if (!loaded())
        return;
    const qlonglong to = saturatedSum(position(), offset);
    if (to > lengthUs())
        step(+1); // past the end: as Next
    else
        moveTo(to);
}

void MprisPlayer::SetPosition(const QDBusObjectPath& trackId, qlonglong position) {
    if (!loaded() ||
        trackId.path() != metadata().value("mpris:trackid").value<QDBusObjectPath>().path())
        return; // a stale track id is ignored
    if (position < 0 || position > lengthUs())
        return; // outside the track: nothing, as MPRIS says
    moveTo(position);
}

void MprisPlayer::OpenUri(const QString& uri) {
    const QByteArray bytes = uri.toUtf8();
    if (bytes.left(5).compare("file:", Qt::CaseInsensitive) != 0) {
        service_->sendErrorReply(QDBusError::NotSupported, "Sorvelin opens file:// URIs only");
        return;
    }
    const std::optional<QByteArray> path = pathOfArgument(bytes);
    if (!path) {
        service_->sendErrorReply(QDBusError::InvalidArgs,
                                 uri + " is not a valid file URI of this machine");
        return;
    }
    service_->open(*path);
}
