// The sound server restarted under the player, as a package upgrade or a user does: a server
// of each test's own, killed and started again while a track plays, is paused or is stopped.
// With SORVELIN_SOUND_SERVER=pipewire it is a whole PipeWire.
#include "app/unit1.h"
#include "mpris/mprisservice.h"
#include "platform/audio/mediadevice.h"
#include "platform/controls/listbox.h"
#include "platform/controls/progressbar.h"
#include "platform/controls/statictext.h"
#include "platform/mediabar/mediaplayer.h"
#include "support/fixtures.h"
#include "support/modal.h"
#include "support/ownserver.h"
#include "support/sessionbus.h"
#include "support/sound.h"
#include "support/testmain.h"
#include "support/window.h"
#include "tracks/fillmp3list.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>
#include <optional>

namespace {

// Counts the message boxes that open, closing each.
class BoxWatch {
public:
    BoxWatch() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (!box || !box->isVisible() || box->property("counted").toBool())
                    continue;
                box->setProperty("counted", true);
                texts << box->text();
                QTimer::singleShot(0, box, [box] { box->button(QMessageBox::Ok)->click(); });
            }
        });
        timer_.start();
    }
    QStringList texts;

private:
    QTimer timer_;
};

} // namespace

class TestServerRestart : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void aServerBackWithinTheWaitPlaysOnWithoutABox();
    void noServerWithinTheWaitIsOneBoxThenPlayWorksOnceOneIsBack();
    void aCommandEndsTheWait_data();
    void aCommandEndsTheWait();
    void aRestartWhilePausedOrStoppedChangesNothing_data();
    void aRestartWhilePausedOrStoppedChangesNothing();

private:
    QAbstractButton* button(TMPBtnType b) const { return form->tarvoli->button(b); }
    TMPModes mode() const { return form->tarvoli->mode(); }
    int position() const { return form->tarvoli->position(); }
    // Plays the long track until it has been heard for a second.
    void playForASecond() {
        form->mp3List->setItemIndex(rowOfTrack(*form->mp3List, "long.mp3"));
        QTRY_COMPARE_WITH_TIMEOUT(form->Progress->max(), 20000, 5000);
        button(TMPBtnType::btPlay)->click();
        QTRY_VERIFY_WITH_TIMEOUT(position() >= 1000, 5000);
    }
    // The device pauses on the audio thread; the bar shows it from the event loop.
    void awaitPausedByTheLoss() {
        QTRY_VERIFY_WITH_TIMEOUT(mode() == TMPModes::Paused &&
                                     button(TMPBtnType::btPlay)->isEnabled(),
                                 3000);
    }
    QString playbackStatus() {
        QDBusMessage get = QDBusMessage::createMethodCall(
            "org.mpris.MediaPlayer2.sorvelin", "/org/mpris/MediaPlayer2",
            "org.freedesktop.DBus.Properties", "Get");
        get << QString("org.mpris.MediaPlayer2.Player") << QString("PlaybackStatus");
        const QDBusMessage reply = client->call(get, QDBus::BlockWithGui, 5000);
        return reply.arguments().value(0).value<QDBusVariant>().variant().toString();
    }

    QTemporaryDir tracks;
    PrivateSessionBus bus;
    std::optional<QDBusConnection> client;
    std::unique_ptr<QTemporaryDir> serverDir;
    std::unique_ptr<OwnSoundServer> server;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<MprisService> mpris;
    int connections = 0;
};

void TestServerRestart::initTestCase() {
    pinUntranslatedMessages();
    REQUIRE_SOUND_SERVER();
    QVERIFY(fixtures::makeMp3(tracks.filePath("long.mp3"), {440, 20.0}, {"-b", "96"}));
    QVERIFY(fixtures::makeMp3(tracks.filePath("other.mp3"), {660, 1.0}, {"-b", "96"}));
    QVERIFY(bus.start());
    client.emplace(QDBusConnection::connectToBus(bus.address(), "restart-client"));
}

void TestServerRestart::init() {
    serverDir = std::make_unique<QTemporaryDir>();
    server = std::make_unique<OwnSoundServer>(serverDir->path(), OwnSoundServer::Kind::AsTheSuite);
    QVERIFY(server->start());
    form = std::make_unique<TForm1>(); // its device connects to that server
    const QString name = QString("restart-player-%1").arg(++connections);
    mpris = std::make_unique<MprisService>(*form, QDBusConnection::connectToBus(bus.address(), name));
    form->txtFolder->setCaption(QFile::encodeName(tracks.path()) + '/');
    FillMp3List(form->txtFolder->caption(), form->mp3List->items());
    form->show();
}

void TestServerRestart::cleanup() {
    mpris.reset();
    form.reset();
    server.reset();
    serverDir.reset();
}

// Gone while playing: paused at once where the sound broke off, on the bar and the bus; back
// within the wait: the track goes on from there, with no box.
void TestServerRestart::aServerBackWithinTheWaitPlaysOnWithoutABox() {
    BoxWatch boxes;
    playForASecond();
    QTRY_COMPARE(playbackStatus(), QString("Playing"));
    const int heard = position();
    server->kill();
    awaitPausedByTheLoss();
    QTRY_COMPARE(playbackStatus(), QString("Paused"));
    const int at = position();
    QVERIFY2(at >= heard - 50 && at < heard + 1500,
             qPrintable(QString("paused at %1 ms, %2 ms had been heard").arg(at).arg(heard)));
    QVERIFY(button(TMPBtnType::btPlay)->isEnabled());

    QVERIFY(server->start());
    QTRY_COMPARE_WITH_TIMEOUT(mode(), TMPModes::Playing, 5000);
    const int resumed = position();
    QVERIFY2(resumed >= at && resumed < at + 500,
             qPrintable(QString("went on at %1 ms, paused at %2 ms").arg(resumed).arg(at)));
    QTRY_COMPARE(playbackStatus(), QString("Playing"));
    QTRY_VERIFY_WITH_TIMEOUT(position() >= at + 500, 5000);
    QCOMPARE(boxes.texts, QStringList());
    button(TMPBtnType::btStop)->click();
}

// No server by the end of the wait: one box in the form of the connection's errors; the track
// stays paused there, and Play plays it once a server is back.
void TestServerRestart::noServerWithinTheWaitIsOneBoxThenPlayWorksOnceOneIsBack() {
    BoxWatch boxes;
    playForASecond();
    server->kill();
    awaitPausedByTheLoss();
    const int at = position();
    QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 1, 20000);
    QVERIFY2(boxes.texts.first().startsWith("Cannot connect to the sound server: "),
             qPrintable(boxes.texts.first()));
    QVERIFY(!form->tarvoli->deviceForTesting().awaitingServer());
    QCOMPARE(mode(), TMPModes::Paused);
    QCOMPARE(position(), at);

    QVERIFY(server->start());
    button(TMPBtnType::btPlay)->click();
    QCOMPARE(mode(), TMPModes::Playing);
    QTRY_VERIFY_WITH_TIMEOUT(position() >= at + 300, 5000);
    QCOMPARE(boxes.texts.size(), 1);
    button(TMPBtnType::btStop)->click();
}

void TestServerRestart::aCommandEndsTheWait_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("Stop") << "Stop";
    QTest::newRow("Play") << "Play";
    QTest::newRow("a new selection") << "select";
}

// Stop, Play or another selection while the player waits for the server: the wait ends and
// the command does what it does without a server; a server back later plays nothing.
void TestServerRestart::aCommandEndsTheWait() {
    QFETCH(QString, command);
    playForASecond();
    server->kill();
    awaitPausedByTheLoss();
    QVERIFY(form->tarvoli->deviceForTesting().awaitingServer());
    if (command == "Stop") {
        button(TMPBtnType::btStop)->click();
        QCOMPARE(mode(), TMPModes::Stopped);
    } else if (command == "Play") {
        BoxWatch seen;
        button(TMPBtnType::btPlay)->click();
        QTRY_COMPARE_WITH_TIMEOUT(seen.texts.size(), 1, BoxTimeoutMs);
        const QString text = seen.texts.first();
        QVERIFY2(text.startsWith("Cannot connect to the sound server: "), qPrintable(text));
    } else {
        // The load of another track connects as any does: without a server, its box.
        const SeenBox box = expectMessageBox([&] {
            form->mp3List->setItemIndex(rowOfTrack(*form->mp3List, "other.mp3"));
        });
        QVERIFY2(box.text.startsWith("Cannot connect to the sound server: "), qPrintable(box.text));
    }
    QVERIFY(!form->tarvoli->deviceForTesting().awaitingServer());
    const TMPModes after = mode();
    QVERIFY(server->start());
    BoxWatch boxes;
    QTest::qWait(1000); // what must not happen: the track going on by itself, a box
    QCOMPARE(mode(), after);
    QCOMPARE(boxes.texts, QStringList());
}

void TestServerRestart::aRestartWhilePausedOrStoppedChangesNothing_data() {
    QTest::addColumn<bool>("paused"); // else stopped
    QTest::newRow("paused") << true;
    QTest::newRow("stopped") << false;
}

// A restart while nothing plays changes nothing that shows; Play then plays from where the
// track stood.
void TestServerRestart::aRestartWhilePausedOrStoppedChangesNothing() {
    QFETCH(bool, paused);
    BoxWatch boxes;
    playForASecond();
    button(paused ? TMPBtnType::btPause : TMPBtnType::btStop)->click();
    const TMPModes before = mode();
    const int at = position();
    server->kill();
    QTest::qWait(500); // what must not happen: anything the user sees
    QCOMPARE(mode(), before);
    QCOMPARE(position(), at);
    QVERIFY(!form->tarvoli->deviceForTesting().awaitingServer());
    QVERIFY(server->start());
    QTest::qWait(500);
    QCOMPARE(mode(), before);
    QCOMPARE(position(), at);

    button(TMPBtnType::btPlay)->click();
    QCOMPARE(mode(), TMPModes::Playing);
    const int from = position();
    QVERIFY2(from >= at && from < at + 300,
             qPrintable(QString("played from %1 ms, stood at %2 ms").arg(from).arg(at)));
    QTRY_VERIFY_WITH_TIMEOUT(position() >= at + 300, 5000);
    QCOMPARE(boxes.texts, QStringList());
    button(TMPBtnType::btStop)->click();
}

SORVELIN_TEST_MAIN(TestServerRestart)
#include "tst_serverrestart.moc"
