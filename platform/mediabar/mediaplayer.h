#pragma once

#include "platform/audio/mediatypes.h"
#include "platform/mediabar/buttontype.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>
#include <set>

class MediaButton;
class MediaDevice;
class Mp3Decoder;
class QAbstractButton;

// The media control bar: a row of buttons (play, pause, stop, next, prev, step, back, record,
// eject) over one audio device. The buttons act on the device directly; the program drives it
// through the calls below. Times are in milliseconds.
//
// The notify flag applies to the next command only: Play and resume request a completion
// notification unless it was set false; other commands only when it was set true. A completed
// or cut-short command that requested one raises notified() on the GUI thread.
class TMediaPlayer : public QWidget {
    Q_OBJECT
public:
    using ButtonSet = std::set<TMPBtnType>;

    explicit TMediaPlayer(QWidget* parent = nullptr);
    ~TMediaPlayer() override;

    void setFileName(const QByteArray& fileName) { fileName_ = fileName; }
    QByteArray fileName() const { return fileName_; }

    // Closes any open device, then opens FileName; raises PlatformError on failure.
    void open();
    // The same for FileName already read (decoder: on another thread).
    void open(std::unique_ptr<Mp3Decoder> decoder);
    void close();

    // Raise "No MCI device open" while nothing is open.
    int length() const;
    int position() const;
    TMPModes mode() const;

    void setNotify(bool notify) { notify_ = notify; }

    // From the current position; with AutoRewind, a device at its end starts from the beginning.
    void play();
    void pause(); // pauses while playing, resumes while paused
    // A track just opened stands paused at its start, as one loaded while paused.
    void holdPaused();
    void stop();
    void next();       // to the end of the media
    void previous();   // to its start
    void seek(int ms); // to a position within the media
    void step() {}     // no frames to step on audio
    void back() {}
    void eject() {} // the device cannot eject

    // The sound's volume, 1.0 the sound server's 100 %; kept across tracks.
    double volume() const;
    void setVolume(double volume);
    // The most that mixers' sliders offer.
    static double maxUiVolume();
    // The title that mixers show for the sound.
    void setMediaName(const QString& name);

    bool autoRewind() const { return autoRewind_; }
    void setAutoRewind(bool on) { autoRewind_ = on; }
    bool autoEnable() const { return autoEnable_; }
    void setAutoEnable(bool on);
    void setVisibleButtons(const ButtonSet& buttons);
    void setColoredButtons(const ButtonSet& buttons);
    void setEnabledButtons(const ButtonSet& buttons);

    QAbstractButton* button(TMPBtnType kind) const;
    MediaDevice& deviceForTesting() { return *device_; }

signals:
    void notified(TMPNotifyValues value);
    // The device's mode changed, whether by a command or by itself (end, a lost server).
    void modeChanged(TMPModes mode);
    // A file was opened or the open one closed.
    void mediaChanged();
    // The position jumped (a seek, Next, Prev, or a play that started again from the start).
    void seeked(int ms);
    // The volume changed, by setVolume or by a mixer.
    void volumeChanged(double volume);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool takeNotify(bool byDefault);
    template <typename Opener> void openWith(Opener opener);
    template <typename Action> void command(Action action);
    void requireOpen() const;
    void clicked(TMPBtnType kind);
    void layoutButtons();
    void updateButtons();
    using ButtonFlags = std::array<bool, 9>; // one for each button, in the bar's order
    MediaButton* focusSuccessor(const MediaButton* from, const ButtonFlags& enables) const;
    void deliver(TMPNotifyValues value, std::uint64_t session, std::uint64_t command);
    void deviceChangedMode();
    void retryServer();
    std::unique_ptr<MediaDevice> device_;
    // While the server is away from a play: how often to look for it again, and since when.
    QTimer serverRetry_;
    QElapsedTimer serverLost_;
    std::array<MediaButton*, 9> buttons_{};
    QByteArray fileName_;
    std::optional<bool> notify_;
    bool autoRewind_ = true;
    bool autoEnable_ = true;
    ButtonSet visible_;
    ButtonSet enabled_;
    TMPModes shownMode_ = TMPModes::NotOpen;
};
