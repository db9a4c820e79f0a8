// The main window as it starts: controls, geometry, names for assistive tools, initial texts,
// and what a selection in the list does before any sound is involved.
#include "app/unit1.h"
#include "platform/controls/listbox.h"
#include "platform/controls/progressbar.h"
#include "platform/controls/statictext.h"
#include "platform/mediabar/mediaplayer.h"
#include "platform/system/executablepath.h"
#include "support/fixtures.h"
#include "support/modal.h"
#include "support/testmain.h"
#include "tracks/fillmp3list.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

// Checks a freshly built TForm1, then the progress bar and list box on their own. The form tests
// each build their own form, so no state passes between them; several never show it, so what they
// read must be in place once the constructor returns. Tests that need tracks point txtFolder at a
// temporary folder, refill the list through FillMp3List, then select rows or move the focus while
// the modal helpers watch for boxes. The last three tests drive a bare TProgressBar or TListBox
// with values, clicks and keys, and count paints or signals.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void startsWithItsOwnFolderAndInitialTexts();
    void clientAreaIsExactly657x293();
    void controlsSitWhereTheLayoutPutsThem_data();
    void controlsSitWhereTheLayoutPutsThem();
    void controlsCarryTheirNames();
    void mediaBarHasItsButtonsAllDisabledWithNothingOpen();
    void menuHasFourCommands();
    void timersRunEvery100ms();
    void missingFileShowsMessageAndChangesNothing();
    void focusAndRefillLoadNothing();
    void progressBarMovesEveryPixel();
    void aSelectionOnceMadeStays_data();
    void aSelectionOnceMadeStays();
    void spaceAndArrowsAskForPlayAndSeek();
};

void TestMainWindow::startsWithItsOwnFolderAndInitialTexts() {
    TForm1 form;
    QCOMPARE(form.windowTitle(), QString("Sorvelin"));
    // The folder must end in a slash because paths are made by putting a file name straight after
    // the caption, as missingFileShowsMessageAndChangesNothing does.
    const QByteArray own = folderOf(executablePath());
    QVERIFY(own.endsWith('/'));
    QCOMPARE(form.txtFolder->caption(), own);
    QCOMPARE(form.edTitle->text(), QString("edTitle"));
    QCOMPARE(form.edArtist->text(), QString("edArtist"));
    QCOMPARE(form.edAlbum->text(), QString("edAlbum"));
    QCOMPARE(form.edYear->text(), QString("edYear"));
    QCOMPARE(form.edGenre->text(), QString("edGenre"));
    QCOMPARE(form.edComment->text(), QString("edComment"));
    QCOMPARE(form.Label7->text(), QString());
    QCOMPARE(form.Label8->text(), QString());
    // max() and Qt's maximum() are different values here: the first stays 0 with no track, while a
    // Qt range of 0 to 0 would turn the bar into a busy indicator.
    QCOMPARE(form.Progress->max(), 0);
    QCOMPARE(form.Progress->value(), 0);
    QCOMPARE(form.Progress->minimum(), 0);
    QVERIFY(form.Progress->maximum() > 0); // an empty bar, not Qt's busy animation
    // The list holds what the listing routine finds beside the executable.
    TStringList expected;
    // Filling a second list with the same routine keeps the test independent of how many tracks
    // lie beside the executable, none included.
    FillMp3List(own, expected);
    QCOMPARE(form.mp3List->items().count(), expected.count());
    QCOMPARE(form.mp3List->itemIndex(), -1);
    // The client position stands on both sides and cancels out, so this holds exactly when the
    // frame's top left corner is at (179, 179), however thick the title bar and borders are.
    QCOMPARE(form.geometry().topLeft() - form.frameGeometry().topLeft() + QPoint(179, 179),
             form.geometry().topLeft());
}

void TestMainWindow::clientAreaIsExactly657x293() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.centralWidget()->size(), QSize(657, 293));
    // QRect::right() and bottom() give the last pixel inside, hence the + 1. GroupBox1 starts at
    // 312 and is 345 wide, so right() is 656 and the edge is 657, flush with the client area.
    QCOMPARE(form.GroupBox1->geometry().right() + 1, 657);
    QCOMPARE(form.Label8->geometry().right() + 1, 657);
    QCOMPARE(form.Progress->geometry().bottom() + 1, 293);
    // The menu bar's height comes on top of the 293 client pixels and depends on style and font,
    // so it is read from the widget and not written as a number.
    QCOMPARE(form.size(), QSize(657, 293 + form.menuBar()->height()));
}

// The rectangles are in the coordinates of each control's parent, as QWidget::geometry() gives
// them, so two rows can be compared directly only when their controls share a parent.
void TestMainWindow::controlsSitWhereTheLayoutPutsThem_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("rect");
    QTest::newRow("btnOpenFolder") << "btnOpenFolder" << QRect(0, 1, 65, 24);
    QTest::newRow("tarvoli") << "tarvoli" << QRect(72, 0, 225, 20);
    QTest::newRow("txtFolder") << "txtFolder" << QRect(0, 37, 297, 17);
    QTest::newRow("mp3List") << "mp3List" << QRect(0, 61, 297, 213);
    QTest::newRow("Progress") << "Progress" << QRect(0, 277, 297, 16);
    QTest::newRow("GroupBox1") << "GroupBox1" << QRect(312, 1, 345, 165);
    QTest::newRow("Label7") << "Label7" << QRect(312, 173, 177, 25);
    QTest::newRow("Label8") << "Label8" << QRect(496, 173, 161, 25);
    QTest::newRow("Label1") << "Label1" << QRect(80, 16, 97, 25);
    QTest::newRow("Label6") << "Label6" << QRect(80, 136, 97, 25);
    QTest::newRow("edTitle") << "edTitle" << QRect(172, 16, 173, 24);
    QTest::newRow("edArtist") << "edArtist" << QRect(172, 40, 173, 21);
    QTest::newRow("edComment") << "edComment" << QRect(172, 136, 173, 24);
}

void TestMainWindow::controlsSitWhereTheLayoutPutsThem() {
    QFETCH(QString, name);
    QFETCH(QRect, rect);
    TForm1 form;
    // The lookup goes by object name through all levels of children, so a renamed control fails
    // here before its geometry is looked at.
    auto* w = form.findChild<QWidget*>(name);
    QVERIFY(w);
    QCOMPARE(w->geometry(), rect);
}

void TestMainWindow::controlsCarryTheirNames() {
    TForm1 form;
    const char* names[] = {
        "tarvoli", "mp3List", "btnOpenFolder", "GroupBox1", "edTitle", "edArtist", "edAlbum",
        "edYear",  "edGenre", "edComment",     "Label1",    "Label2",  "Label3",   "Label4",
        "Label5",  "Label6",  "txtFolder",     "Progress",  "Label7",  "Label8",   "MainMenu1"};
    for (const char* name : names) {
        auto* w = form.findChild<QWidget*>(name);
        QVERIFY2(w, name);
        QCOMPARE(w->accessibleDescription(), QString(name));
    }
    // Edits carry no caption of their own, so the words of the label beside them are set as their
    // accessible name. Labels and the button show their own text, and their accessible name stays
    // empty.
    QCOMPARE(form.edTitle->accessibleName(), QString("Title"));
    QCOMPARE(form.edComment->accessibleName(), QString("Comment"));
    QCOMPARE(form.Label1->accessibleName(), QString());
    QCOMPARE(form.btnOpenFolder->accessibleName(), QString());
    QCOMPARE(form.btnOpenFolder->text(), QString("ADD"));
    QVERIFY(!form.btnOpenFolder->icon().isNull());
    QCOMPARE(form.GroupBox1->title(), QString("Tag information:"));
    QCOMPARE(form.mp3List->toolTip(), QString("Click to play"));
    const QStringList captions = {"Title", "Artist", "Album", "Year", "Genre", "Comment"};
    // Labels count from 1 and captions from 0: i = 0 checks Label1 against "Title", i = 5 checks
    // Label6 against "Comment".
    for (int i = 0; i < 6; ++i)
        QCOMPARE(form.findChild<QLabel*>(QString("Label%1").arg(i + 1))->text(), captions[i]);
    QVERIFY(!form.windowIcon().isNull());
    // value(0) gives an invalid size when the icon has no sizes, so an empty list fails the
    // comparison and does not index out of range.
    QCOMPARE(form.windowIcon().availableSizes().value(0), QSize(32, 32));
}

void TestMainWindow::mediaBarHasItsButtonsAllDisabledWithNothingOpen() {
    TForm1 form;
    // isVisible() is false for a child of a window that is not shown, so the checks below need
    // this call.
    form.show();
    const char* visible[] = {"btPlay", "btPause", "btStop", "btNext",
                             "btPrev", "btStep",  "btBack", "btEject"};
    // Starting at -1 lets the first button sit at x = 0. The strict comparison in the loop also
    // rejects two buttons at the same place.
    int left = -1;
    for (const char* name : visible) {
        auto* b = form.tarvoli->findChild<QAbstractButton*>(name);
        QVERIFY2(b, name);
        QVERIFY2(b->isVisible(), name);
        QVERIFY2(!b->isEnabled(), name);
        QCOMPARE(b->accessibleDescription(), QString(name));
        QVERIFY(!b->accessibleName().isEmpty());
        QVERIFY2(b->x() > left,
                 name); // left to right: play, pause, stop, next, prev, step, back, eject
        left = b->x();
    }
    // The record button exists but is hidden. As the form is shown by now, a false isVisible() is
    // not just the effect of an unshown window.
    auto* record = form.tarvoli->findChild<QAbstractButton*>("btRecord");
    QVERIFY(record);
    QVERIFY(!record->isVisible());
    QCOMPARE(form.tarvoli->button(TMPBtnType::btPlay)->accessibleName(), QString("Play"));
}

void TestMainWindow::menuHasFourCommands() {
    TForm1 form;
    const QList<QAction*> actions = form.MainMenu1->actions();
    QCOMPARE(actions.size(), 4);
    QCOMPARE(actions[0]->text(), QString::fromUtf8("О программе"));
    QCOMPARE(actions[1]->text(), QString::fromUtf8("Автор"));
    QCOMPARE(actions[2]->text(), QString::fromUtf8("Сайт"));
    QCOMPARE(actions[3]->text(), QString::fromUtf8("Мыло"));
    // No action opens a submenu, so each one sits on the bar as a command of its own.
    for (QAction* a : actions)
        QVERIFY(!a->menu());
    QCOMPARE(actions[0]->objectName(), QString("N1"));
    QCOMPARE(actions[3]->objectName(), QString("N4"));
}

void TestMainWindow::timersRunEvery100ms() {
    TForm1 form;
    QVERIFY(form.ProgresTimer->isActive());
    QVERIFY(form.Timer1->isActive());
    QCOMPARE(form.ProgresTimer->interval(), 100);
    QCOMPARE(form.Timer1->interval(), 100);
}

void TestMainWindow::missingFileShowsMessageAndChangesNothing() {
    QTemporaryDir dir;
    const QString path = dir.filePath("gone.mp3");
    // Both entries must exist while the list is filled; the file is removed only afterwards, so
    // that its row outlives it. The directory ending in .mp3 is listed too, which makes the count
    // 2.
    QVERIFY(fixtures::writeFile(path, "x"));
    QVERIFY(QDir().mkdir(dir.filePath("folder.mp3")));
    TForm1 form;
    form.txtFolder->setCaption(QFile::encodeName(dir.path()) + '/');
    FillMp3List(form.txtFolder->caption(), form.mp3List->items());
    QCOMPARE(form.mp3List->items().count(), 2);
    QVERIFY(QFile::remove(path));

    // One row names the removed file, the other the directory, and both must give the same
    // message. The loop therefore does not depend on the order of the list. Going from row 0 to
    // row 1 makes the second pass a new selection.
    for (int row : {0, 1}) {
        const QString expected =
            QFile::decodeName(form.txtFolder->caption() + form.mp3List->items().item(row));
        const SeenBox box = answerMessageBox([&] { form.mp3List->setItemIndex(row); });
        QVERIFY(box.shown);
        QCOMPARE(box.text, "MP3 file \n" + expected + "\ndoes not exist!");
        QCOMPARE(box.title, QString("Sorvelin"));
        QCOMPARE(box.icon, QMessageBox::NoIcon);
        QCOMPARE(box.buttons, 1);
        // The start values must survive a failed selection: no tag text replaced, no track length
        // set, no media opened.
        QCOMPARE(form.edTitle->text(), QString("edTitle"));
        QCOMPARE(form.Progress->max(), 0);
        QCOMPARE(form.tarvoli->mode(), TMPModes::NotOpen);
    }
}

void TestMainWindow::focusAndRefillLoadNothing() {
    QTemporaryDir dir;
    QVERIFY(fixtures::writeFile(dir.filePath("a.mp3"), "not audio"));
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.txtFolder->setCaption(QFile::encodeName(dir.path()) + '/');
    int boxes = 0;
    answerModal(
        [&] {
            FillMp3List(form.txtFolder->caption(), form.mp3List->items());
            // Qt's item views can make a row current when they gain focus without one. The list is
            // refilled once before this and once after it, and neither that nor the focus may
            // count as choosing a track.
            form.mp3List->setFocus();
            QTest::qWait(50);
            FillMp3List(form.txtFolder->caption(), form.mp3List->items());
            QTest::qWait(50);
        },
        [&](QWidget* modal) {
            // Closing the box lets a run in which one does appear go on to the count below and
            // fail there.
            ++boxes;
            modal->close();
        });
    QCOMPARE(boxes, 0);
    QCOMPARE(form.edTitle->text(), QString("edTitle"));
}

namespace {
// Counts the paint events sent to the widget it is installed on. Returning false passes every
// event on, so the widget still paints as usual.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};
} // namespace

// On a four-minute track a pixel of the bar is about 0.8 s: the bar moves with each pixel the
// position crosses, not in jumps of a style's chunk, and is not repainted while it stands.
void TestMainWindow::progressBarMovesEveryPixel() {
    TProgressBar bar;
    bar.resize(297, 16);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    bar.setMax(240000);
    // Lets the paints caused by showing the bar and setting its range finish before the counter is
    // installed.
    QTest::qWait(20);
    PaintCounter counter;
    bar.installEventFilter(&counter);
    for (int ms = 0; ms <= 24000; ms += 100) { // 24 s of 100 ms ticks: about 29 pixels
        bar.setPosition(ms);
        // Delivers the pending repaint after each step. Without it Qt would merge the updates of
        // many steps into one paint and the count would say nothing.
        QCoreApplication::processEvents();
    }
    // 240000 ms over 297 pixels is about 808 ms a pixel, so 24000 ms crosses some 29. The loop
    // makes 241 calls, so a repaint on each call lands far above the range, and jumps by chunk
    // fall below it.
    QVERIFY2(counter.paints >= 25 && counter.paints <= 32,
             qPrintable(QString("%1 repaints").arg(counter.paints)));
    counter.paints = 0;
    for (int i = 0; i < 50; ++i) {
        bar.setPosition(24000);
        QCoreApplication::processEvents();
    }
    QCOMPARE(counter.paints, 0);
}

void TestMainWindow::aSelectionOnceMadeStays_data() {
    QTest::addColumn<QString>("gesture");
    QTest::newRow("Ctrl+click on the selected track") << "ctrl-click";
    QTest::newRow("click below the last track") << "click-below";
    QTest::newRow("Ctrl+Space on the selected track") << "ctrl-space";
}

// A single-selection list keeps one item selected once one is: nothing the user does clears it,
// so the loaded track and the list never disagree.
void TestMainWindow::aSelectionOnceMadeStays() {
    QFETCH(QString, gesture);
    TListBox list;
    list.resize(200, 200);
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"})
        list.items().add(name);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    list.setItemIndex(1);
    // The spy is made after the first selection, so that change is not counted.
    QSignalSpy changed(&list, &TListBox::selectedChanged);
    const QRect item = list.visualRect(list.model()->index(1, 0));
    if (gesture == "ctrl-click") {
        QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::ControlModifier, item.center());
    } else if (gesture == "click-below") {
        const QRect last = list.visualRect(list.model()->index(2, 0));
        // visualRect() is in viewport coordinates, so the click goes to the viewport. Forty pixels
        // below the last row is empty space as long as the three rows leave that much of the 200
        // pixel height free.
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(10, last.bottom() + 40));
    } else {
        list.setFocus();
        // Key events go to the list itself, which has the focus, and not to its viewport. In Qt's
        // views Ctrl+Space, like Ctrl+click, would otherwise deselect the selected row.
        QTest::keyClick(&list, Qt::Key_Space, Qt::ControlModifier);
    }
    QCOMPARE(list.itemIndex(), 1);
    QCOMPARE(changed.count(), 0);
}

// Space asks to pause or play, Left and Right to seek; a Space typed within a type-ahead
// search is part of it, as Qt's list takes it ("01", Space, "B" finds "01 B Minor.mp3"), and
// the keys that move through the list keep their meaning.
void TestMainWindow::spaceAndArrowsAskForPlayAndSeek() {
    TListBox list;
    for (const char* name : {"01 A Major.mp3", "01 B Minor.mp3", "02 C Minor.mp3"})
        list.items().add(name);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    list.setFocus();
    QSignalSpy pauses(&list, &TListBox::pauseRequested);
    QSignalSpy steps(&list, &TListBox::stepRequested);
    // "01 " fits the first two rows and the B settles on row 1. The space inside the search must
    // not ask for a pause.
    QTest::keyClicks(&list, "01 B");
    QCOMPARE(list.itemIndex(), 1);
    QCOMPARE(pauses.count(), 0);
    // Qt starts a new search once this interval has passed between keys. Without the wait the next
    // Space would extend "01 B" and no pause would be requested.
    QTest::qWait(QApplication::keyboardInputInterval() + 100); // the search is over
    QTest::keyClick(&list, Qt::Key_Space);
    QCOMPARE(pauses.count(), 1);
    QTest::keyClick(&list, Qt::Key_Right);
    QTest::keyClick(&list, Qt::Key_Left);
    QCOMPARE(steps.count(), 2);
    // The signal's first argument is the direction: +1 for Right, -1 for Left.
    QCOMPARE(steps.at(0).at(0).toInt(), +1);
    QCOMPARE(steps.at(1).at(0).toInt(), -1);
    QCOMPARE(list.itemIndex(), 1); // Left and Right move no row
    QTest::keyClick(&list, Qt::Key_Down);
    QCOMPARE(list.itemIndex(), 2);
    QTest::keyClick(&list, Qt::Key_Home);
    QCOMPARE(list.itemIndex(), 0);
    // Still the one request from the lone Space: Left, Right, Down and Home added none.
    QCOMPARE(pauses.count(), 1);
}

SORVELIN_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
