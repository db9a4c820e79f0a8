// Loading, progress and repeat through the window, heard on the sound server's monitor.
#include "app/unit1.h"
#include "platform/audio/mediadevice.h"
#include "platform/controls/listbox.h"
#include "platform/controls/progressbar.h"
#include "platform/controls/statictext.h"
#include "platform/mediabar/mediaplayer.h"
#include "support/fixtures.h"
#include "support/modal.h"
#include "support/recording.h"
#include "support/sound.h"
#include "support/stalldisk.h"
#include "support/testmain.h"
#include "support/window.h"
#include "tracks/fillmp3list.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>

namespace {

// The longest the window goes without answering a 20 ms timer, from start() on.
struct AnswerWatch {
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer tick;
    AnswerWatch() {
        tick.setInterval(20);
        QObject::connect(&tick, &QTimer::timeout,
                         [this] { longestGap = std::max(longestGap, sinceTick.restart()); });
    }
    void start() {
        sinceTick.start();
        tick.start();
    }
    void stop() { tick.stop(); }
};

constexpr float Quiet = 0.02f;
constexpr int Rate = MonitorRecorder::Rate;

std::size_t ms(int milliseconds) {
    return std::size_t(milliseconds) * Rate / 1000;
}

} // namespace

class TestPlayback : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup() { form.reset(); }
    void selectingShowsTagsAndLengthButPlaysNothing();
    void playIsHeardAndProgressFollows();
    void finishedTrackRepeatsWithoutGap();
    void stopAndPauseEndTheRepeat();
    void anotherTrackStopsTheFirst();
    void missingFileLeavesTheTrackPlaying();
    void openFailureShowsErrorAndLeavesNothingLoaded();
    void arrowKeysLoadEachTrack();
    void spaceAndArrowsInTheListPlayPauseAndSeek();
    void aDoubleClickOrEnterPlaysTheTrack_data();
    void aDoubleClickOrEnterPlaysTheTrack();
    void trackWithoutTagStillPlays();
    void resumeAtTheEndStartsTheTrackAgain();
    void theBarWorksByKeyboard();
    void aCompletionDuringStopDoesNotPlayAgain_data();
    void aCompletionDuringStopDoesNotPlayAgain();
    void aStalledDiskIsHeardAsSilenceNotAFrozenWindow();
    void commandsDuringAStallDoNotWaitForTheDisk();
    void aSelectionOnADiskThatHangsLeavesTheWindowAnswering();
    void aRefusedSelectionShowsOneBox_data();
    void aRefusedSelectionShowsOneBox();
    void everyWayInAnswersWhileTheDiskDoesNot_data();
    void everyWayInAnswersWhileTheDiskDoesNot();
    void theOldTrackIsNotHeardOnceTheNewOneShows();
    void aClickOnTheProgressBarSeeks_data();
    void aClickOnTheProgressBarSeeks();
    void droppedFoldersAndTracksAreShown();

private:
    bool playFromStalledDisk(StalledDisk& disk);
    int rowOf(const QByteArray& name) const { return rowOfTrack(*form->mp3List, name); }
    void select(const QByteArray& name) { form->mp3List->setItemIndex(rowOf(name)); }
    QAbstractButton* button(TMPBtnType b) const { return form->tarvoli->button(b); }

    QTemporaryDir dir;
    std::unique_ptr<TForm1> form;
};

void TestPlayback::initTestCase() {
    REQUIRE_SOUND_SERVER();
    qRegisterMetaType<TMPNotifyValues>();
    const QStringList tags = {"--id3v1-only", "--tt",     "Low",    "--ta", "Tester",
                              "--tl",         "Fixtures", "--ty",   "2026", "--tc",
                              "four forty",   "--tg",     "Ambient"};
    QVERIFY(
        fixtures::makeMp3(dir.filePath("a440.mp3"), {440, 1.0}, QStringList{"-b", "192"} + tags));
    QVERIFY(fixtures::makeMp3(dir.filePath("b880.mp3"), {880, 3.0},
                              {"-b", "128", "--id3v1-only", "--tt", "High"}));
    QVERIFY(fixtures::makeMp3(dir.filePath("c660.mp3"), {660, 1.0},
                              {"-b", "128", "--id3v1-only", "--tt", "Middle"}));
    QVERIFY(fixtures::makeMp3(dir.filePath("d-notag.mp3"), {550, 1.0}, {"-b", "128"}));
    QVERIFY(fixtures::writeFile(dir.filePath("e-noise.mp3"),
                                QByteArray("not mpeg audio\n").repeated(100)));
    // Two seconds at 440 Hz, then two at 880 Hz: what is heard tells where a seek landed.
    std::vector<qint16> halves = fixtures::toneSamples({440, 2.0});
    const std::vector<qint16> high = fixtures::toneSamples({880, 2.0});
    halves.insert(halves.end(), high.begin(), high.end());
    fixtures::writeWav(dir.filePath("halves.wav"), halves, 44100, 2);
    QProcess lame;
    lame.start("lame", {"--quiet", "-b", "128", "--id3v1-only", "--tt", "Halves",
                        dir.filePath("halves.wav"), dir.filePath("f-halves.mp3")});
    QVERIFY(lame.waitForFinished(30000) && lame.exitCode() == 0);
    QFile::remove(dir.filePath("halves.wav"));
}

void TestPlayback::init() {
    form = std::make_unique<TForm1>();
    form->txtFolder->setCaption(QFile::encodeName(dir.path()) + '/');
    FillMp3List(form->txtFolder->caption(), form->mp3List->items());
    form->show();
}

void TestPlayback::selectingShowsTagsAndLengthButPlaysNothing() {
    MonitorRecorder rec(dir.filePath("load.wav"));
    QVERIFY(rec.start());
    select("a440.mp3");
    QCOMPARE(form->edTitle->text(), QString("Low"));
    QCOMPARE(form->edArtist->text(), QString("Tester"));
    QCOMPARE(form->edAlbum->text(), QString("Fixtures"));
    QCOMPARE(form->edYear->text(), QString("2026"));
    QCOMPARE(form->edGenre->text(), QString("Ambient"));
    QCOMPARE(form->edComment->text(), QString("four forty"));
    QCOMPARE(form->Progress->max(), 1000);
    QCOMPARE(form->tarvoli->fileName(), QFile::encodeName(dir.filePath("a440.mp3")));
    QCOMPARE(form->tarvoli->mode(), TMPModes::Stopped);
    QTest::qWait(500);
    QCOMPARE(form->Progress->position(), 0);
    const auto heard = rec.stop();
    QCOMPARE(firstSound(heard, Quiet), heard.size());
}

void TestPlayback::playIsHeardAndProgressFollows() {
    select("b880.mp3");
    MonitorRecorder rec(dir.filePath("play.wav"));
    QVERIFY(rec.start());
    button(TMPBtnType::btPlay)->click();
    QElapsedTimer clock;
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT(form->Progress->position() > 0, 1000);
    QTest::qWait(1000);
    const int shown = form->Progress->position();
    const qint64 elapsed = clock.elapsed();
    // The bar shows what is heard: it trails the wall clock only by the server's start-up.
    QVERIFY2(shown > 700 && shown <= elapsed + 50,
             qPrintable(QString("shown %1 after %2 ms").arg(shown).arg(elapsed)));
    const auto heard = rec.stop();
    const std::size_t start = firstSound(heard, Quiet);
    QVERIFY(start < heard.size());
    const double f = toneFrequency(heard, start + ms(50), start + ms(550));
    QVERIFY2(qAbs(f - 880) < 10, qPrintable(QString::number(f)));
}

void TestPlayback::finishedTrackRepeatsWithoutGap() {
    select("a440.mp3");
    MonitorRecorder rec(dir.filePath("repeat.wav"));
    QVERIFY(rec.start());
    button(TMPBtnType::btPlay)->click();
    QTRY_VERIFY_WITH_TIMEOUT(form->Progress->position() > 700, 2000);
    // The bar jumps back to the start by itself once the end was heard.
    QTRY_VERIFY_WITH_TIMEOUT(form->Progress->position() < 300, 2000);
    QCOMPARE(form->tarvoli->mode(), TMPModes::Playing);
    QTest::qWait(2000); // a second repeat
    button(TMPBtnType::btStop)->click();
    const auto heard = rec.stop();
    const std::size_t start = firstSound(heard, Quiet);
    QVERIFY2(heard.size() - start > ms(2400), qPrintable(QString::number(heard.size() - start)));
    // Two track ends heard, at 1 s and 2 s after the start: no silence, no click around them.
    const std::size_t from = start + ms(100), to = start + ms(2400);
    const double quietMs = 1000.0 * double(longestQuiet(heard, Quiet, from, to)) / Rate;
    QVERIFY2(quietMs <= 5, qPrintable(QString("silence of %1 ms").arg(quietMs)));
    const float step = largestStep(heard, from, to);
    QVERIFY2(step < 0.15f, qPrintable(QString("step %1").arg(step)));
    const double f = toneFrequency(heard, from, to);
    QVERIFY2(qAbs(f - 440) < 5, qPrintable(QString::number(f)));
}

void TestPlayback::stopAndPauseEndTheRepeat() {
    for (TMPBtnType command : {TMPBtnType::btStop, TMPBtnType::btPause}) {
        select("a440.mp3");
        MonitorRecorder rec(dir.filePath("after-stop.wav"));
        QVERIFY(rec.start());
        button(TMPBtnType::btPlay)->click();
        QTRY_VERIFY_WITH_TIMEOUT(form->Progress->position() > 700, 2000);
        button(command)->click();
        QElapsedTimer sinceCommand;
        sinceCommand.start();
        const int at = form->tarvoli->position();
        QTest::qWait(1500); // past the end of the track: nothing starts again
        QCOMPARE(form->tarvoli->mode(),
                 command == TMPBtnType::btStop ? TMPModes::Stopped : TMPModes::Paused);
        QCOMPARE(form->tarvoli->position(), at);
        const qint64 quietSince = sinceCommand.elapsed();
        const auto heard = rec.stop();
        const std::size_t end = lastSound(heard, Quiet);
        QVERIFY(end > 0);
        // The recording's tail runs in real time: the sound ended when the command was given.
        const double quietMs = 1000.0 * double(heard.size() - end) / Rate;
        QVERIFY2(qAbs(quietMs - double(quietSince)) < 80,
                 qPrintable(QString("quiet for %1 ms of %2").arg(quietMs).arg(quietSince)));
        form->mp3List->setItemIndex(-1);
    }
}

void TestPlayback::anotherTrackStopsTheFirst() {
    select("b880.mp3");
    MonitorRecorder rec(dir.filePath("switch.wav"));
    QVERIFY(rec.start());
    button(TMPBtnType::btPlay)->click();
    QTRY_VERIFY_WITH_TIMEOUT(form->Progress->position() > 500, 2000);
    select("c660.mp3");
    QCOMPARE(form->edTitle->text(), QString("Middle"));
    QCOMPARE(form->Progress->max(), 1000);
    QCOMPARE(form->tarvoli->mode(), TMPModes::Stopped);
    QTest::qWait(800);
    const auto heard = rec.stop();
    const std::size_t start = firstSound(heard, Quiet), end = lastSound(heard, Quiet);
    QVERIFY(start < end);
    QVERIFY2(end - start < ms(1000), "the first track played on");
    QVERIFY(heard.size() - end > ms(600)); // and the new one did not start by itself
    const double f = toneFrequency(heard, start + ms(50), end - ms(20));
    QVERIFY2(qAbs(f - 880) < 10, qPrintable(QString::number(f)));
}

void TestPlayback::missingFileLeavesTheTrackPlaying() {
    const QString doomed = dir.filePath("zz-doomed.mp3");
    QVERIFY(QFile::copy(dir.filePath("c660.mp3"), doomed));
    FillMp3List(form->txtFolder->caption(), form->mp3List->items());
    select("b880.mp3");
    button(TMPBtnType::btPlay)->click();
    QVERIFY(QFile::remove(doomed));
    const SeenBox box = answerMessageBox([&] { select("zz-doomed.mp3"); });
    QVERIFY(box.shown);
    QVERIFY(box.text.endsWith("does not exist!"));
    QCOMPARE(form->edTitle->text(), QString("High"));
    QCOMPARE(form->tarvoli->mode(), TMPModes::Playing);
    QCOMPARE(form->Progress->max(), 3000);
    const int before = form->Progress->position();
    QTRY_VERIFY(form->Progress->position() > before);
}

void TestPlayback::openFailureShowsErrorAndLeavesNothingLoaded() {
    select("a440.mp3");
    button(TMPBtnType::btPlay)->click();
    const SeenBox box = expectMessageBox(
        [&] { QTimer::singleShot(0, form.get(), [&] { select("e-noise.mp3"); }); });
    QVERIFY(box.shown);
    QCOMPARE(box.icon, QMessageBox::Critical);
    QVERIFY(!box.text.isEmpty());
    QCOMPARE(form->Progress->max(), 0);
    QCOMPARE(form->tarvoli->mode(), TMPModes::NotOpen);
    QCOMPARE(form->edTitle->text(), QString("Wrong or no ID3 tag information"));
    // And the player goes on working.
    select("c660.mp3");
    QCOMPARE(form->Progress->max(), 1000);
}

// In the list Space pauses and plays the loaded track as the bar's Pause and Play do, and Left
// and Right move it five seconds back and on, held to the track; with nothing loaded they do
// nothing.
void TestPlayback::spaceAndArrowsInTheListPlayPauseAndSeek() {
    TListBox* list = form->mp3List;
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Space);
    QTest::keyClick(list, Qt::Key_Right);
    QCOMPARE(form->tarvoli->mode(), TMPModes::NotOpen);
    QVERIFY(!QApplication::activeModalWidget());

    QTemporaryDir other;
    QVERIFY(fixtures::makeMp3(other.filePath("long.mp3"), {440, 12.0}, {"-b", "64"}));
    form->txtFolder->setCaption(QFile::encodeName(other.path()) + '/');
    FillMp3List(form->txtFolder->caption(), list->items());
    select("long.mp3");
    QCOMPARE(form->tarvoli->mode(), TMPModes::Stopped);
    QTest::keyClick(list, Qt::Key_Space);
    QCOMPARE(form->tarvoli->mode(), TMPModes::Playing);
    QTRY_VERIFY(form->tarvoli->position() > 300);
    QTest::keyClick(list, Qt::Key_Space);
    QCOMPARE(form->tarvoli->mode(), TMPModes::Paused);
    const int paused = form->tarvoli->position();
    QTest::keyClick(list, Qt::Key_Right);
    QCOMPARE(form->tarvoli->position(), paused + 5000);
    QCOMPARE(form->Progress->position(), paused + 5000);
    QCOMPARE(form->tarvoli->mode(), TMPModes::Paused); // a seek keeps what the bar does
    QTest::keyClick(list, Qt::Key_Left);
    QCOMPARE(form->tarvoli->position(), paused);
    QTest::keyClick(list, Qt::Key_Left);
    QCOMPARE(form->tarvoli->position(), 0); // held to the start
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(list, Qt::Key_Right);
    QCOMPARE(form->tarvoli->position(), 12000); // and to the end
    QTest::keyClick(list, Qt::Key_Left);
    QCOMPARE(form->tarvoli->position(), 7000);
    QTest::keyClick(list, Qt::Key_Space);
    QCOMPARE(form->tarvoli->mode(), TMPModes::Playing);
    QTRY_VERIFY(form->tarvoli->position() > 7100); // on from where it stood
    QCOMPARE(list->itemIndex(), rowOf("long.mp3"));
    form->tarvoli->stop();
}

void TestPlayback::arrowKeysLoadEachTrack() {
    select("a440.mp3");
    form->mp3List->setFocus();
    QTest::keyClick(form->mp3List, Qt::Key_Down);
    QCOMPARE(form->mp3List->itemIndex(), rowOf("b880.mp3"));
    QCOMPARE(form->edTitle->text(), QString("High"));
    QCOMPARE(form->Progress->max(), 3000);
    QTest::keyClick(form->mp3List, Qt::Key_Down);
    QCOMPARE(form->edTitle->text(), QString("Middle"));
    QCOMPARE(form->Progress->max(), 1000);
}

void TestPlayback::aDoubleClickOrEnterPlaysTheTrack_data() {
    QTest::addColumn<QString>("how");    // "double-click" or "Enter"
    QTest::addColumn<QString>("before"); // the track's state before: "other", "paused", "playing"
    for (const char* how : {"double-click", "Enter"})
        for (const char* before : {"other", "paused", "playing"})
            QTest::newRow(QByteArray(how).append(", ").append(before).constData()) << how << before;
}

// A double-click or Enter on a track plays it, as Play does (heard on the null sink): another
// track is loaded first, the paused one resumes, the one playing plays on. A single click and
// the arrow keys only load (the tests above).
void TestPlayback::aDoubleClickOrEnterPlaysTheTrack() {
    QFETCH(QString, how);
    QFETCH(QString, before);
    select("a440.mp3");
    if (before != "other") {
        select("b880.mp3");
        button(TMPBtnType::btPlay)->click();
        QTRY_VERIFY(form->tarvoli->position() > 300);
        if (before == "paused")
            button(TMPBtnType::btPause)->click();
    }
    const int wasAt = form->tarvoli->position();
    MonitorRecorder rec(dir.filePath("chosen.wav"));
    QVERIFY(rec.start());
    TListBox* list = form->mp3List;
    const QModelIndex row = list->model()->index(rowOf("b880.mp3"), 0);
    if (how == "double-click") {
        // As a window system gives a double-click: press, release, press and double-click.
        const QPoint at = list->visualRect(row).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
        QMouseEvent twice(QEvent::MouseButtonDblClick, at, list->viewport()->mapToGlobal(at),
                          Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(list->viewport(), &twice);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
    } else {
        list->setFocus();
        list->setCurrentIndex(row);
        QTest::keyClick(list, Qt::Key_Return);
    }
    QCOMPARE(form->mp3List->itemIndex(), rowOf("b880.mp3"));
    QCOMPARE(form->edTitle->text(), QString("High"));
    QCOMPARE(form->tarvoli->mode(), TMPModes::Playing);
    QTest::qWait(500);
    // Played on from where it was, not started again.
    QVERIFY2(form->tarvoli->position() > wasAt + 200,
             qPrintable(QString("at %1 from %2").arg(form->tarvoli->position()).arg(wasAt)));
    const auto heard = rec.stop();
    const std::size_t start = firstSound(heard, Quiet);
    QVERIFY(start < heard.size());
    const double f = toneFrequency(heard, start + ms(50), start + ms(300));
    QVERIFY2(qAbs(f - 880) < 10, qPrintable(QString::number(f)));
    form->tarvoli->stop();
}

void TestPlayback::trackWithoutTagStillPlays() {
    select("d-notag.mp3");
    for (QLineEdit* e : {form->edTitle, form->edArtist, form->edAlbum, form->edYear, form->edGenre,
                         form->edComment})
        QCOMPARE(e->text(), QString("Wrong or no ID3 tag information"));
    QCOMPARE(form->Progress->max(), 1000);
    button(TMPBtnType::btPlay)->click();
    QTRY_VERIFY_WITH_TIMEOUT(form->Progress->position() > 200, 2000);
}

// Play, Pause, Next (to the end), Pause again to resume: the resume has reached the end, as a
// play that ran out does, so the repeat starts the track again.
void TestPlayback::resumeAtTheEndStartsTheTrackAgain() {
    select("b880.mp3");
    QSignalSpy notified(form->tarvoli, &TMediaPlayer::notified);
    button(TMPBtnType::btPlay)->click();
    QTRY_VERIFY_WITH_TIMEOUT(form->Progress->position() > 200, 2000);
    button(TMPBtnType::btPause)->click();
    button(TMPBtnType::btNext)->click();
    QCOMPARE(form->tarvoli->position(), 3000);
    QCOMPARE(form->tarvoli->mode(), TMPModes::Paused);
    MonitorRecorder rec(dir.filePath("resume-at-end.wav"));
    QVERIFY(rec.start());
    button(TMPBtnType::btPause)->click();
    QTRY_VERIFY_WITH_TIMEOUT(
        form->tarvoli->mode() == TMPModes::Playing && form->Progress->position() < 1000, 2000);
    QVERIFY(!notifyValues(notified).contains(TMPNotifyValues::Failure));
    QTest::qWait(500);
    const auto heard = rec.stop();
    QVERIFY(firstSound(heard, Quiet) < heard.size());
}

// Space, Return and Enter press the focused button, the focus is drawn, and a button that a
// press disables hands the focus to the one a user wants next.
void TestPlayback::theBarWorksByKeyboard() {
    select("b880.mp3");
    QAbstractButton* play = button(TMPBtnType::btPlay);
    QAbstractButton* pause = button(TMPBtnType::btPause);
    QAbstractButton* stop = button(TMPBtnType::btStop);
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    const QImage unfocused = play->grab().toImage();
    // Reach Play by the keyboard, from Next (Stop and Pause are disabled between them).
    button(TMPBtnType::btNext)->setFocus();
    QTest::keyClick(button(TMPBtnType::btNext), Qt::Key_Backtab);
    QVERIFY(play->hasFocus());
    QVERIFY2(play->grab().toImage() != unfocused, "no focus frame drawn");

    QTest::keyClick(play, Qt::Key_Space);
    QCOMPARE(form->tarvoli->mode(), TMPModes::Playing);
    QCOMPARE(QApplication::focusWidget(), pause); // Play went grey: on to Pause
    QTest::keyClick(pause, Qt::Key_Space);        // so Space, Space plays and pauses
    QCOMPARE(form->tarvoli->mode(), TMPModes::Paused);
    QTest::keyClick(pause, Qt::Key_Return);
    QTRY_COMPARE(form->tarvoli->mode(), TMPModes::Playing);
    QTest::keyClick(pause, Qt::Key_Enter, Qt::KeypadModifier);
    QTRY_COMPARE(form->tarvoli->mode(), TMPModes::Paused);
    QTest::keyClick(pause, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), stop);
    QTest::keyClick(stop, Qt::Key_Return);
    QTRY_COMPARE(form->tarvoli->mode(), TMPModes::Stopped);
    QCOMPARE(QApplication::focusWidget(), play); // Stop and Pause went grey: back to Play
}

void TestPlayback::aCompletionDuringStopDoesNotPlayAgain_data() {
    QTest::addColumn<int>("command");
    QTest::newRow("Stop") << int(TMPBtnType::btStop);
    QTest::newRow("Pause") << int(TMPBtnType::btPause);
}

// The end of a track is reported while the window is about to stop it: the command is held
// before the device's lock (a test seam) until the completion has been posted, 50 ms past the
// point where the device reports the end. The completion is older than the command, so the
// track is not started again.
void TestPlayback::aCompletionDuringStopDoesNotPlayAgain() {
    QFETCH(int, command);
    select("b880.mp3"); // three seconds; its completion comes 250 ms before the heard end
    QSignalSpy notified(form->tarvoli, &TMediaPlayer::notified);
    button(TMPBtnType::btPlay)->click();
    QTRY_VERIFY_WITH_TIMEOUT(form->tarvoli->position() > 2300, 5000);
    MediaDevice& device = form->tarvoli->deviceForTesting();
    device.setBeforeCommandForTesting([&device] {
        QElapsedTimer waited;
        waited.start();
        while (device.positionMs() < device.lengthMs() - 200 && waited.elapsed() < 3000)
            QThread::msleep(5);
    });
    button(TMPBtnType(command))->click();
    device.setBeforeCommandForTesting({});
    QTest::qWait(1200); // the posted completion arrives; nothing starts again
    QCOMPARE(form->tarvoli->mode(),
             command == int(TMPBtnType::btStop) ? TMPModes::Stopped : TMPModes::Paused);
    const int at = form->tarvoli->position();
    QTest::qWait(300);
    QCOMPARE(form->tarvoli->position(), at);
    QVERIFY(!notifyValues(notified).contains(TMPNotifyValues::Successful));
}

// The window on a folder of a disk that can stall, playing its track for a second.
void TestPlayback::aClickOnTheProgressBarSeeks_data() {
    QTest::addColumn<bool>("playing"); // playing, else paused
    QTest::addColumn<bool>("drag");    // pressed at 10 %, dragged to the point, let go there
    QTest::newRow("a click while playing") << true << false;
    QTest::newRow("a drag while playing") << true << true;
    QTest::newRow("a click while paused") << false << false;
}

// A click moves the track to the clicked point, once, at the release; while held the bar
// follows the pointer; playing or paused stays as it was; and what is heard next is there.
void TestPlayback::aClickOnTheProgressBarSeeks() {
    QFETCH(bool, playing);
    QFETCH(bool, drag);
    TProgressBar* bar = form->Progress;
    const QPoint at75(bar->width() * 3 / 4, bar->height() / 2);
    QTest::mouseClick(bar, Qt::LeftButton, {}, at75); // nothing loaded: nothing happens
    QCOMPARE(bar->position(), 0);

    select("f-halves.mp3");
    QCOMPARE(bar->max(), 4000);
    QSignalSpy seeks(form->tarvoli, &TMediaPlayer::seeked);
    button(TMPBtnType::btPlay)->click();
    QTRY_VERIFY_WITH_TIMEOUT(bar->position() >= 300, 3000);
    if (!playing)
        button(TMPBtnType::btPause)->click();
    const int before = seeks.count();
    MonitorRecorder rec(dir.filePath("seek.wav"));
    QVERIFY(rec.start());
    if (drag) {
        QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(bar->width() / 10, bar->height() / 2));
        QTest::mouseMove(bar, at75);
        QTest::qWait(300); // the timer's ticks do not move the bar meanwhile
        QVERIFY2(qAbs(bar->position() - 3000) < 100, qPrintable(QString::number(bar->position())));
        QCOMPARE(seeks.count(), before);
        QTest::mouseRelease(bar, Qt::LeftButton, {}, at75);
    } else {
        QTest::mouseClick(bar, Qt::LeftButton, {}, at75);
    }
    QCOMPARE(seeks.count(), before + 1);
    const int landed = seeks.last().at(0).toInt();
    QVERIFY2(qAbs(landed - 3000) < 100, qPrintable(QString::number(landed)));
    QCOMPARE(form->tarvoli->mode(), playing ? TMPModes::Playing : TMPModes::Paused);
    QTest::qWait(400);
    const auto heard = rec.stop();
    if (!playing) {
        QCOMPARE(firstSound(heard, Quiet), heard.size());
        QVERIFY(qAbs(form->tarvoli->position() - landed) < 50);
        return;
    }
    // The last of it, well after the seek: the second half's tone.
    QVERIFY(heard.size() > ms(300));
    const double f = toneFrequency(heard, heard.size() - ms(250), heard.size() - ms(50));
    QVERIFY2(qAbs(f - 880) < 30, qPrintable(QString::number(f)));
    form->tarvoli->stop();
}

// A folder dropped on the window is listed; a dropped MP3 file is selected and played. A drag
// is judged by its address alone, without a look at the disk: what is not a local file is
// refused while it is dragged, without a box; a local file that is neither is told so when
// dropped, as on the command line.
void TestPlayback::droppedFoldersAndTracksAreShown() {
    QTemporaryDir other;
    QVERIFY(QFile::copy(dir.filePath("c660.mp3"), other.filePath("x660.mp3")));
    QVERIFY(fixtures::writeFile(other.filePath("notes.txt"), "text\n"));
    const auto dragged = [&](const QUrl& url, bool drop) {
        QMimeData data;
        data.setUrls({url});
        const QPoint at = form->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(form.get(), &enter);
        if (enter.isAccepted() && drop) {
            QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, {});
            QApplication::sendEvent(form.get(), &dropped);
        }
        return enter.isAccepted();
    };
    QVERIFY(!dragged(QUrl("http://example.invalid/a.mp3"), true));
    QVERIFY(!QApplication::activeModalWidget());
    const struct {
        const char* name;
        const char* why;
    } told[] = {{"notes.txt", "it is neither an MP3 file nor a folder"},
                {"gone.mp3", "there is no such file or folder"}};
    for (const auto& [name, why] : told) {
        const QString path = other.filePath(name);
        bool accepted = false;
        const SeenBox box = expectMessageBox([&] {
            QTimer::singleShot(0, form.get(),
                               [&] { accepted = dragged(QUrl::fromLocalFile(path), true); });
        });
        QVERIFY(accepted);
        QVERIFY(box.shown);
        QCOMPARE(box.text, "Cannot open \"" + path + "\": " + why);
    }

    QVERIFY(dragged(QUrl::fromLocalFile(other.path()), true));
    QCOMPARE(form->txtFolder->caption(), QFile::encodeName(other.path()) + '/');
    QCOMPARE(form->mp3List->items().count(), 1);
    QCOMPARE(form->mp3List->itemIndex(), -1);

    QVERIFY(dragged(QUrl::fromLocalFile(dir.filePath("b880.mp3")), true));
    QCOMPARE(form->txtFolder->caption(), QFile::encodeName(dir.path()) + '/');
    QCOMPARE(form->mp3List->itemIndex(), rowOf("b880.mp3"));
    QCOMPARE(form->edTitle->text(), QString("High"));
    QCOMPARE(form->tarvoli->mode(), TMPModes::Playing);
    form->tarvoli->stop();
}

bool TestPlayback::playFromStalledDisk(StalledDisk& disk) {
    QString why;
    if (!disk.mount(&why)) {
        qWarning("skipped: %s", qPrintable(why));
        return false;
    }
    form->txtFolder->setCaption(QFile::encodeName(disk.folder()) + '/');
    FillMp3List(form->txtFolder->caption(), form->mp3List->items());
    select("long.mp3");
    button(TMPBtnType::btPlay)->click();
    return QTest::qWaitFor([this] { return form->tarvoli->position() > 1000; }, 3000);
}

namespace {
// Times one window call, keeping the longest.
template <typename Call> void timed(double* longest, Call call) {
    QElapsedTimer t;
    t.start();
    call();
    *longest = std::max(*longest, double(t.nsecsElapsed()) / 1e6);
}
// What the window may take for a call while the disk stalls: far less than the stall, which a
// call that waited for the disk would last.
constexpr double NoWaitMs = 250;
// Closes the window's track before the disk it plays from goes.
struct CloseTrackFirst {
    TForm1& form;
    ~CloseTrackFirst() {
        form.Progress->setMax(0); // as a load does first: the progress timer reads nothing
        form.tarvoli->close();
    }
};
} // namespace

// The disk stops answering for 6.5 s mid-play: the window goes on answering and showing
// "playing", what was read and decoded ahead plays on (the reader's 64 KiB, 1.6 s at 320 kbps,
// the feed's second and the server's two), then silence while nothing more can be read, and
// the track goes on once the disk answers.
void TestPlayback::aStalledDiskIsHeardAsSilenceNotAFrozenWindow() {
    QTemporaryDir source;
    QVERIFY(fixtures::makeMp3(source.filePath("long.mp3"), {440, 12.0}, {"-b", "320"}));
    StalledDisk disk(source.path());
    CloseTrackFirst closeFirst{*form};
    MonitorRecorder rec(dir.filePath("stall.wav"));
    QVERIFY(rec.start());
    if (!playFromStalledDisk(disk))
        QSKIP("no FUSE here: the slow-disk test needs stallfs and /dev/fuse");
    disk.stallFor(6500);
    QElapsedTimer stalled;
    stalled.start();
    double longest = 0;
    int shownBefore = form->tarvoli->position(), furthest = shownBefore;
    while (stalled.elapsed() < 6500) {
        int shown = 0;
        TMPModes mode{};
        timed(&longest, [&] { shown = form->tarvoli->position(); });
        timed(&longest, [&] { mode = form->tarvoli->mode(); });
        QCOMPARE(mode, TMPModes::Playing);
        QVERIFY2(shown >= furthest, "the position went back during the stall");
        furthest = shown;
        timed(&longest, [] { QTest::qWait(10); }); // the window's own timers run in here
    }
    const std::size_t stallEnds = ms(int(stalled.elapsed()));
    disk.answer();
    const int shownAtAnswer = form->tarvoli->position();
    QTest::qWait(1500);
    const int shownAfter = form->tarvoli->position();
    const auto heard = rec.stop();
    qInfo("longest window call or event loop turn in the stall: %.2f ms; shown %d ms at the "
          "stall, %d ms when the disk answered, %d ms 1.5 s later",
          longest, shownBefore, shownAtAnswer, shownAfter);
    QVERIFY2(longest < NoWaitMs, qPrintable(QString("waited %1 ms").arg(longest)));
    QVERIFY2(shownAtAnswer > shownBefore + 500, "what was decoded ahead did not play on");
    QVERIFY2(shownAfter > shownAtAnswer + 800, "the track did not go on after the stall");
    QCOMPARE(form->tarvoli->mode(), TMPModes::Playing);
    // Heard: sound, a gap while nothing could be read, and sound again at the end.
    QVERIFY(heard.size() > stallEnds);
    QVERIFY2(longestQuiet(heard, Quiet, firstSound(heard, Quiet), lastSound(heard, Quiet)) >
                 ms(200),
             "no underrun was heard: the stall did not reach the player");
    QVERIFY2(heard.size() - lastSound(heard, Quiet) < ms(100), "silent after the stall");
}

// Every command the bar has, given while the disk stalls, answers at once and is obeyed at
// once: Pause and Stop silence the sound when given, a seek and a play wait for the disk
// without the window, and a close lets the stalled read go.
void TestPlayback::commandsDuringAStallDoNotWaitForTheDisk() {
    QTemporaryDir source;
    QVERIFY(fixtures::makeMp3(source.filePath("long.mp3"), {440, 8.0}, {"-b", "128"}));
    StalledDisk disk(source.path());
    CloseTrackFirst closeFirst{*form};
    if (!playFromStalledDisk(disk))
        QSKIP("no FUSE here: the slow-disk test needs stallfs and /dev/fuse");
    TMediaPlayer* bar = form->tarvoli;
    disk.stallFor(5000); // ended once the commands have been given
    double longest = 0;
    QVERIFY2(disk.waitForHeldReads(1, 4000), "the player never read the stalled disk");
    MonitorRecorder rec(dir.filePath("stall-stop.wav"));
    QVERIFY(rec.start());
    timed(&longest, [&] { button(TMPBtnType::btPause)->click(); });
    QCOMPARE(bar->mode(), TMPModes::Paused);
    timed(&longest, [&] { button(TMPBtnType::btPlay)->click(); });
    QCOMPARE(bar->mode(), TMPModes::Playing);
    timed(&longest, [&] { bar->seek(4000); });
    QCOMPARE(bar->position(), 4000); // nothing can be read yet: the position waits there
    timed(&longest, [&] { button(TMPBtnType::btStop)->click(); });
    QElapsedTimer sinceStop;
    sinceStop.start();
    QCOMPARE(bar->mode(), TMPModes::Stopped);
    timed(&longest, [&] { button(TMPBtnType::btPlay)->click(); });
    form->Progress->setMax(0); // as a load does first: the progress timer reads nothing
    timed(&longest, [&] { bar->close(); });
    QCOMPARE(bar->mode(), TMPModes::NotOpen);
    QTest::qWait(400);
    const qint64 quietSince = sinceStop.elapsed();
    const auto heard = rec.stop();
    qInfo("longest command in the stall: %.2f ms", longest);
    QVERIFY2(longest < NoWaitMs, qPrintable(QString("waited %1 ms").arg(longest)));
    // Silent from the Stop on (and in fact from the Pause: nothing could be read since).
    const double quietMs = 1000.0 * double(heard.size() - lastSound(heard, Quiet)) / Rate;
    QVERIFY2(quietMs >= double(quietSince) - 100,
             qPrintable(QString("quiet for %1 ms of %2").arg(quietMs).arg(quietSince)));
    disk.answer();
    // The disk answers: the track opens and plays again from the same disk.
    form->mp3List->setItemIndex(-1);
    select("long.mp3");
    button(TMPBtnType::btPlay)->click();
    QTRY_VERIFY_WITH_TIMEOUT(bar->position() > 300, 3000);
}

// A track selected on a disk that hangs for 5 s (a network mount, say): the window answers all
// along and the track that played plays on; once the disk answers, the fields and the bar
// show the new track, and the Play that came with the selection plays it. Reads left waiting
// on a dead disk are few: beyond four, a selection is refused with a message.
void TestPlayback::aSelectionOnADiskThatHangsLeavesTheWindowAnswering() {
    QTemporaryDir source;
    QVERIFY(fixtures::makeMp3(source.filePath("hung.mp3"), {660, 3.0},
                              {"-b", "128", "--id3v1-only", "--tt", "Hung"}));
    QVERIFY(QFile::copy(source.filePath("hung.mp3"), source.filePath("other.mp3")));
    StalledDisk disk(source.path());
    QString why;
    if (!disk.mount(&why))
        QSKIP(qPrintable("no FUSE here: " + why));
    const QByteArray hung = QFile::encodeName(disk.folder()) + "/hung.mp3";
    select("b880.mp3");
    button(TMPBtnType::btPlay)->click();
    QTRY_VERIFY(form->tarvoli->position() > 200);

    AnswerWatch answers;
    disk.stallFor(5000);
    QElapsedTimer stalled;
    stalled.start();
    answers.start();
    form->openPaths({hung}); // lists its folder, selects it and asks for it to be played
    const qint64 handler = stalled.elapsed();
    QCOMPARE(form->mp3List->itemIndex(), rowOf("hung.mp3"));
    while (stalled.elapsed() < 4000) {
        QTest::qWait(50);
        QCOMPARE(form->edTitle->text(), QString("High"));
        QCOMPARE(form->tarvoli->fileName(), QFile::encodeName(dir.filePath("b880.mp3")));
        QCOMPARE(form->tarvoli->mode(), TMPModes::Playing);
    }
    QTRY_COMPARE_WITH_TIMEOUT(form->edTitle->text(), QString("Hung"), 5000);
    QCOMPARE(form->tarvoli->fileName(), hung);
    QCOMPARE(form->Progress->max(), 3000);
    QTRY_COMPARE(form->tarvoli->mode(), TMPModes::Playing);
    qInfo("the handler returned after %lld ms; the longest the window went without answering: "
          "%lld ms; the track was shown %lld ms into the hang",
          handler, answers.longestGap, stalled.elapsed());
    QVERIFY2(handler < 1000, qPrintable(QString("the selection waited %1 ms").arg(handler)));
    QVERIFY2(answers.longestGap < 1000,
             qPrintable(QString("no answer for %1 ms").arg(answers.longestGap)));
    answers.stop();
    form->tarvoli->stop();

    // Four reads may wait on the dead disk; the fifth selection is refused. A read counts as
    // waiting once it has done nothing for half a second.
    disk.stallFor(30000);
    for (int waiting = 0; waiting < 4; ++waiting) {
        form->mp3List->setItemIndex(-1);
        form->mp3List->setItemIndex(rowOf("hung.mp3"));
    }
    QTest::qWait(600);
    const SeenBox box = expectMessageBox([&] {
        QTimer::singleShot(0, form.get(), [&] { form->mp3List->setItemIndex(rowOf("other.mp3")); });
    });
    QVERIFY(box.shown);
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.text, "Cannot load \"" + disk.folder() + "/other.mp3\": its disk does not answer");
    // The row goes back to the track that waits: the refused one is not what will show.
    QCOMPARE(form->mp3List->itemIndex(), rowOf("hung.mp3"));
    // Once the disk answers, the reads end and selecting works again.
    disk.answer();
    QTRY_COMPARE_WITH_TIMEOUT(form->tarvoli->fileName(), hung, 5000);
    QTRY_COMPARE(disk.heldReads(), 0); // the superseded reads end as well
    form->mp3List->setItemIndex(-1);
    form->mp3List->setItemIndex(rowOf("hung.mp3"));
    QCOMPARE(form->edTitle->text(), QString("Hung"));
    QCOMPARE(form->Progress->max(), 3000);
    form->Progress->setMax(0);
    form->tarvoli->close(); // before its disk goes
    const SeenBox late = answerMessageBox([&] { QTest::qWait(1500); });
    QVERIFY2(!late.shown, qPrintable(late.text));
}

void TestPlayback::aRefusedSelectionShowsOneBox_data() {
    QTest::addColumn<bool>("byKey");
    QTest::newRow("a click") << false;
    QTest::newRow("the Down key") << true;
}

// While four reads wait on a dead disk, a fifth selection is refused with one box, however it
// was made, and the row goes back to the track that waits.
void TestPlayback::aRefusedSelectionShowsOneBox() {
    QFETCH(bool, byKey);
    QTemporaryDir source;
    QVERIFY(fixtures::makeMp3(source.filePath("hung.mp3"), {660, 1.0}, {"-b", "128"}));
    QVERIFY(QFile::copy(source.filePath("hung.mp3"), source.filePath("other.mp3")));
    StalledDisk disk(source.path());
    QString why;
    if (!disk.mount(&why))
        QSKIP(qPrintable("no FUSE here: " + why));
    form->txtFolder->setCaption(QFile::encodeName(disk.folder()) + '/');
    FillMp3List(form->txtFolder->caption(), form->mp3List->items());
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    disk.stallFor(30000);
    for (int waiting = 0; waiting < 4; ++waiting) {
        form->mp3List->setItemIndex(-1);
        form->mp3List->setItemIndex(rowOf("hung.mp3"));
    }
    QVERIFY(disk.waitForHeldReads(4, 10000));
    QTest::qWait(600); // a read counts as waiting once it has done nothing for half a second

    QStringList boxes;
    QTimer watch;
    watch.setInterval(5);
    connect(&watch, &QTimer::timeout, this, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxes << box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    watch.start();
    form->mp3List->setFocus();
    const QModelIndex other = form->mp3List->model()->index(rowOf("other.mp3"), 0);
    if (byKey)
        QTest::keyClick(form->mp3List, Qt::Key_Down);
    else
        QTest::mouseClick(form->mp3List->viewport(), Qt::LeftButton, {},
                          form->mp3List->visualRect(other).center());
    QTRY_VERIFY(!boxes.isEmpty());
    QTest::qWait(500); // for a second box that must not come
    watch.stop();
    QCOMPARE(boxes, QStringList{"Cannot load \"" + disk.folder() +
                                "/other.mp3\": its disk does not answer"});
    QCOMPARE(form->mp3List->itemIndex(), rowOf("hung.mp3"));
    disk.answer();
    QTRY_COMPARE_WITH_TIMEOUT(form->tarvoli->fileName(),
                              QFile::encodeName(disk.folder()) + "/hung.mp3", 5000);
    QTRY_COMPARE(disk.heldReads(), 0);
    form->Progress->setMax(0);
    form->tarvoli->close(); // before its disk goes
}

void TestPlayback::everyWayInAnswersWhileTheDiskDoesNot_data() {
    QTest::addColumn<QString>("way");
    QTest::addColumn<int>("slowReadMs"); // 0: the disk hangs for 3 s, names and all
    for (const char* way : {"selection", "command line", "folder", "drop", "ADD"}) {
        QTest::newRow(QByteArray(way).append(", a disk that hangs").constData()) << way << 0;
        QTest::newRow(QByteArray(way).append(", 0.3 s a read").constData()) << way << 300;
    }
}

// Each way a track or folder comes in, on a disk that hangs (every look at a name too) or that
// takes 0.3 s a read: the window goes on answering and playing what it played, and shows what
// it was given once the disk answers, as on a fast disk.
void TestPlayback::everyWayInAnswersWhileTheDiskDoesNot() {
    QFETCH(QString, way);
    QFETCH(int, slowReadMs);
    QTemporaryDir source;
    QVERIFY(fixtures::makeMp3(source.filePath("far.mp3"), {660, 2.0},
                              {"-b", "128", "--id3v1-only", "--tt", "Far"}));
    StalledDisk disk(source.path());
    QString why;
    if (!disk.mount(&why))
        QSKIP(qPrintable("no FUSE here: " + why));
    const QByteArray folder = QFile::encodeName(disk.folder()) + '/';
    const QByteArray far = folder + "far.mp3";
    select("b880.mp3");
    button(TMPBtnType::btPlay)->click();
    QTRY_VERIFY(form->tarvoli->position() > 100);
    if (way == "selection") { // the folder is listed before the disk stops answering
        form->txtFolder->setCaption(folder);
        FillMp3List(folder, form->mp3List->items());
    }

    AnswerWatch answers;
    const auto slowDown = [&] {
        if (slowReadMs)
            disk.slowDown(slowReadMs);
        else
            disk.stallFor(3000, StalledDisk::Stall::All);
    };
    if (way != "ADD")
        slowDown(); // else once its dialog has returned the folder
    answers.start();
    QElapsedTimer given;
    given.start();
    if (way == "ADD") {
        answerModal([&] { form->btnOpenFolder->click(); },
                    [&](QWidget* modal) {
                        auto* dialog = qobject_cast<QFileDialog*>(modal);
                        QVERIFY(dialog);
                        dialog->findChild<QLineEdit*>("fileNameEdit")->setText(disk.folder());
                        static_cast<QDialog*>(dialog)->accept();
                        slowDown();
                        given.start();
                    });
    } else if (way == "selection") {
        form->mp3List->setItemIndex(0);
    } else if (way == "command line") {
        form->openPaths({far});
    } else if (way == "folder") {
        form->openPaths({folder});
    } else {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(disk.folder())});
        const QPoint at = form->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(form.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(form.get(), &move);
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(form.get(), &dropped);
    }
    const qint64 handler = given.elapsed();
    QCOMPARE(form->tarvoli->mode(), TMPModes::Playing); // what played plays on
    // Shown once the disk answers: the folder, and a track given alone is loaded and played.
    const bool track = way == "selection" || way == "command line";
    QTRY_COMPARE_WITH_TIMEOUT(form->txtFolder->caption(), folder, 10000);
    QCOMPARE(form->mp3List->items().count(), 1);
    if (track) {
        QTRY_COMPARE_WITH_TIMEOUT(form->edTitle->text(), QString("Far"), 10000);
        QCOMPARE(form->tarvoli->fileName(), far);
        if (way == "command line")
            QTRY_COMPARE(form->tarvoli->mode(), TMPModes::Playing);
    } else {
        QCOMPARE(form->mp3List->itemIndex(), -1);
        QCOMPARE(form->edTitle->text(), QString("High"));
    }
    answers.stop();
    qInfo("%s: the handler returned after %lld ms, the window went at most %lld ms without "
          "answering, all was shown after %lld ms",
          qPrintable(way), handler, answers.longestGap, given.elapsed());
    QVERIFY2(answers.longestGap < 1000,
             qPrintable(QString("no answer for %1 ms").arg(answers.longestGap)));
    disk.answer();
    form->tarvoli->close(); // before its disk goes
}

// The old track repeats while the new one waits on its disk; once the new one shows, only it
// is heard, and the old one's repeat never comes back.
void TestPlayback::theOldTrackIsNotHeardOnceTheNewOneShows() {
    QTemporaryDir source;
    QVERIFY(fixtures::makeMp3(source.filePath("far.mp3"), {440, 2.0},
                              {"-b", "128", "--id3v1-only", "--tt", "Far"}));
    StalledDisk disk(source.path());
    QString why;
    if (!disk.mount(&why))
        QSKIP(qPrintable("no FUSE here: " + why));
    const QByteArray far = QFile::encodeName(disk.folder()) + "/far.mp3";
    select("c660.mp3"); // 1 s: it repeats twice while the disk hangs
    MonitorRecorder rec(dir.filePath("handover.wav"));
    QVERIFY(rec.start());
    button(TMPBtnType::btPlay)->click();
    QTRY_VERIFY(form->tarvoli->position() > 300);
    disk.stallFor(2200, StalledDisk::Stall::All);
    form->openPaths({far});
    QElapsedTimer sinceShown;
    QObject::connect(form->edTitle, &QLineEdit::textChanged, form.get(),
                     [&] { sinceShown.start(); });
    QTRY_COMPARE_WITH_TIMEOUT(form->edTitle->text(), QString("Far"), 10000);
    QTRY_COMPARE(form->tarvoli->mode(), TMPModes::Playing);
    QTest::qWait(1000);
    const qint64 shownAgo = sinceShown.elapsed();
    button(TMPBtnType::btStop)->click();
    const auto heard = rec.stop();
    // In 20 ms steps: the old tone, then the new one, never the old one again.
    const std::size_t step = ms(20), shownAt = heard.size() - ms(int(shownAgo));
    std::size_t lastOld = 0, firstNew = heard.size();
    for (std::size_t at = firstSound(heard, Quiet); at + step <= heard.size(); at += step) {
        if (longestQuiet(heard, Quiet, at, at + step) > ms(2))
            continue; // a start or an end: no tone to tell
        const double f = toneFrequency(heard, at, at + step);
        if (qAbs(f - 660) < 40)
            lastOld = at + step;
        else if (qAbs(f - 440) < 40)
            firstNew = std::min(firstNew, at);
    }
    qInfo("the old track was heard until %lld ms after the new one showed, the new one from %lld "
          "ms",
          (qint64(lastOld) - qint64(shownAt)) * 1000 / Rate,
          (qint64(firstNew) - qint64(shownAt)) * 1000 / Rate);
    QVERIFY2(firstNew < heard.size(), "the new track was not heard");
    QVERIFY2(lastOld <= firstNew, "the old track was heard after the new one");
    QVERIFY2(lastOld < shownAt + ms(50), "the old track played on after the new one showed");
}

SORVELIN_TEST_MAIN(TestPlayback)
#include "tst_playback.moc"
