#pragma once

#include "app/loadedtrack.h"
#include "platform/audio/mediatypes.h"
#include "tags/othertags.h"
#include "tracks/fillmp3list.h"

#include <QByteArray>
#include <QMainWindow>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenuBar;
class QPushButton;
class QTimer;
class TListBox;
class TMediaPlayer;
class TProgressBar;
class TStaticText;
class ClockTexts;
class DiskReads;
class TrackLoads;
struct PathRead;
struct TrackRead;

// The player's one window. Its controls hold the whole state: the current folder is the
// caption of txtFolder, the track list the items of mp3List, the loaded track is in tarvoli
// and the track length is the maximum of Progress (0: nothing loaded).
class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    TMediaPlayer* tarvoli;
    TListBox* mp3List;
    QPushButton* btnOpenFolder;
    QGroupBox* GroupBox1;
    QLineEdit* edTitle;
    QLineEdit* edArtist;
    QLineEdit* edAlbum;
    QLineEdit* edYear;
    QLineEdit* edGenre;
    QLineEdit* edComment;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QLabel* Label6;
    TStaticText* txtFolder;
    TProgressBar* Progress;
    QTimer* ProgresTimer;
    QLabel* Label7;
    QTimer* Timer1;
    QLabel* Label8;
    QMenuBar* MainMenu1;
    QAction* N1;
    QAction* N2;
    QAction* N3;
    QAction* N4;
    // The images beside the listed tracks that covers are named as, noted by the listing.
    std::vector<QByteArray> folderCovers;

    // Event handlers (tracks/, playback/, app/, info/).
    void btnOpenFolderClick();
    void mp3ListClick();
    // A double-click or Enter on a track: loaded as a click loads it, then played as Play plays
    // it; the track playing already plays on (playback/).
    void mp3ListDblClick();
    // Space in the list: the loaded track pauses while it plays, and plays while it is paused
    // or stopped, as the bar's Pause and Play do (playback/).
    void mp3ListPauseKey();
    // Left and Right in the list: the loaded track moves five seconds back or on (playback/).
    void mp3ListSeekKey(int direction);
    void FormCreate();
    void ProgresTimerTimer();
    // A click on the progress bar moves the loaded track there (playback/).
    void ProgressSeek(int position);
    void Timer1Timer();
    void tarvoliNotify(TMPNotifyValues value);
    void N2Click();
    void N1Click();
    void N4Click();
    void N3Click();

    // Shows what the desktop hands the player (the command line, the file manager, a drop, a
    // second start): a folder is listed as ADD lists it; an MP3 file's folder is listed and the
    // file selected and played; of several, the first. Raises PlatformError, naming the path,
    // for one that is neither (tracks/).
    void openPaths(const std::vector<QByteArray>& paths);
    // Ends the program as the window's close button does, also while a box is open: the box
    // goes with it (MPRIS Quit, a signal that ends the program).
    void quit();
    // Runs action once the track selected last is loaded: at once, or when the disk it is on
    // answers (playback/). A Play given with a selection waits so, to play the new track.
    void afterLoad(std::function<void()> action);
    // Drops what afterLoad still holds: a newer command supersedes it (playback/).
    void dropQueuedActions();

signals:
    // A track is loaded into the bar, its fields shown: what the load read of it (playback/).
    void trackLoaded(const LoadedTrack& track);

protected:
    // Local MP3 files and folders may be dropped on the window; anything else is refused.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void createControls();
    // Shows a selected track as its read found it (playback/).
    void showLoad(TrackRead& read, const QByteArray& name);
    // Puts the list's row on path's item, or on none, without loading anything (playback/).
    void selectQuietly(const QByteArray& path);
    // Shows what reading a path the user named found (tracks/).
    void showOpened(PathRead& read);
    void showFolder(PathRead& read);
    void wireEvents();

    // The program's folder, listed while the controls are made, until FormCreate shows it.
    std::future<Mp3Listing> ownFolder_;
    // The clock's texts of the current second, so that ten ticks a second format once.
    std::unique_ptr<ClockTexts> clockTexts_;
    TrackLoads* loads_;       // selections read off the GUI thread
    DiskReads* folderReads_;  // folders and paths named by the user, read off it too
    QByteArray selectedPath_; // the track of the last selection taken, loaded or pending
};
