// The inhibitor that keeps the session from suspending while music plays: through a desktop
// portal, else a power manager, each a fake of the test's own on a private bus that records
// the calls; across play, pause, stop, the repeat at a track's end and quit; and without either.
#include "app/unit1.h"
#include "mpris/mprisservice.h"
#include "platform/controls/listbox.h"
#include "platform/controls/statictext.h"
#include "platform/mediabar/mediaplayer.h"
#include "support/fixtures.h"
#include "support/sessionbus.h"
#include "support/sound.h"
#include "support/testmain.h"
#include "support/window.h"
#include "tracks/fillmp3list.h"

#include <QAbstractButton>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

namespace {

// What the fakes were asked, in order.
struct Calls {
    // Compared as a whole list at the end of the test, so an extra, missing or misordered call
    // fails even where held comes out right.
    QStringList said;
    int held = 0; // inhibitors taken and not let go
};

// What the portal hands out for one inhibitor. Letting go means calling Close on this object, so
// each hold is released through its own request and not through the portal.
class FakeRequest : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
public:
    FakeRequest(Calls& calls, QObject* parent) : QObject(parent), calls_(calls) {}
public slots:
    void Close() {
        calls_.said << "Close";
        --calls_.held;
    }

private:
    Calls& calls_;
};

class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")
public:
    // A QDBusConnection is a handle: this copy refers to the same connection as the test's, so
    // requests registered later appear under the same service name as the portal.
    FakePortal(Calls& calls, QDBusConnection bus) : calls_(calls), bus_(std::move(bus)) {}
public slots:
    QDBusObjectPath Inhibit(const QString& window, uint flags, const QVariantMap& options) {
        calls_.said << QString("Inhibit %1 %2 %3")
                           .arg(window, QString::number(flags), options.value("reason").toString());
        ++calls_.held;
        // Numbered paths keep one hold apart from the next: the portal row takes three, t1, t2 and
        // t3, and a Close must name the one it ends.
        const QString path = QString("/org/freedesktop/portal/desktop/request/t%1").arg(++made_);
        // Registered before the path is returned, so a Close sent on the reply finds the object.
        // The portal is its parent: requests outlive their Close and are deleted with the portal.
        bus_.registerObject(path, new FakeRequest(calls_, this), QDBusConnection::ExportAllSlots);
        return QDBusObjectPath(path);
    }

private:
    Calls& calls_;
    QDBusConnection bus_;
    int made_ = 0;
};

class FakePowerManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.PowerManagement.Inhibit")
public:
    explicit FakePowerManager(Calls& calls) : calls_(calls) {}
public slots:
    uint Inhibit(const QString& application, const QString& reason) {
        calls_.said << "PM Inhibit " + application + " " + reason;
        ++calls_.held;
        // A fixed cookie that the caller has to bring back: the expected "PM UnInhibit 7" matches
        // only if this very value was kept.
        return 7;
    }
    void UnInhibit(uint cookie) {
        calls_.said << QString("PM UnInhibit %1").arg(cookie);
        --calls_.held;
    }

private:
    Calls& calls_;
};

} // namespace

class TestSuspendInhibitor : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void heldWhileMusicPlays_data();
    void heldWhileMusicPlays();
    void withoutEitherServiceNothingChanges();

private:
    // Goes through the real button. click() does nothing on a disabled one, so a press that the
    // bar's state does not permit shows up as a call that never comes.
    void press(TMPBtnType button) { form->tarvoli->button(button)->click(); }
    void start(const QString& connection);
    void stop();

    QTemporaryDir dir;
    PrivateSessionBus sessionBus;
    std::unique_ptr<TForm1> form;
    // Built on *form and so declared after it: members are destroyed in reverse order, which takes
    // the service first even if stop() was not reached.
    std::unique_ptr<MprisService> service;
    QString connection_;
};

void TestSuspendInhibitor::initTestCase() {
    REQUIRE_SOUND_SERVER();
    QVERIFY2(sessionBus.start(), "dbus-daemon did not start");
    QVERIFY(fixtures::makeMp3(dir.filePath("short.mp3"), {440, 1.0}, {"-b", "128"}));
}

void TestSuspendInhibitor::start(const QString& connection) {
    form = std::make_unique<TForm1>();
    form->txtFolder->setCaption(QFile::encodeName(dir.path()) + '/');
    FillMp3List(form->txtFolder->caption(), form->mp3List->items());
    form->show();
    connection_ = connection;
    // The player gets a connection of its own, apart from the fakes' one, so its calls travel
    // through the bus daemon. Qt returns an existing connection for a name already in use, hence a
    // different name for each start.
    service = std::make_unique<MprisService>(
        *form, QDBusConnection::connectToBus(sessionBus.address(), connection));
    form->mp3List->setItemIndex(rowOfTrack(*form->mp3List, "short.mp3"));
}

void TestSuspendInhibitor::stop() {
    // Takes things down in the reverse of start(): the service while its connection and form still
    // exist, then the connection, then the form.
    service.reset(); // as at quit
    QDBusConnection::disconnectFromBus(connection_);
    form.reset();
}

void TestSuspendInhibitor::heldWhileMusicPlays_data() {
    QTest::addColumn<bool>("portal"); // else the power manager
    QTest::newRow("the desktop portal") << true;
    QTest::newRow("a power manager, where there is no portal") << false;
}

void TestSuspendInhibitor::heldWhileMusicPlays() {
    QFETCH(bool, portal);
    Calls calls;
    QDBusConnection desktop = QDBusConnection::connectToBus(sessionBus.address(), "fake-desktop");
    // The fakes keep a reference to calls, which is declared above them and therefore outlives
    // them.
    FakePortal fakePortal(calls, desktop);
    FakePowerManager fakePower(calls);
    // Just one of the two services exists in a row, so the player has to find the one that is
    // there.
    if (portal) {
        QVERIFY(desktop.registerService("org.freedesktop.portal.Desktop"));
        QVERIFY(desktop.registerObject("/org/freedesktop/portal/desktop", &fakePortal,
                                       QDBusConnection::ExportAllSlots));
    } else {
        QVERIFY(desktop.registerService("org.freedesktop.PowerManagement"));
        QVERIFY(desktop.registerObject("/org/freedesktop/PowerManagement/Inhibit", &fakePower,
                                       QDBusConnection::ExportAllSlots));
    }
    // The two spaces after Inhibit are an empty window argument: "", 4 and "Playing music" fill
    // "Inhibit %1 %2 %3" as "Inhibit  4 Playing music".
    const QString taken = portal ? "Inhibit  4 Playing music" : "PM Inhibit Sorvelin Playing music";
    const QString letGo = portal ? "Close" : "PM UnInhibit 7";
    start(portal ? "player-portal" : "player-power");
    QCOMPARE(calls.said, QStringList()); // loaded, not playing: nothing held
    press(TMPBtnType::btPlay);
    // The fakes live on this thread and are called from its event loop, which runs inside the
    // waiting macros; a plain comparison right after the press would come too early.
    QTRY_COMPARE_WITH_TIMEOUT(calls.said, QStringList{taken}, 1000);
    // The 1 s track plays to its end twice, and starts again each time: held all along.
    QTest::qWait(2300);
    // Letting go and taking again at a repeat would bring held back to 1, so only the unchanged
    // list proves that the hold was never broken.
    QCOMPARE(calls.said, QStringList{taken});
    QCOMPARE(calls.held, 1);
    press(TMPBtnType::btPause);
    QTRY_COMPARE_WITH_TIMEOUT(calls.held, 0, 1000);
    press(TMPBtnType::btPause); // resumes
    QTRY_COMPARE_WITH_TIMEOUT(calls.held, 1, 1000);
    press(TMPBtnType::btStop);
    // Waited for because a stop holds on for a moment before letting go.
    QTRY_COMPARE_WITH_TIMEOUT(calls.held, 0, 1000);
    press(TMPBtnType::btPlay);
    QTRY_COMPARE_WITH_TIMEOUT(calls.held, 1, 1000);
    // Quit while playing lets go too.
    stop();
    QTRY_COMPARE_WITH_TIMEOUT(calls.held, 0, 1000);
    // Three holds, each released once: play to pause, resume to stop, play to quit.
    QCOMPARE(calls.said, (QStringList{taken, letGo, taken, letGo, taken, letGo}));
    // Frees the service name, once desktop and the portal's copy go out of scope too, so the next
    // row does not find this one's service.
    QDBusConnection::disconnectFromBus("fake-desktop");
}

void TestSuspendInhibitor::withoutEitherServiceNothingChanges() {
    start("player-alone");
    press(TMPBtnType::btPlay);
    QTRY_VERIFY(form->tarvoli->position() > 200); // it plays on, though no call was answered
    press(TMPBtnType::btStop);
    QCOMPARE(form->tarvoli->mode(), TMPModes::Stopped);
    QTest::qWait(700); // past the moment a stop waits before letting go: still nothing breaks
    QCOMPARE(form->tarvoli->mode(), TMPModes::Stopped);
    stop();
}

SORVELIN_TEST_MAIN(TestSuspendInhibitor)
#include "tst_suspendinhibitor.moc"
