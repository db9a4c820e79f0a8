// The player on a private session bus as MPRIS2: driven by QtDBus calls and by playerctl,
// heard on the private sound server, and checked against the window.
#include "app/unit1.h"
#include "mpris/mprisservice.h"
#include "mpris/trackmetadata.h"
#include "platform/controls/listbox.h"
#include "platform/controls/messagebox.h"
#include "platform/controls/progressbar.h"
#include "platform/controls/statictext.h"
#include "platform/mediabar/mediaplayer.h"
#include "platform/system/fileuri.h"
#include "support/fixtures.h"
#include "support/modal.h"
#include "support/ownserver.h"
#include "support/recording.h"
#include "support/sessionbus.h"
#include "support/sound.h"
#include "support/testmain.h"
#include "support/window.h"
#include "tracks/fillmp3list.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMap>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <limits>
#include <optional>
#include <unistd.h>

namespace {

// The name the first player on a bus gets. A second one there adds ".instance" and its PID, which
// secondInstanceTakesAnInstanceName checks and init() relies on.
const QString Service = QStringLiteral("org.mpris.MediaPlayer2.sorvelin");
const QString Path = QStringLiteral("/org/mpris/MediaPlayer2");
const QString Root = QStringLiteral("org.mpris.MediaPlayer2");
const QString Player = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString Properties = QStringLiteral("org.freedesktop.DBus.Properties");
// The level given to firstSound as the border between silence and sound.
constexpr float Quiet = 0.02f;

// A D-Bus a{sv} as it arrives in a reply or signal.
QVariantMap toMap(const QVariant& v) {
    // QtDBus leaves a nested container undecoded as a QDBusArgument until it is cast to a type; a
    // map that is already decoded takes the second way.
    if (v.canConvert<QDBusArgument>())
        return qdbus_cast<QVariantMap>(v.value<QDBusArgument>());
    return v.toMap();
}

// Properties.Get answers with a variant inside the reply, which QtDBus delivers as a QDBusVariant;
// other values pass through unchanged.
QVariant unwrap(const QVariant& v) {
    return v.canConvert<QDBusVariant>() ? v.value<QDBusVariant>().variant() : v;
}

} // namespace

// Lets the player's window see the bus while a call is under way.
class Client {
public:
    // Connection names are shared by the whole process, and connecting under a name in use returns
    // the old connection. So one Client may live at a time.
    explicit Client(const QString& address)
        : bus_(QDBusConnection::connectToBus(address, "mpris-test-client")) {}
    // Frees the name, so that the next test's Client gets a fresh connection with none of this
    // one's signal subscriptions.
    ~Client() { QDBusConnection::disconnectFromBus("mpris-test-client"); }

    QDBusConnection& bus() { return bus_; }
    QDBusMessage call(const QString& interface, const QString& method,
                      const QVariantList& args = {}) {
        QDBusMessage m = QDBusMessage::createMethodCall(Service, Path, interface, method);
        m.setArguments(args);
        // The service answers from this same thread. BlockWithGui keeps the event loop running
        // while it waits; a plain blocking call would hold up its own answer until the 5000 ms ran
        // out.
        return bus_.call(m, QDBus::BlockWithGui, 5000);
    }
    // An error reply gives an invalid QVariant, which reads as false, 0 or an empty string once
    // converted. A check that expects such a value cannot tell it from a failed call.
    QVariant property(const QString& interface, const QString& name) {
        const QDBusMessage reply = call(Properties, "Get", {interface, name});
        return reply.type() == QDBusMessage::ReplyMessage ? unwrap(reply.arguments().value(0))
                                                          : QVariant();
    }
    QVariantMap metadata() { return toMap(property(Player, "Metadata")); }
    QString status() { return property(Player, "PlaybackStatus").toString(); }

private:
    QDBusConnection bus_;
};

class TestMpris : public QObject {
    Q_OBJECT
public slots:
    // What the client hears of the player's signals.
    void onChanged(const QString& interface, const QVariantMap& changed, const QStringList&) {
        // PropertiesChanged names the interface it speaks of, and the root interface's changes are
        // left out. One signal makes one entry, so the list's size counts announcements.
        if (interface == Player)
            announced.append(changed);
    }
    void onSeeked(qlonglong position) { seeked.append(position); }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void rootInterfaceSaysWhoThePlayerIs();
    void secondInstanceTakesAnInstanceName();
    void metadataIsWhatTheWindowShows();
    void thePlayKeyPlaysWhatIsListed_data();
    void thePlayKeyPlaysWhatIsListed();
    void metadataOfFilesWithoutTagOrUtf8Name();
    void playerctlDrivesTheBar_data();
    void playerctlDrivesTheBar();
    void everyChangeIsAnnounced();
    void repeatAtTheEndIsASeekToZero();
    void badCallsGetErrorsOrClamping_data();
    void badCallsGetErrorsOrClamping();
    void volumeIsANumberThatMixersOffer_data();
    void volumeIsANumberThatMixersOffer();
    void withoutABusNothingChanges();
    void aBoxHoldsBackTheBus_data();
    void aBoxHoldsBackTheBus();
    void aHeldMediaKeyWithABoxOpen();
    void commandsWaitForAddsDialog();
    void coverIsOffered_data();
    void coverIsOffered();
    void mixersSeeAndSetTheStream();
    void openUriWaitsForAnOpenBox();

private:
    int rowOf(const QByteArray& name) const { return rowOfTrack(*form->mp3List, name); }
    // Moving the index also loads the track into the bar, so metadata and position can be checked
    // right after this.
    void select(const QByteArray& name) { form->mp3List->setItemIndex(rowOf(name)); }
    QAbstractButton* button(TMPBtnType b) const { return form->tarvoli->button(b); }
    // Runs playerctl against the private bus while the window answers.
    bool playerctl(const QStringList& args, QString* out = nullptr);

    // Members go in reverse order: client and service before the form that the service refers to,
    // and the bus last of all.
    PrivateSessionBus sessionBus;
    QTemporaryDir runtime;
    QTemporaryDir dir;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<MprisService> service;
    std::unique_ptr<Client> client;
    // Numbers the service's connections, so that each init() connects under a name not used
    // before.
    int connections = 0;
    // Filled by onChanged, newest last. A test that subscribes clears it first.
    QList<QVariantMap> announced;
    QList<qlonglong> seeked;
};

// Builds the tracks once for all tests. They share this folder, so a test that deletes or alters
// files has to work on copies.
void TestMpris::initTestCase() {
    REQUIRE_SOUND_SERVER();
    // Embedded covers are saved below the runtime folder: one of this test's own.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QVERIFY2(sessionBus.start(), "dbus-daemon did not start");
    const QStringList tags = {"--id3v1-only", "--tt",     "First",  "--ta", "Tester",
                              "--tl",         "Fixtures", "--ty",   "2026", "--tc",
                              "one",          "--tg",     "Ambient"};
    // The second number in the braces is the length in seconds: 1.0 here becomes the mpris:length
    // of 1000000, and 3.0 for b-second.mp3 puts its end at 3000 ms.
    QVERIFY(fixtures::makeMp3(dir.filePath("a-first.mp3"), {440, 1.0},
                              QStringList{"-b", "128"} + tags));
    QVERIFY(fixtures::makeMp3(dir.filePath("b-second.mp3"), {660, 3.0},
                              {"-b", "128", "--id3v1-only", "--tt", "Second"}));
    QVERIFY(fixtures::makeMp3(dir.filePath("c-notag.mp3"), {550, 1.0}, {"-b", "128"}));
    QVERIFY(fixtures::makeMp3(
        dir.filePath("e-id3v2.mp3"), {550, 1.0},
        {"-b", "128", "--id3v2-only", "--tt", "Only in ID3v2", "--ta", "Tester", "--tg", "Jazz"}));
    // A name that is not UTF-8 (Latin-1 "é").
    const QByteArray legacy = QFile::encodeName(dir.path()) + "/d-caf\xe9.mp3";
    // A hard link gives the untagged track a second name that holds the single byte E9. The raw
    // call takes the bytes as they are, where a QString name would go through an encoding.
    QVERIFY(::link(QFile::encodeName(dir.filePath("c-notag.mp3")).constData(),
                   legacy.constData()) == 0);
}

void TestMpris::cleanupTestCase() {
    // QTemporaryDir cannot remove a name that is not UTF-8 itself.
    ::unlink((QFile::encodeName(dir.path()) + "/d-caf\xe9.mp3").constData());
}

// Gives each test a new window with the folder listed but no track selected, and a new service and
// client on the shared bus.
void TestMpris::init() {
    form = std::make_unique<TForm1>();
    form->txtFolder->setCaption(QFile::encodeName(dir.path()) + '/');
    FillMp3List(form->txtFolder->caption(), form->mp3List->items(), form->folderCovers);
    form->show();
    const QString name = QString("mpris-test-service-%1").arg(++connections);
    service = std::make_unique<MprisService>(
        *form, QDBusConnection::connectToBus(sessionBus.address(), name));
    // Also proves that the test before gave the name back: were it still held, this service would
    // carry an ".instance" name and the client's calls would go astray.
    QCOMPARE(service->serviceName(), Service);
    client = std::make_unique<Client>(sessionBus.address());
}

// Takes down in the order of use: the client, the service, its connection and then the form. Two
// tests also call this halfway, followed by init(), to start the player afresh.
void TestMpris::cleanup() {
    client.reset();
    // The connection's name has to be read while the service still exists. After a failed init()
    // there may be no service, hence the test for null.
    const QString name = service ? service->bus().name() : QString();
    service.reset();
    // Resetting the service does not close a named connection; this does, and with it the bus
    // takes the service name back.
    QDBusConnection::disconnectFromBus(name);
    form.reset();
}

bool TestMpris::playerctl(const QStringList& args, QString* out) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", sessionBus.address());
    p.setProcessEnvironment(env);
    p.start("playerctl", QStringList{"--player=sorvelin"} + args);
    if (!p.waitForStarted(5000))
        return false;
    QElapsedTimer t;
    t.start();
    while (p.state() != QProcess::NotRunning && t.elapsed() < 10000)
        QTest::qWait(5); // the window answers the calls meanwhile
    if (out)
        *out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    // The command itself was queued to the event loop: a call made after it is answered after
    // it has run.
    client->status();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Reads the properties in one GetAll, checks the introspection as text, and quits last, since the
// window is gone after that.
void TestMpris::rootInterfaceSaysWhoThePlayerIs() {
    const QDBusMessage reply = client->call(Properties, "GetAll", {Root});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    const QVariantMap root = toMap(reply.arguments().value(0));
    QCOMPARE(root.value("Identity").toString(), QString("Sorvelin"));
    QCOMPARE(root.value("DesktopEntry").toString(), QString("org.example.sorvelin"));
    QCOMPARE(root.value("CanQuit").toBool(), true);
    QCOMPARE(root.value("CanRaise").toBool(), true);
    QCOMPARE(root.value("HasTrackList").toBool(), false);
    QCOMPARE(root.value("CanSetFullscreen").toBool(), false);
    QCOMPARE(root.value("SupportedUriSchemes").toStringList(), QStringList{"file"});
    QCOMPARE(root.value("SupportedMimeTypes").toStringList(), QStringList{"audio/mpeg"});

    const QDBusMessage xml = client->call("org.freedesktop.DBus.Introspectable", "Introspect");
    const QString text = xml.arguments().value(0).toString();
    QVERIFY(text.contains("<interface name=\"org.mpris.MediaPlayer2\">"));
    QVERIFY(text.contains("<interface name=\"org.mpris.MediaPlayer2.Player\">"));
    // Position changes all the time and is not announced: the introspection says so.
    QVERIFY(text.contains("<property name=\"Position\" type=\"x\" access=\"read\"><annotation "
                          "name=\"org.freedesktop.DBus.Property.EmitsChangedSignal\" "
                          "value=\"false\"/>"));

    // Quit closes the window as its close button does.
    QCOMPARE(client->call(Root, "Quit").type(), QDBusMessage::ReplyMessage);
    // The reply to Quit may come before the window has closed, hence the retrying check.
    QTRY_VERIFY(!form->isVisible());
}

// A second player holds an instance name while the first holds the player's name, and takes
// the player's name once the first has gone: the bus always has one player to hand over to.
void TestMpris::secondInstanceTakesAnInstanceName() {
    const QString instance =
        Service + ".instance" + QString::number(QCoreApplication::applicationPid());
    {
        MprisService second(*form, QDBusConnection::connectToBus(sessionBus.address(), "second"));
        QCOMPARE(second.serviceName(), instance);
        const QString first = service->bus().name();
        service.reset();
        QDBusConnection::disconnectFromBus(first);
        QTRY_COMPARE(second.serviceName(), Service);
        const auto owned = [&](const QString& name) {
            return client->bus().interface()->isServiceRegistered(name).value();
        };
        QTRY_VERIFY(!owned(instance));
        QVERIFY(owned(Service));
    }
    QDBusConnection::disconnectFromBus("second");
}

void TestMpris::metadataIsWhatTheWindowShows() {
    QVariantMap m = client->metadata();
    // With no track loaded the map holds the track id alone, and that is the specification's
    // NoTrack path, not an empty map.
    QCOMPARE(m.size(), 1);
    QCOMPARE(m.value("mpris:trackid").value<QDBusObjectPath>().path(),
             QString("/org/mpris/MediaPlayer2/TrackList/NoTrack"));

    select("a-first.mp3");
    m = client->metadata();
    QCOMPARE(m.value("xesam:title").toString(), form->edTitle->text());
    QCOMPARE(m.value("xesam:title").toString(), QString("First"));
    QCOMPARE(m.value("xesam:artist").toStringList(), QStringList{"Tester"});
    QCOMPARE(m.value("xesam:album").toString(), QString("Fixtures"));
    QCOMPARE(m.value("xesam:contentCreated").toString(), QString("2026"));
    QCOMPARE(m.value("xesam:genre").toStringList(), QStringList{"Ambient"});
    QCOMPARE(m.value("xesam:comment").toStringList(), QStringList{"one"});
    // MPRIS counts in microseconds: the 1.0 s track gives 1000000.
    QCOMPARE(m.value("mpris:length").toLongLong(), 1000000LL);
    // The folder's bytes are percent-encoded with "/" left as it is, so the test also holds where
    // the temporary path has unusual characters.
    QCOMPARE(
        m.value("xesam:url").toString(),
        QString("file://" + QFile::encodeName(dir.path()).toPercentEncoding("/") + "/a-first.mp3"));
    // Kept to compare with the id after the reload below; a client that still holds the old id
    // must not be able to seek in the new load.
    const QString firstId = m.value("mpris:trackid").value<QDBusObjectPath>().path();
    QVERIFY(firstId.startsWith("/org/example/sorvelin/track/"));

    // Loading again, even the same track, is a new track id.
    form->mp3List->setItemIndex(rowOf("b-second.mp3"));
    select("a-first.mp3");
    QVERIFY(client->metadata().value("mpris:trackid").value<QDBusObjectPath>().path() != firstId);
}

void TestMpris::metadataOfFilesWithoutTagOrUtf8Name() {
    select("c-notag.mp3");
    QVariantMap m = client->metadata();
    // Without a tag the title falls back to the file name.
    QCOMPARE(m.value("xesam:title").toString(), QString("c-notag.mp3"));
    // Facts that are not known are left out of the map; an empty artist or album would not pass.
    QVERIFY(!m.contains("xesam:artist") && !m.contains("xesam:album"));
    QCOMPARE(m.value("mpris:length").toLongLong(), 1000000LL);

    // A file with an ID3v2 tag only: the facts of the tag that the load read.
    select("e-id3v2.mp3");
    m = client->metadata();
    QCOMPARE(m.value("xesam:title").toString(), QString("Only in ID3v2"));
    QCOMPARE(m.value("xesam:artist").toStringList(), QStringList{"Tester"});
    QCOMPARE(m.value("xesam:genre").toStringList(), QStringList{"Jazz"});
    QVERIFY(!m.contains("xesam:album") && !m.contains("mpris:artUrl"));

    select("d-caf\xe9.mp3");
    m = client->metadata();
    // The URL carries the name's own byte, %E9. Going through text first would give UTF-8's
    // %C3%A9, which names a file that does not exist.
    QVERIFY2(m.value("xesam:url").toString().endsWith("/d-caf%E9.mp3"),
             qPrintable(m.value("xesam:url").toString()));
    // The title is text, so the byte that is not UTF-8 appears there as decodeName renders it.
    QCOMPARE(m.value("xesam:title").toString(), QFile::decodeName("d-caf\xe9.mp3"));
}

void TestMpris::thePlayKeyPlaysWhatIsListed_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("selected"); // before, then closed; "" for no selection
    QTest::addColumn<QByteArray>("played");
    QTest::newRow("play, nothing selected: the first")
        << "play" << QByteArray() << QByteArray("a-first.mp3");
    QTest::newRow("play-pause, nothing selected")
        << "play-pause" << QByteArray() << QByteArray("a-first.mp3");
    QTest::newRow("play, a selected track no longer loaded")
        << "play" << QByteArray("b-second.mp3") << QByteArray("b-second.mp3");
}

// After a folder is listed nothing is loaded: the Play key, the panel's button and playerctl
// play the selected track, else the first, as a double-click would; CanPlay says they can.
// With no track listed there is nothing to play.
void TestMpris::thePlayKeyPlaysWhatIsListed() {
    QFETCH(QString, command);
    QFETCH(QByteArray, selected);
    QFETCH(QByteArray, played);
    if (!selected.isEmpty()) {
        select(selected);
        form->Progress->setMax(0); // as a load does first
        form->tarvoli->close();
    }
    QCOMPARE(form->tarvoli->mode(), TMPModes::NotOpen);
    QCOMPARE(client->property(Player, "CanPlay").toBool(), true);
    QVERIFY(!button(TMPBtnType::btPlay)->isEnabled()); // the bar's own Play stays as it was
    QVERIFY(playerctl({command}));
    QTRY_COMPARE(form->tarvoli->mode(), TMPModes::Playing);
    QCOMPARE(form->mp3List->itemIndex(), rowOf(played));
    QCOMPARE(form->tarvoli->fileName(), form->txtFolder->caption() + played);
    QTRY_COMPARE(client->status(), QString("Playing"));
    form->tarvoli->stop();

    QTemporaryDir empty;
    form->Progress->setMax(0);
    form->tarvoli->close();
    form->txtFolder->setCaption(QFile::encodeName(empty.path()) + '/');
    FillMp3List(form->txtFolder->caption(), form->mp3List->items());
    QTRY_COMPARE(client->property(Player, "CanPlay").toBool(), false);
    client->call(Player, "Play");
    QTest::qWait(200); // for a play that must not come
    QCOMPARE(form->tarvoli->mode(), TMPModes::NotOpen);
}

// Each row sets a track and a state of the bar, gives one command and says what must follow. The
// rows cover moves in the stopped, paused and playing states, since a move keeps the state it
// found.
void TestMpris::playerctlDrivesTheBar_data() {
    QTest::addColumn<QByteArray>("track");
    QTest::addColumn<QString>("before"); // "", "play", "pause": what the bar did first
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("heard");
    QTest::addColumn<QByteArray>("selected");
    QTest::addColumn<bool>("accepted"); // playerctl refuses what the player says it cannot do

    QTest::newRow("play") << QByteArray("b-second.mp3") << "" << QStringList{"play"} << "Playing"
                          << true << QByteArray("b-second.mp3") << true;
    QTest::newRow("play-pause while playing")
        << QByteArray("b-second.mp3") << "play" << QStringList{"play-pause"} << "Paused" << false
        << QByteArray("b-second.mp3") << true;
    QTest::newRow("play-pause while paused")
        << QByteArray("b-second.mp3") << "pause" << QStringList{"play-pause"} << "Playing" << true
        << QByteArray("b-second.mp3") << true;
    QTest::newRow("pause while paused stays paused")
        << QByteArray("b-second.mp3") << "pause" << QStringList{"pause"} << "Paused" << false
        << QByteArray("b-second.mp3") << true;
    QTest::newRow("stop") << QByteArray("b-second.mp3") << "play" << QStringList{"stop"}
                          << "Stopped" << false << QByteArray("b-second.mp3") << true;
    QTest::newRow("next while playing plays the next")
        << QByteArray("a-first.mp3") << "play" << QStringList{"next"} << "Playing" << true
        << QByteArray("b-second.mp3") << true;
    QTest::newRow("next while stopped only selects")
        << QByteArray("a-first.mp3") << "" << QStringList{"next"} << "Stopped" << false
        << QByteArray("b-second.mp3") << true;
    // CanGoPrevious is false on the first row of the list, so playerctl reports failure and the
    // player stays as it was.
    QTest::newRow("previous at the first track does nothing")
        << QByteArray("a-first.mp3") << "" << QStringList{"previous"} << "Stopped" << false
        << QByteArray("a-first.mp3") << false;
    QTest::newRow("next while paused stands paused at the next")
        << QByteArray("a-first.mp3") << "pause" << QStringList{"next"} << "Paused" << false
        << QByteArray("b-second.mp3") << true;
    QTest::newRow("previous while paused")
        << QByteArray("b-second.mp3") << "pause" << QStringList{"previous"} << "Paused" << false
        << QByteArray("a-first.mp3") << true;
    QTest::newRow("previous while playing")
        << QByteArray("b-second.mp3") << "play" << QStringList{"previous"} << "Playing" << true
        << QByteArray("a-first.mp3") << true;
}

// Brings the bar into its state by clicks, sends the command through playerctl, then compares four
// views of the result: playerctl's status, the client's, the window and the recorded sound.
void TestMpris::playerctlDrivesTheBar() {
    QFETCH(QByteArray, track);
    QFETCH(QString, before);
    QFETCH(QStringList, command);
    QFETCH(QString, status);
    QFETCH(bool, heard);
    QFETCH(QByteArray, selected);
    QFETCH(bool, accepted);

    select(track);
    // Pause needs something playing, so "pause" clicks Play here as well and then Pause below.
    if (!before.isEmpty())
        button(TMPBtnType::btPlay)->click();
    if (before == "pause")
        button(TMPBtnType::btPause)->click();
    MonitorRecorder rec(dir.filePath("playerctl.wav"));
    QVERIFY(rec.start());
    QCOMPARE(playerctl(command), accepted);
    // Long enough for sound from before the command to fade out of the last fifth of a second,
    // which is what is judged.
    QTest::qWait(600);
    QString shown;
    QVERIFY(playerctl({"status"}, &shown));
    QCOMPARE(shown, status);
    QCOMPARE(client->status(), status);
    QCOMPARE(form->mp3List->itemIndex(), rowOf(selected));
    // The list's selection and the file open in the bar must not drift apart, whichever of the two
    // the command moved first.
    QCOMPARE(form->tarvoli->fileName(), form->txtFolder->caption() + selected);
    // The bar's buttons show the same state as after a click.
    const bool playing = status == "Playing";
    QCOMPARE(button(TMPBtnType::btPlay)->isEnabled(), !playing);
    // Pause stays enabled while paused, so only "Stopped" disables it.
    QCOMPARE(button(TMPBtnType::btPause)->isEnabled(), status != "Stopped");
    const auto recorded = rec.stop();
    // Start of the last 44100 / 5 = 8820 samples. The min keeps the unsigned subtraction from
    // wrapping: a recording of 5000 samples gives 5000 - 5000 = 0, so the whole of it is searched.
    const std::size_t tail = recorded.size() - std::min<std::size_t>(recorded.size(), 44100 / 5);
    // firstSound gives an index, and one at or past the end means that nothing louder than Quiet
    // was found.
    const bool soundAtEnd = firstSound(recorded, Quiet, tail) < recorded.size();
    QCOMPARE(soundAtEnd, heard);
}

void TestMpris::everyChangeIsAnnounced() {
    QVERIFY(client->bus().connect(Service, Path, Properties, "PropertiesChanged", this,
                                  SLOT(onChanged(QString, QVariantMap, QStringList))));
    announced.clear();
    const auto last = [&](const QString& key) {
        for (int i = announced.size() - 1; i >= 0; --i)
            if (announced[i].contains(key))
                return announced[i].value(key);
        return QVariant();
    };

    select("a-first.mp3"); // a track selected
    QTRY_VERIFY(last("Metadata").isValid());
    QCOMPARE(toMap(last("Metadata")).value("xesam:title").toString(), QString("First"));
    // Play could play before: tracks were listed, and the Play key plays the first of them.
    QCOMPARE(client->property(Player, "CanPlay").toBool(), true);
    QCOMPARE(client->property(Player, "CanGoNext").toBool(), true);

    button(TMPBtnType::btPlay)->click(); // a button
    QTRY_COMPARE(last("PlaybackStatus").toString(), QString("Playing"));
    button(TMPBtnType::btPause)->click();
    QTRY_COMPARE(last("PlaybackStatus").toString(), QString("Paused"));
    QVERIFY(playerctl({"stop"})); // the bus itself
    QTRY_COMPARE(last("PlaybackStatus").toString(), QString("Stopped"));

    form->mp3List->setItemIndex(rowOf("b-second.mp3")); // the selection moved
    QTRY_COMPARE(last("CanGoPrevious").toBool(), true);
    // Closing the old track and opening the new one is one change, announced once.
    QCOMPARE(toMap(last("Metadata")).value("xesam:title").toString(), QString("Second"));
    QCOMPARE(announced.last().value("CanGoPrevious").toBool(), true);

    const int seen = announced.size();
    QTest::qWait(300); // nothing changes: nothing is announced
    QCOMPARE(announced.size(), seen);

    // A folder's tracks come into the list at once, in one change: it is seen all the same.
    QTemporaryDir empty;
    FillMp3List(QFile::encodeName(empty.path()) + '/', form->mp3List->items());
    QTRY_COMPARE(last("CanGoNext"), QVariant(false));
    FillMp3List(form->txtFolder->caption(), form->mp3List->items());
    QTRY_COMPARE(last("CanGoNext"), QVariant(true));
    QCOMPARE(client->property(Player, "CanGoNext").toBool(), true);
}

// The bar repeats its track, and a client that counts the position by itself would run past the
// end unless the jump back is signalled.
void TestMpris::repeatAtTheEndIsASeekToZero() {
    select("a-first.mp3");
    QVERIFY(
        client->bus().connect(Service, Path, Player, "Seeked", this, SLOT(onSeeked(qlonglong))));
    seeked.clear();
    button(TMPBtnType::btPlay)->click();
    // The track lasts 1 s, so the first repeat falls well within the 3 s allowed.
    QTRY_VERIFY_WITH_TIMEOUT(!seeked.isEmpty(), 3000);
    QCOMPARE(seeked.first(), 0LL);
    QCOMPARE(client->status(), QString("Playing"));
    // A seek from the bus is announced with where it landed.
    seeked.clear();
    // playerctl takes seconds while the signal carries microseconds: 0.5 becomes 500000.
    QVERIFY(playerctl({"position", "0.5"}));
    QTRY_VERIFY(!seeked.isEmpty());
    QCOMPARE(seeked.last(), 500000LL);
}

void TestMpris::badCallsGetErrorsOrClamping_data() {
    QTest::addColumn<QString>("interface");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<QString>("error");       // expected error name, empty for a normal reply
    QTest::addColumn<int>("positionMs");      // where the position is after, from 1500 ms
    QTest::addColumn<QByteArray>("selected"); // the track selected after it

    const qlonglong min = std::numeric_limits<qlonglong>::min();
    const qlonglong max = std::numeric_limits<qlonglong>::max();
    const QString badArgs = "org.freedesktop.DBus.Error.InvalidArgs";
    const QString unknown = "org.freedesktop.DBus.Error.UnknownMethod";
    const QVariant track = QVariant::fromValue(QDBusObjectPath("/current"));
    const QVariant stale = QVariant::fromValue(QDBusObjectPath("/org/example/sorvelin/track/0"));

    const QByteArray b = "b-second.mp3";
    QTest::newRow("Seek of INT64 minimum") << Player << "Seek" << QVariantList{min} << "" << 0 << b;
    QTest::newRow("Seek to the end")
        << Player << "Seek" << QVariantList{qlonglong(1500000)} << "" << 3000 << b;
    QTest::newRow("Seek past the end acts as Next")
        << Player << "Seek" << QVariantList{max} << "" << 0 << QByteArray("c-notag.mp3");
    QTest::newRow("Seek with a string")
        << Player << "Seek" << QVariantList{"far"} << unknown << 1500 << b;
    QTest::newRow("SetPosition past the end does nothing")
        << Player << "SetPosition" << QVariantList{track, qlonglong(3000001)} << "" << 1500 << b;
    QTest::newRow("SetPosition negative does nothing")
        << Player << "SetPosition" << QVariantList{track, qlonglong(-1)} << "" << 1500 << b;
    QTest::newRow("SetPosition with a stale track id")
        << Player << "SetPosition" << QVariantList{stale, qlonglong(0)} << "" << 1500 << b;
    QTest::newRow("SetPosition within the track")
        << Player << "SetPosition" << QVariantList{track, qlonglong(250000)} << "" << 250 << b;
    QTest::newRow("unknown method")
        << Player << "Shuffle" << QVariantList{} << unknown << 1500 << b;
    QTest::newRow("OpenUri of another scheme")
        << Player << "OpenUri" << QVariantList{"http://example.invalid/a.mp3"}
        << "org.freedesktop.DBus.Error.NotSupported" << 1500 << b;
    QTest::newRow("OpenUri of another machine's file")
        << Player << "OpenUri" << QVariantList{"file://otherhost/evil/planted.mp3"} << badArgs
        << 1500 << b;
    QTest::newRow("OpenUri of a file URI with no absolute path")
        << Player << "OpenUri" << QVariantList{"FILE:planted.mp3"} << badArgs << 1500 << b;
    QTest::newRow("setting a read-only property")
        << Properties << "Set"
        << QVariantList{Player, "PlaybackStatus", QVariant::fromValue(QDBusVariant("Playing"))}
        << "org.freedesktop.DBus.Error.PropertyReadOnly" << 1500 << b;
    QTest::newRow("setting a property of the wrong type")
        << Properties << "Set"
        << QVariantList{Player, "Rate", QVariant::fromValue(QDBusVariant("fast"))} << "*" << 1500
        << b;
    QTest::newRow("setting LoopStatus keeps Track")
        << Properties << "Set"
        << QVariantList{Player, "LoopStatus", QVariant::fromValue(QDBusVariant("None"))} << ""
        << 1500 << b;
    QTest::newRow("setting Shuffle keeps it off")
        << Properties << "Set"
        << QVariantList{Player, "Shuffle", QVariant::fromValue(QDBusVariant(true))} << "" << 1500
        << b;
}

void TestMpris::badCallsGetErrorsOrClamping() {
    QFETCH(QString, interface);
    QFETCH(QString, method);
    QFETCH(QVariantList, args);
    QFETCH(QString, error);
    QFETCH(int, positionMs);
    QFETCH(QByteArray, selected);

    select("b-second.mp3");
    // Halfway through the track, so that a move in either direction shows.
    form->tarvoli->seek(1500);
    const QVariant current = client->metadata().value("mpris:trackid");
    // Puts the loaded track's id in place of "/current". This has to follow the select above,
    // since a new load gives a new id.
    for (QVariant& arg : args) {
        if (arg.canConvert<QDBusObjectPath>() && arg.value<QDBusObjectPath>().path() == "/current")
            arg = current;
    }
    const QDBusMessage reply = client->call(interface, method, args);
    // A command may be carried out after its reply, so the event loop gets 100 ms before the state
    // is read.
    QTest::qWait(100);
    QCOMPARE(reply.type(),
             error.isEmpty() ? QDBusMessage::ReplyMessage : QDBusMessage::ErrorMessage);
    if (!error.isEmpty() && error != "*")
        QCOMPARE(reply.errorName(), error);
    QVERIFY(!QApplication::activeModalWidget()); // no error box
    // None of these calls may start the track, not even the one that moves to the next.
    QCOMPARE(form->tarvoli->mode(), TMPModes::Stopped);
    QCOMPARE(form->tarvoli->position(), positionMs);
    // The bar counts milliseconds and the bus microseconds: 1500 becomes 1500000.
    QCOMPARE(client->property(Player, "Position").toLongLong(), qlonglong(positionMs) * 1000);
    QCOMPARE(client->property(Player, "LoopStatus").toString(), QString("Track"));
    QCOMPARE(client->property(Player, "Shuffle").toBool(), false);
    QCOMPARE(form->mp3List->itemIndex(), rowOf(selected));
}

void TestMpris::volumeIsANumberThatMixersOffer_data() {
    QTest::addColumn<double>("set");
    QTest::addColumn<double>("readBack");
    const double inf = std::numeric_limits<double>::infinity();
    const double mixersMost = TMediaPlayer::maxUiVolume();
    QTest::newRow("half") << 0.5 << 0.5;
    // 0.8 is the volume set before the call, so reading it back means that the value was ignored.
    // Values that are not finite are ignored, while finite ones out of range are clamped.
    QTest::newRow("not a number leaves it") << std::numeric_limits<double>::quiet_NaN() << 0.8;
    QTest::newRow("infinity leaves it") << inf << 0.8;
    QTest::newRow("minus infinity leaves it") << -inf << 0.8;
    QTest::newRow("below silence is silence") << -0.5 << 0.0;
    QTest::newRow("past what mixers offer is their most") << 5.0 << mixersMost;
    QTest::newRow("their most") << mixersMost << mixersMost;
}

void TestMpris::volumeIsANumberThatMixersOffer() {
    QFETCH(double, set);
    QFETCH(double, readBack);
    // PulseAudio's volume scale is cubic, so +11 dB is the cube root of 10^(11/20), about 1.525.
    QVERIFY(qAbs(TMediaPlayer::maxUiVolume() - 1.5254) < 0.001); // PulseAudio's +11 dB
    // No row sets 0.8, so an ignored value and an accepted one cannot look alike.
    form->tarvoli->setVolume(0.8);
    client->call(Properties, "Set", {Player, "Volume", QVariant::fromValue(QDBusVariant(set))});
    const double now = client->property(Player, "Volume").toDouble();
    // This also catches a stored NaN: a comparison with NaN is false, so the check would fail.
    QVERIFY2(qAbs(now - readBack) < 1e-4, qPrintable(QString::number(now)));
    // The bus and the bar must agree, so a value that the service merely remembered would not
    // pass.
    QVERIFY(qAbs(form->tarvoli->volume() - readBack) < 1e-4);
    form->tarvoli->setVolume(1.0);
}

void TestMpris::withoutABusNothingChanges() {
    QElapsedTimer t;
    t.start();
    // Nothing listens at this address, so the service starts with a connection that is not open.
    MprisService none(*form, QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "dead"));
    const qint64 took = t.elapsed();
    QDBusConnection::disconnectFromBus("dead");
    QVERIFY(none.serviceName().isEmpty());
    // The time covers the connection attempt as well: a desktop without a bus must not delay the
    // start of the player.
    QVERIFY2(took < 100, qPrintable(QString("%1 ms").arg(took)));
    select("a-first.mp3");
    QCOMPARE(form->edTitle->text(), QString("First"));
    // The track loads as usual: 1.0 s gives a progress maximum of 1000 ms.
    QCOMPARE(form->Progress->max(), 1000);
    QVERIFY(!QApplication::activeModalWidget());
}

void TestMpris::aBoxHoldsBackTheBus_data() {
    QTest::addColumn<QString>("fault");     // "gone": the tracks deleted; "server": no server
    QTest::addColumn<QStringList>("calls"); // sent at once, as a burst of media keys would

    QStringList steps;
    for (int i = 0; i < 10; ++i)
        steps << "Next"
              << "Previous";
    QTest::newRow("tracks deleted, next and previous") << "gone" << steps;
    QTest::newRow("no sound server, play") << "server" << QStringList(20, "Play");
    QTest::newRow("no sound server, every command")
        << "server"
        << QStringList{"Play", "PlayPause", "Pause", "Stop", "Next", "Previous", "Seek", "Play"};
}

// A failing bus command shows one error box, at most one at a time; a command that comes while
// a box is open closes it as its OK would (a media key works whatever is open), and what the bus
// had asked for before the box opened is dropped. How many calls of the burst come before the
// first box depends on when the bus delivers them, so no fixed row is expected: the row ends
// where the last command that ran left it.
void TestMpris::aBoxHoldsBackTheBus() {
    QFETCH(QString, fault);
    QFETCH(QStringList, calls);

    // For the server's fault, a server of this test's own, killed once the track is loaded.
    QTemporaryDir tracks;
    std::optional<OwnSoundServer> server;
    if (fault == "server") {
        server.emplace(tracks.path());
        QVERIFY(server->start());
        cleanup();
        init(); // a device that connects to that server
    }
    for (const char* name : {"a-first.mp3", "b-second.mp3", "c-notag.mp3"})
        QVERIFY(QFile::copy(dir.filePath(name), tracks.filePath(name)));
    const QByteArray folder = QFile::encodeName(tracks.path()) + '/';
    form->txtFolder->setCaption(folder);
    FillMp3List(folder, form->mp3List->items());
    select("a-first.mp3");
    QCOMPARE(form->tarvoli->mode(), TMPModes::Stopped);
    if (fault == "gone") {
        for (const char* name : {"a-first.mp3", "b-second.mp3", "c-notag.mp3"})
            QVERIFY(QFile::remove(tracks.filePath(name)));
    } else {
        server->kill();
    }

    // Every box is read, held open for a while and closed; meanwhile a property is read.
    int mostAtOnce = 0, boxes = 0;
    QString statusWhileOpen;
    bool closedByPlay = false;
    QString firstText, lastText;
    QTimer watch;
    watch.setInterval(5);
    connect(&watch, &QTimer::timeout, this, [&] {
        int open = 0;
        QPointer<QMessageBox> shown;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible())
                continue;
            ++open;
            shown = box;
            if (box->property("seen").toBool())
                continue;
            box->setProperty("seen", true);
            if (++boxes == 1)
                firstText = box->text();
            lastText = box->text();
            QTimer::singleShot(300, box, [box] { box->button(QMessageBox::Ok)->click(); });
        }
        mostAtOnce = std::max(mostAtOnce, open);
        if (open && statusWhileOpen.isEmpty()) {
            statusWhileOpen = client->status();
            client->call(Player, "Play");
            closedByPlay = !shown || !shown->isVisible();
        }
    });
    watch.start();
    QList<QDBusPendingCall> replies;
    for (const QString& method : calls) {
        QDBusMessage m = QDBusMessage::createMethodCall(Service, Path, Player, method);
        if (method == "Seek")
            m.setArguments({qlonglong(500000)});
        replies.append(client->bus().asyncCall(m, 5000));
    }
    for (QDBusPendingCall& reply : replies)
        QTRY_VERIFY(reply.isFinished());
    // Nothing left to run once the last box has closed: no box opens for longer than one is
    // held open.
    for (int quiet = -1, tries = 0; quiet != boxes; ++tries) {
        QVERIFY(tries < calls.size() + 2);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        quiet = boxes;
        QTest::qWait(500);
    }
    watch.stop();

    QCOMPARE(mostAtOnce, 1);
    QVERIFY2(boxes >= 1 && boxes < calls.size(), qPrintable(QString::number(boxes)));
    QVERIFY2(fault == "gone" ? firstText.endsWith("does not exist!")
                             : firstText.startsWith("Cannot connect to the sound server: "),
             qPrintable(firstText));
    QCOMPARE(statusWhileOpen, QString("Stopped"));
    QVERIFY(closedByPlay);
    const int row = form->mp3List->itemIndex();
    QVERIFY(row >= 0 && row < 3);
    const QByteArray selected = form->mp3List->items().item(row);
    if (fault == "gone") {
        // Every step that moved the row met a deleted track and named it; a step that did not
        // move (Previous on the first row) named none.
        QVERIFY2(lastText.contains(QFile::decodeName(selected)),
                 qPrintable(lastText + " / " + QFile::decodeName(selected)));
    } else {
        // What is selected is what is loaded: no step was half done.
        QCOMPARE(form->tarvoli->fileName(), folder + selected);
    }
    // Without a server nothing plays; the Play given while a box was open may play the track
    // still open when its file was deleted.
    if (fault == "server")
        QCOMPARE(form->tarvoli->mode() == TMPModes::Playing, false);
    if (form->tarvoli->mode() != TMPModes::NotOpen)
        form->tarvoli->stop();
}

// A media key held down while a box is open: 10,000 PlayPause calls. The first closes the box;
// each plays or pauses at once; no box piles up, and nothing is left to run afterwards.
void TestMpris::aHeldMediaKeyWithABoxOpen() {
    select("b-second.mp3");
    int mostAtOnce = 0;
    QTimer watch;
    watch.setInterval(5);
    connect(&watch, &QTimer::timeout, this, [&] {
        int open = 0;
        // The condition is a bool and adds 1 for each visible message box.
        for (QWidget* w : QApplication::topLevelWidgets())
            open += qobject_cast<QMessageBox*>(w) && w->isVisible();
        mostAtOnce = std::max(mostAtOnce, open);
    });
    watch.start();
    QList<QDBusPendingCall> replies;
    // The first function opens the box and blocks in it; the second runs inside the box's event
    // loop, so the calls are sent while it is open.
    answerModal(
        [] { ShowMessage("A box of the window's own"); },
        [&](QWidget*) {
            // The long timeout of 20000 ms is for the last calls, which wait behind thousands of
            // others.
            for (int i = 0; i < 10000; ++i)
                replies.append(client->bus().asyncCall(
                    QDBusMessage::createMethodCall(Service, Path, Player, "PlayPause"), 20000));
            // The first press closes the box, as its OK would.
            QTRY_VERIFY(!QApplication::activeModalWidget());
        });
    // Unlike commands dropped because of an error box, each press here must get a normal reply.
    for (QDBusPendingCall& reply : replies) {
        QTRY_VERIFY_WITH_TIMEOUT(reply.isFinished(), 20000);
        QVERIFY(!reply.isError());
    }
    QTRY_VERIFY(!QApplication::activeModalWidget());
    watch.stop();
    QCOMPARE(mostAtOnce, 1);
    // Either mode will do: how the toggles fall is not fixed, but the track must not end up
    // stopped or closed.
    QVERIFY(form->tarvoli->mode() == TMPModes::Playing ||
            form->tarvoli->mode() == TMPModes::Paused);
    // One more press answers as ever, once what the storm queued has run: the mode stands
    // for 0.6 s.
    TMPModes was = form->tarvoli->mode();
    // A reading that differs sets the count back to 0. The 50 turns end the wait after 10 s if the
    // mode does not settle.
    for (int stable = 0, turns = 0; stable < 3 && turns < 50; ++turns) {
        QTest::qWait(200);
        stable = form->tarvoli->mode() == was ? stable + 1 : 0;
        was = form->tarvoli->mode();
    }
    QCOMPARE(client->call(Player, "PlayPause").type(), QDBusMessage::ReplyMessage);
    // was holds the settled mode, so a change now can be put down to this one press.
    QTRY_VERIFY(form->tarvoli->mode() != was);
    form->tarvoli->stop();
}

// While ADD's dialog is open, the bus's commands wait for it; the folder chosen there is listed
// first, and then the newest command runs on it (Next selects its first track).
void TestMpris::commandsWaitForAddsDialog() {
    QTemporaryDir other;
    // New file names but the known tags: the title "First" below proves that x.mp3 of the new
    // folder was loaded.
    QVERIFY(QFile::copy(dir.filePath("a-first.mp3"), other.filePath("x.mp3")));
    QVERIFY(QFile::copy(dir.filePath("b-second.mp3"), other.filePath("y.mp3")));
    QByteArray shownMeanwhile;
    answerModal([&] { form->btnOpenFolder->click(); },
                [&](QWidget* modal) {
                    auto* dialog = qobject_cast<QFileDialog*>(modal);
                    QVERIFY(dialog);
                    // Both are answered at once though they wait for the dialog. Next comes last
                    // and is the one that has to run.
                    for (const char* method : {"Previous", "Next"})
                        QCOMPARE(client->call(Player, method).type(), QDBusMessage::ReplyMessage);
                    QTest::qWait(200);
                    shownMeanwhile = form->txtFolder->caption();
                    QVERIFY(dialog->isVisible()); // the commands left it open
                    // "fileNameEdit" is the name of the line edit in Qt's own file dialog, so this
                    // needs that dialog and not the desktop's native one.
                    dialog->findChild<QLineEdit*>("fileNameEdit")->setText(other.path());
                    // accept is protected in QFileDialog but public in QDialog; the call is
                    // virtual, so the file dialog's own version still runs.
                    static_cast<QDialog*>(dialog)->accept();
                });
    // While the dialog was open the old folder was still shown, so neither command ran ahead of
    // the choice.
    QCOMPARE(shownMeanwhile, QFile::encodeName(dir.path()) + '/');
    QTRY_COMPARE(form->txtFolder->caption(), QFile::encodeName(other.path()) + '/');
    QTRY_COMPARE(form->mp3List->itemIndex(), 0); // Next, the newest, on the new folder
    QCOMPARE(form->edTitle->text(), QString("First"));
}

void TestMpris::coverIsOffered_data() {
    QTest::addColumn<QString>("embedded");   // the picture's type in the tag, or none
    QTest::addColumn<QStringList>("beside"); // images in the track's folder
    QTest::addColumn<QString>("expected");   // "embedded", a name beside, or "" for none

    QTest::newRow("front cover in the tag") << "FRONT_COVER" << QStringList{} << "embedded";
    QTest::newRow("any picture in the tag, before one beside")
        << "OTHER" << QStringList{"cover.jpg"} << "embedded";
    QTest::newRow("beside the track, any letter case")
        << "" << QStringList{"Folder.JPG"} << "Folder.JPG";
    QTest::newRow("cover before folder, .jpg before .png")
        << "" << QStringList{"folder.jpg", "cover.png", "COVER.jpeg"} << "COVER.jpeg";
    // Each name in its turn, the ones before it absent.
    QTest::newRow("front") << "" << QStringList{"album.png", "front.jpg", "scan.jpg"}
                           << "front.jpg";
    QTest::newRow("album") << "" << QStringList{"album.png", "scan.jpg"} << "album.png";
    QTest::newRow("other names are no cover") << "" << QStringList{"scan.jpg", "cover.gif"} << "";
}

// mpris:artUrl names an image of the loaded track; an embedded one is saved in the runtime
// folder until the track changes, and nothing is written beside the tracks.
void TestMpris::coverIsOffered() {
    QFETCH(QString, embedded);
    QFETCH(QStringList, beside);
    QFETCH(QString, expected);

    QTemporaryDir folder;
    const QString track = folder.filePath("a-first.mp3");
    QVERIFY(QFile::copy(dir.filePath("a-first.mp3"), track)); // its text is in ID3v1
    // 7 by 5 pixels, unlike the 3 by 3 images laid beside the track, so the size tells later which
    // picture was offered.
    QImage picture(7, 5, QImage::Format_RGB32);
    picture.fill(Qt::red);
    if (!embedded.isEmpty()) {
        const QString png = dir.filePath("picture.png");
        QVERIFY(picture.save(png));
        QProcess eyed3;
        eyed3.start("eyeD3", {"-Q", "-2", "--add-image", png + ":" + embedded, track});
        QVERIFY(eyed3.waitForFinished(30000) && eyed3.exitCode() == 0);
    }
    // The data is PNG whatever the name ends in. The format is given outright because save would
    // otherwise choose it by the ending.
    for (const QString& name : beside)
        QVERIFY(QImage(3, 3, QImage::Format_RGB32).save(folder.filePath(name), "PNG"));
    // Taken before the track is loaded, to show at the end that the player added nothing to the
    // folder.
    const QStringList before = QDir(folder.path()).entryList(QDir::Files);
    form->txtFolder->setCaption(QFile::encodeName(folder.path()) + '/');
    // Listing the folder also fills folderCovers, so the images must be in place before this call.
    FillMp3List(form->txtFolder->caption(), form->mp3List->items(), form->folderCovers);
    select("a-first.mp3");
    QCOMPARE(form->edTitle->text(), QString("First"));

    QString url;
    // playerctl may report failure for a key that is absent, which is accepted only in the rows
    // that expect no cover.
    QVERIFY(playerctl({"metadata", "mpris:artUrl"}, &url) || expected.isEmpty());
    QCOMPARE(client->metadata().value("mpris:artUrl").toString(), url);
    if (expected.isEmpty()) {
        QVERIFY2(url.isEmpty(), qPrintable(url));
        return;
    }
    QVERIFY2(url.startsWith("file://"), qPrintable(url));
    const QString file = QUrl(url).toLocalFile();
    if (expected == "embedded") {
        // The folder carries the player's PID, so two players that run at once keep their covers
        // apart.
        const QString saved =
            runtime.filePath(QString("sorvelin-%1/").arg(QCoreApplication::applicationPid()));
        QVERIFY2(file.startsWith(saved), qPrintable(file));
        QCOMPARE(QImage(file).size(), picture.size());
        // The saved picture comes from the user's own file, so neither the group nor others may
        // read it.
        QCOMPARE(QFileInfo(file).permissions() & (QFile::ReadGroup | QFile::ReadOther),
                 QFile::Permissions());
        // Gone once another track is loaded, and its folder once the player goes.
        form->mp3List->setItemIndex(-1);
        select("a-first.mp3");
        QTRY_VERIFY(!QFileInfo::exists(file));
        // Ends the player for good, so the removal of the folder can be seen; init() then builds a
        // new one for the rest of the run.
        cleanup();
        QVERIFY(!QFileInfo::exists(saved));
        init();
    } else {
        QCOMPARE(file, folder.filePath(expected));
    }
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), before);
}

// The player's stream as `pactl list sink-inputs` shows it: its index, volume line and
// properties; an empty index when there is none.
struct SinkInput {
    QString index;
    QString volume;
    QMap<QString, QString> properties;
};

// pactl asks the sound server and not the window, so waiting without an event loop does no harm
// here. If several streams carry the player's name, the last one listed is returned.
SinkInput playerStream() {
    QProcess pactl;
    pactl.start("pactl", {"list", "sink-inputs"});
    pactl.waitForFinished(5000);
    SinkInput found;
    for (const QString& block : QString::fromUtf8(pactl.readAllStandardOutput()).split("\n\n")) {
        SinkInput input;
        for (const QString& raw : block.split('\n')) {
            const QString line = raw.trimmed();
            // "Sink Input #" has 12 characters, so "Sink Input #7" gives "7".
            if (line.startsWith("Sink Input #"))
                input.index = line.mid(12);
            else if (line.startsWith("Volume:"))
                input.volume = line;
            // Property lines read: name = "value". For media.name = "First" the mark is at 10, the
            // value starts at 14, and its length is 20 - 10 - 5 = 5, without the closing quote.
            const int equals = line.indexOf(" = \"");
            if (equals > 0 && line.endsWith('"'))
                input.properties.insert(line.left(equals),
                                        line.mid(equals + 4, line.size() - equals - 5));
        }
        if (input.properties.value("application.name") == "Sorvelin")
            found = input;
    }
    return found;
}

// Mixers see who plays what, and the volume they set is the bus's, and the other way round.
void TestMpris::mixersSeeAndSetTheStream() {
    QVERIFY(client->bus().connect(Service, Path, Properties, "PropertiesChanged", this,
                                  SLOT(onChanged(QString, QVariantMap, QStringList))));
    announced.clear();
    select("a-first.mp3");
    button(TMPBtnType::btPlay)->click();
    // The stream comes into being after the click, so the list is asked again until it appears.
    QTRY_VERIFY(!playerStream().index.isEmpty());
    SinkInput stream = playerStream();
    const QString id = QGuiApplication::desktopFileName();
    QCOMPARE(stream.properties.value("application.id"), id);
    QCOMPARE(stream.properties.value("application.icon_name"), id);
    QCOMPARE(stream.properties.value("media.role"), QString("music"));
    QCOMPARE(stream.properties.value("media.name"), QString("First"));
    QVERIFY2(stream.properties.value("module-stream-restore.id").contains(id),
             qPrintable(stream.properties.value("module-stream-restore.id")));
    // A new stream starts at full volume, which gives the later percentages a known start.
    QVERIFY2(stream.volume.contains(" 100% "), qPrintable(stream.volume));

    // The newest announced volume, or -1, which no real volume can equal, when there has been
    // none.
    const auto lastVolume = [&] {
        for (int i = announced.size() - 1; i >= 0; --i)
            if (announced[i].contains("Volume"))
                return announced[i].value("Volume").toDouble();
        return -1.0;
    };
    QVERIFY(playerctl({"volume", "0.5"}));
    // The spaces around the figure keep 50% from matching within 150%.
    QTRY_VERIFY2(playerStream().volume.contains(" 50% "), qPrintable(playerStream().volume));
    QCOMPARE(client->property(Player, "Volume").toDouble(), 0.5);
    QTRY_COMPARE(lastVolume(), 0.5);

    // A mixer's change, above 100 % too, is the bus's volume and is announced.
    QProcess::execute("pactl", {"set-sink-input-volume", stream.index, "120%"});
    // A tolerance, because the server keeps volumes as whole steps and 120 % need not come back as
    // exactly 1.2.
    QTRY_VERIFY(qAbs(client->property(Player, "Volume").toDouble() - 1.2) < 0.01);
    QTRY_VERIFY(qAbs(lastVolume() - 1.2) < 0.01);
    QString shown;
    QVERIFY(playerctl({"volume"}, &shown));
    QVERIFY2(qAbs(shown.toDouble() - 1.2) < 0.01, qPrintable(shown));

    // It holds for the next track, whose name the stream takes, and without a stream.
    select("b-second.mp3");
    QVERIFY(qAbs(client->property(Player, "Volume").toDouble() - 1.2) < 0.01);
    // No stream exists at this moment, so the player has to remember 0.3 and give it to the stream
    // that the click creates.
    QVERIFY(playerctl({"volume", "0.3"}));
    button(TMPBtnType::btPlay)->click();
    QTRY_VERIFY(!playerStream().index.isEmpty());
    stream = playerStream();
    QCOMPARE(stream.properties.value("media.name"), QString("Second"));
    QVERIFY2(stream.volume.contains(" 30% "), qPrintable(stream.volume));
    form->tarvoli->stop();
}

// OpenUri is answered at once; while a box is open it is kept, and carried out once the box
// has closed. An error it meets shows after the reply.
void TestMpris::openUriWaitsForAnOpenBox() {
    QTemporaryDir other;
    QVERIFY(QFile::copy(dir.filePath("a-first.mp3"), other.filePath("x.mp3")));
    // The bus takes a URI, so the path is turned into a file URL.
    const QString uri = fileUrl(QFile::encodeName(other.filePath("x.mp3")));
    const QByteArray before = form->txtFolder->caption();
    QDBusMessage::MessageType replied = QDBusMessage::InvalidMessage;
    QByteArray shownMeanwhile;
    answerModal([&] { ShowMessage("A box of the window's own"); },
                [&](QWidget* box) {
                    // Sent from inside the box's event loop: the reply must arrive although the
                    // command itself has to wait.
                    replied = client->call(Player, "OpenUri", {uri}).type();
                    QTest::qWait(200);
                    shownMeanwhile = form->txtFolder->caption();
                    box->close();
                });
    QCOMPARE(replied, QDBusMessage::ReplyMessage);
    QCOMPARE(shownMeanwhile, before);
    // Opening one file lists its whole folder, selects the track there and plays it.
    QTRY_COMPARE(form->txtFolder->caption(), QFile::encodeName(other.path()) + '/');
    QCOMPARE(form->mp3List->itemIndex(), 0);
    QTRY_COMPARE(form->tarvoli->mode(), TMPModes::Playing);
    form->tarvoli->stop();

    // A path that is not there: the reply first, then the error box that names it.
    QDBusMessage::MessageType missing = QDBusMessage::InvalidMessage;
    QString text;
    answerModal(
        [&] {
            missing = client->call(Player, "OpenUri", {uri + ".gone"}).type();
            // OpenUri has already returned, and the error box comes after it. Waiting here keeps
            // the event loop turning until the box has been read and closed.
            QTRY_VERIFY(!text.isEmpty());
        },
        [&](QWidget* modal) {
            if (auto* m = qobject_cast<QMessageBox*>(modal))
                text = m->text();
            modal->close();
        });
    QCOMPARE(missing, QDBusMessage::ReplyMessage);
    QVERIFY2(text.contains("x.mp3.gone"), qPrintable(text));
    // The failed open leaves the folder and its list as they were.
    QCOMPARE(form->txtFolder->caption(), QFile::encodeName(other.path()) + '/');
}

SORVELIN_TEST_MAIN(TestMpris)
#include "tst_mpris.moc"
