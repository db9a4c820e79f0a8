// The media device's phase machine, in this build whatever its assertions: every one of the 25
// moves is either one that the device's life has, or refused with both phases named and the
// device fallen back to Stopped (Closed while nothing is open).
#include "platform/audio/devicephase.h"
#include "support/testmain.h"

Q_DECLARE_METATYPE(DevicePhase)

namespace {

// Brings a machine to a phase through moves it has.
PhaseMachine at(DevicePhase phase) {
    using P = DevicePhase;
    PhaseMachine m;
    const auto go = [&m](P to) { QVERIFY(m.move(to).empty()); };
    switch (phase) {
    case P::Closed:
        break;
    case P::Stopped:
        go(P::Stopped);
        break;
    case P::Paused:
        go(P::Stopped);
        go(P::Paused);
        break;
    case P::Playing:
        go(P::Stopped);
        go(P::Playing);
        break;
    case P::Draining:
        go(P::Stopped);
        go(P::Playing);
        go(P::Draining);
        break;
    }
    return m;
}

} // namespace

class TestDevicePhase : public QObject {
    Q_OBJECT
private slots:
    void everyMoveIsMadeOrRefused_data();
    void everyMoveIsMadeOrRefused();
};

void TestDevicePhase::everyMoveIsMadeOrRefused_data() {
    using P = DevicePhase;
    QTest::addColumn<DevicePhase>("from");
    QTest::addColumn<DevicePhase>("to");
    QTest::addColumn<bool>("allowed");
    const P all[] = {P::Closed, P::Stopped, P::Paused, P::Playing, P::Draining};
    // The moves that the device's life has (devicephase.h draws them).
    const auto has = [](P from, P to) {
        switch (to) {
        case P::Closed:  // close, open
        case P::Stopped: // open, stop, a lost server, the end heard
            return true;
        case P::Paused: // pause, or a track loaded while paused
            return from == P::Playing || from == P::Draining || from == P::Stopped;
        case P::Playing: // play, resume, a rewind while draining, a seek while playing
            return from != P::Closed;
        case P::Draining: // the last sample written
            return from == P::Playing;
        }
        return false;
    };
    for (P from : all)
        for (P to : all)
            QTest::addRow("%s to %s", phaseName(from), phaseName(to))
                << from << to << has(from, to);
}

void TestDevicePhase::everyMoveIsMadeOrRefused() {
    QFETCH(DevicePhase, from);
    QFETCH(DevicePhase, to);
    QFETCH(bool, allowed);
    PhaseMachine m = at(from);
    QCOMPARE(m.phase(), from);
    QCOMPARE(PhaseMachine::allows(from, to), allowed);
    const std::string error = m.move(to);
    if (allowed) {
        QVERIFY2(error.empty(), error.c_str());
        QCOMPARE(m.phase(), to);
    } else {
        QCOMPARE(QString::fromStdString(error),
                 QString("the media device cannot move from %1 to %2")
                     .arg(phaseName(from), phaseName(to)));
        QCOMPARE(m.phase(),
                 from == DevicePhase::Closed ? DevicePhase::Closed : DevicePhase::Stopped);
    }
}

SORVELIN_TEST_MAIN(TestDevicePhase)
#include "tst_devicephase.moc"
