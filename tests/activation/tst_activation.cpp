// The launcher's startup notification on X11, watched on the root window of an Xvfb of the
// suite's own: the real program started as a launcher starts it, then a second start that
// hands over to it, each with its DESKTOP_STARTUP_ID. The running player ends the second
// start's notification and asks for its window to be activated with the launch's time.
#include "support/childprocess.h"
#include "support/fixtures.h"
#include "support/sessionbus.h"
#include "support/testmain.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <xcb/xcb.h>

namespace {

const QString PlayerName = QStringLiteral("org.mpris.MediaPlayer2.sorvelin");

// One _NET_ACTIVE_WINDOW message: the window it names, then its first two data words.
struct ActiveWindowAsked {
    xcb_window_t window;
    uint32_t source;
    uint32_t time;
};

// What clients send the root window: startup notification messages, put together from their
// 20-byte pieces, and requests to activate a window.
class RootWatch {
public:
    // xcb_connect returns an object even when it fails, so the destructor can disconnect it in
    // either case. On failure root_ stays 0 and ok() is false.
    explicit RootWatch(const QByteArray& display) : c_(xcb_connect(display.constData(), nullptr)) {
        if (xcb_connection_has_error(c_))
            return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        // A client message sent to the root reaches the clients that selected a mask it was sent
        // with: startup notification uses PropertyChange, activation requests use
        // SubstructureNotify.
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
        begin_ = atom("_NET_STARTUP_INFO_BEGIN");
        more_ = atom("_NET_STARTUP_INFO");
        active_ = atom("_NET_ACTIVE_WINDOW");
        xcb_flush(c_);
    }
    ~RootWatch() { xcb_disconnect(c_); }
    bool ok() const { return !xcb_connection_has_error(c_) && root_ != 0; }

    // Reads what has come.
    void read() {
        // Polling does not wait for events, so a test has to call read again until what it expects
        // is there. xcb allocates each event with malloc, hence the free.
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
            // The top bit marks an event sent by another client: a client message, type 33,
            // arrives as 161 and is 33 again once masked.
            if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE)
                take(*reinterpret_cast<xcb_client_message_event_t*>(e));
            std::free(e);
        }
    }
    QStringList startupMessages;
    std::vector<ActiveWindowAsked> activations;

private:
    xcb_atom_t atom(const char* name) {
        // The 0 lets the server create a missing atom, so the number is right even if the player
        // first uses the name later.
        auto* reply = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return a;
    }
    void take(const xcb_client_message_event_t& m) {
        if (m.type == active_) {
            activations.push_back({m.window, m.data.data32[0], m.data.data32[1]});
            return;
        }
        if (m.type != begin_ && m.type != more_)
            return;
        // Kept by sender window, so that the pieces of two messages arriving interleaved do not
        // mix.
        QByteArray& text = pieces_[m.window];
        if (m.type == begin_)
            text.clear();
        const char* bytes = reinterpret_cast<const char*>(m.data.data8);
        // A zero byte ends the message. "remove: ID=launcher-1_TIME1000" has 30 characters: a
        // first piece of 20, then 10 and the zero. A text of exactly 40 characters needs a third
        // piece that starts with the zero.
        const qsizetype end = qsizetype(strnlen(bytes, 20));
        text.append(bytes, end);
        if (end < 20) {
            // Copied out before the erase, since text refers to the map's entry.
            startupMessages << QString::fromUtf8(text);
            pieces_.erase(m.window);
        }
    }

    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
    xcb_atom_t begin_ = 0, more_ = 0, active_ = 0;
    std::map<xcb_window_t, QByteArray> pieces_;
};

} // namespace

class TestActivation : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void theFirstStartEndsItsNotificationWhenShown();
    void aSecondStartsNotificationIsEndedByThePlayer_data();
    void aSecondStartsNotificationIsEndedByThePlayer();

private:
    QProcessEnvironment environment(const QByteArray& startupId) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromLatin1(display));
        // Together with the removal of WAYLAND_DISPLAY below, this puts the player on the Xvfb
        // even when the tests run in a Wayland session.
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.remove("WAYLAND_DISPLAY");
        // The private bus keeps a player in the user's own session from answering in place of the
        // one under test.
        env.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
        env.insert("HOME", home.path());
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        // The environment starts as a copy of the test's own, so an id inherited from there has to
        // be taken out.
        if (startupId.isEmpty())
            env.remove("DESKTOP_STARTUP_ID");
        else
            env.insert("DESKTOP_STARTUP_ID", QString::fromUtf8(startupId));
        return env;
    }
    // Looks up by name the connection that initTestCase opened, which must therefore have
    // succeeded.
    bool playerOnTheBus() const {
        return QDBusConnection(client).interface()->isServiceRegistered(PlayerName).value();
    }

    QTemporaryDir tracks, home, runtime;
    QProcess xvfb;
    QByteArray display;
    PrivateSessionBus bus;
    QString client = QStringLiteral("activation-client");
    std::unique_ptr<RootWatch> watch;
    QProcess player;
};

void TestActivation::initTestCase() {
    QVERIFY(fixtures::makeMp3(tracks.filePath("one.mp3"), {440, 1.0}));
    endWithThisProcess(xvfb);
    // With -displayfd 1 the server picks a free display and writes its number to standard output
    // when it is ready. -noreset keeps it from resetting when its last client leaves.
    xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp",
                        "-noreset"});
    QVERIFY2(xvfb.waitForStarted(5000), "no Xvfb");
    QTRY_VERIFY_WITH_TIMEOUT(xvfb.canReadLine(), 10000);
    // A line "99" becomes the display ":99".
    display = ':' + xvfb.readLine().trimmed();
    // Watching starts before any player does, or the first start's messages could be missed.
    watch = std::make_unique<RootWatch>(display);
    QVERIFY(watch->ok());
    QVERIFY(bus.start());
    QVERIFY(QDBusConnection::connectToBus(bus.address(), client).isConnected());
}

void TestActivation::cleanupTestCase() {
    player.terminate();
    player.waitForFinished(5000);
    QDBusConnection::disconnectFromBus(client);
}

// As Qt does it: the remove message goes once the window is first shown.
void TestActivation::theFirstStartEndsItsNotificationWhenShown() {
    player.setProcessEnvironment(environment("launcher-1_TIME1000"));
    endWithThisProcess(player);
    // This player is left running: the next test hands over to it, and cleanupTestCase ends it.
    player.start(SORVELIN_PROGRAM, {tracks.path()});
    QVERIFY(player.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(playerOnTheBus(), 15000);
    // The comma expression reads again on each retry, as nothing else fetches the events.
    QTRY_VERIFY_WITH_TIMEOUT((watch->read(), !watch->startupMessages.isEmpty()), 10000);
    // Comparing the whole list also fails on a second message that has come by then.
    QCOMPARE(watch->startupMessages, QStringList{"remove: ID=launcher-1_TIME1000"});
}

void TestActivation::aSecondStartsNotificationIsEndedByThePlayer_data() {
    QTest::addColumn<bool>("withTrack");
    QTest::addColumn<QByteArray>("startupId");
    QTest::addColumn<QString>("removal");
    // The number after _TIME in the id, or 0 for an id without one.
    QTest::addColumn<uint>("time");
    QTest::newRow("no arguments") << false << QByteArray("launcher-2_TIME123456")
                                  << "remove: ID=launcher-2_TIME123456" << 123456u;
    // The id holds a space and quotes, so the message wraps it in quotes and puts a backslash
    // before each inner one: ID="menu \"3\"_TIME777".
    QTest::newRow("a track, an id that needs quoting")
        << true << QByteArray("menu \"3\"_TIME777") << "remove: ID=\"menu \\\"3\\\"_TIME777\""
        << 777u;
    QTest::newRow("an id without a time") << false << QByteArray("launcher-4") << "remove: ID=launcher-4"
                                          << 0u;
}

void TestActivation::aSecondStartsNotificationIsEndedByThePlayer() {
    QFETCH(bool, withTrack);
    QFETCH(QByteArray, startupId);
    QFETCH(QString, removal);
    QFETCH(uint, time);
    QVERIFY(playerOnTheBus());
    // Fetches what is still queued from earlier starts before clearing, so that it cannot count
    // for this row.
    watch->read();
    watch->startupMessages.clear();
    watch->activations.clear();

    QProcess second;
    second.setProcessEnvironment(environment(startupId));
    second.start(SORVELIN_PROGRAM,
                 withTrack ? QStringList{tracks.filePath("one.mp3")} : QStringList{});
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitCode(), 0);

    // Each read fills both lists, so the two messages may come in either order.
    QTRY_VERIFY_WITH_TIMEOUT((watch->read(), !watch->activations.empty()), 10000);
    QTRY_VERIFY_WITH_TIMEOUT((watch->read(), !watch->startupMessages.isEmpty()), 10000);
    QCOMPARE(watch->startupMessages, QStringList{removal});
    // If several requests came, the latest is the one checked.
    const ActiveWindowAsked& asked = watch->activations.back();
    QVERIFY(asked.window != 0);
    QCOMPARE(asked.source, 1u); // an application's request
    QCOMPARE(asked.time, time);
}

SORVELIN_TEST_MAIN(TestActivation)
#include "tst_activation.moc"
