// The helpers that tests start (a session bus, a sound server of their own) end when the test
// program dies, even by a crash that runs no destructor.
#include "support/ownserver.h"
#include "support/sessionbus.h"
#include "support/testmain.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace {

// Whether a process is gone: no such process, or one that has ended but is not yet reaped.
bool ended(qint64 pid) {
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const int after = line.lastIndexOf(')');
    return after < 0 || line.mid(after + 2, 1) == "Z";
}

} // namespace

class TestChildProcess : public QObject {
    Q_OBJECT
private slots:
    void helpersEndWhenTheTestCrashes();
};

void TestChildProcess::helpersEndWhenTheTestCrashes() {
    if (qEnvironmentVariableIsSet("SORVELIN_CRASH_WITH_HELPERS")) {
        // The crashing side: start the helpers, say who they are, and die at once.
        PrivateSessionBus bus;
        QVERIFY(bus.start());
        QTemporaryDir folder;
        OwnSoundServer server(folder.path());
        QVERIFY(server.start());
        std::printf("helpers %lld %lld\n", bus.processId(), server.process().processId());
        std::fflush(stdout);
        std::abort();
    }
    QProcess crashing;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SORVELIN_CRASH_WITH_HELPERS", "1");
    crashing.setProcessEnvironment(env);
    crashing.start(QCoreApplication::applicationFilePath(), {"helpersEndWhenTheTestCrashes"});
    QVERIFY(crashing.waitForFinished(30000));
    QCOMPARE(crashing.exitStatus(), QProcess::CrashExit);
    QList<QByteArray> words;
    for (const QByteArray& line : crashing.readAllStandardOutput().split('\n')) {
        if (line.startsWith("helpers "))
            words = line.split(' ');
    }
    QCOMPARE(words.size(), 3);
    for (const QByteArray& pid : words.mid(1)) {
        QVERIFY(pid.toLongLong() > 0);
        QTRY_VERIFY2_WITH_TIMEOUT(ended(pid.toLongLong()), qPrintable("still running: " + pid),
                                  10000);
    }
}

SORVELIN_TEST_MAIN(TestChildProcess)
#include "tst_childprocess.moc"
