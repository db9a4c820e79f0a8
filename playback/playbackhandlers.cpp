#include "app/unit1.h"

#include "platform/audio/mp3decoder.h"
#include "platform/controls/listbox.h"
#include "platform/controls/messagebox.h"
#include "platform/controls/progressbar.h"
#include "platform/controls/statictext.h"
#include "platform/system/strings.h"
#include "playback/mediacontrol.h"
#include "playback/trackload.h"
#include "tags/showtaginfo.h"

#include <QAbstractButton>
#include <QFile>
#include <QLineEdit>
#include <QSignalBlocker>
#include <algorithm>

void TForm1::mp3ListClick() {
    if (mp3List->items().count() == 0)
        return;
    const int index = mp3List->itemIndex();
    if (index < 0)
        return; // the selection was cleared: no track to load
    const QByteArray name = mp3List->items().item(index);
    const QByteArray path = txtFolder->caption() + name;
    // A selection that is refused puts the list's row back on the track loaded or pending.
    loads_->load(
        path, [this, name](TrackRead& read) { showLoad(read, name); },
        [this] { selectQuietly(selectedPath_); });
    selectedPath_ = path;
}

void TForm1::mp3ListDblClick() {
    const int index = mp3List->itemIndex();
    if (index < 0)
        return;
    // The double-click's first click, or the row Enter selected, has loaded it already; a row
    // selected before whose load failed is loaded again.
    if (txtFolder->caption() + mp3List->items().item(index) != selectedPath_ ||
        (!loads_->pending() && tarvoli->mode() == TMPModes::NotOpen))
        mp3ListClick();
    afterLoad([this] {
        if (tarvoli->mode() != TMPModes::Playing)
            tarvoli->button(TMPBtnType::btPlay)->click();
    });
}

void TForm1::mp3ListPauseKey() {
    switch (tarvoli->mode()) {
    case TMPModes::Playing:
        tarvoli->button(TMPBtnType::btPause)->click();
        break;
    case TMPModes::Paused:
    case TMPModes::Stopped:
        tarvoli->button(TMPBtnType::btPlay)->click();
        break;
    case TMPModes::NotOpen:
        break;
    }
}

void TForm1::mp3ListSeekKey(int direction) {
    constexpr int StepMs = 5000;
    if (Progress->max() == 0 || tarvoli->mode() == TMPModes::NotOpen)
        return; // nothing loaded
    ProgressSeek(std::clamp(tarvoli->position() + direction * StepMs, 0, tarvoli->length()));
}

void TForm1::selectQuietly(const QByteArray& path) {
    const QByteArray folder = txtFolder->caption();
    int row = -1;
    if (path.startsWith(folder)) {
        const TStrings& items = mp3List->items();
        for (int i = 0; i < items.count() && row < 0; ++i) {
            if (folder + items.item(i) == path)
                row = i;
        }
    }
    const QSignalBlocker quiet(mp3List);
    mp3List->setItemIndex(row);
}

void TForm1::showLoad(TrackRead& read, const QByteArray& name) {
    if (!read.exists) {
        ShowMessage("MP3 file \n" + QFile::decodeName(read.path) + "\ndoes not exist!");
        return;
    }
    if (read.tagError)
        std::rethrow_exception(read.tagError); // the fields keep their texts
    ShowTags(read.tags, edTitle, edArtist, edAlbum, edYear, edGenre, edComment);
    // Mixers name the sound by the title shown, or by the file's name without one.
    const QString title = read.tags.title.trimmed();
    tarvoli->setMediaName(!title.isEmpty() ? title : QFile::decodeName(name));
    Progress->setMax(0);
    tarvoli->close();
    tarvoli->setFileName(read.path);
    if (read.openError)
        std::rethrow_exception(read.openError);
    tarvoli->open(std::move(read.decoder));
    Progress->setMax(tarvoli->length());
    emit trackLoaded(LoadedTrack{read.path, read.tags, std::move(read.picture), folderCovers});
}

void TForm1::afterLoad(std::function<void()> action) {
    loads_->afterLoad(std::move(action));
}

void TForm1::dropQueuedActions() {
    loads_->dropAfterLoad();
}

void TForm1::ProgresTimerTimer() {
    if (Progress->max() == 0)
        return;
    Progress->setPosition(tarvoli->position());
}

void TForm1::ProgressSeek(int position) {
    if (Progress->max() == 0 || tarvoli->mode() == TMPModes::NotOpen)
        return;              // nothing loaded
    tarvoli->seek(position); // playing or paused, it stays so
    Progress->setPosition(tarvoli->position());
}

void TForm1::tarvoliNotify(TMPNotifyValues value) {
    if (value != TMPNotifyValues::Successful)
        return;
    tarvoli->setNotify(true);
    tarvoli->play();
}
