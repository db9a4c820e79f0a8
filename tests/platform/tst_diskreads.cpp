// Off-thread reads of what the user named: how long the window waits for one, and when a
// further one is refused.
#include "platform/system/diskreads.h"
#include "platform/system/error.h"
#include "support/fixtures.h"
#include "support/stalldisk.h"
#include "support/testmain.h"

#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

// Reads that may wait on their disk before a further one is refused.
constexpr int Waiting = 4;

// Keeps a CPU busy until released or for ms, whichever comes first.
void spin(const std::atomic<bool>& release, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    volatile std::uint64_t n = 0;
    while (!release && std::chrono::steady_clock::now() < until)
        n = n + 1;
}

// Reads path whole, 4 KB a read.
void readWhole(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    char buffer[4096];
    while (fd >= 0 && ::read(fd, buffer, sizeof buffer) > 0) {
    }
    if (fd >= 0)
        ::close(fd);
}

struct Outcome {
    bool refused = false;
    std::string error;
};

Outcome runRead(DiskReads& reads, DiskReads::Work work, DiskReads::Show show) {
    Outcome outcome;
    try {
        reads.run("refused", std::move(work), std::move(show), [&] { outcome.refused = true; });
    } catch (const PlatformError& e) {
        outcome.error = e.what();
    }
    return outcome;
}

} // namespace

class TestDiskReads : public QObject {
    Q_OBJECT
private slots:
    void aReadThatEndsWithinTheWaitIsShownFirst_data();
    void aReadThatEndsWithinTheWaitIsShownFirst();
    void aReadStillWorkingAfterASecondIsLeftToTheEventLoop();
    void readsStillWorkingAfterTheWholeWaitCountAsWaiting();
    void readsOnASlowDiskThatAnswersAreNeverRefused();
};

void TestDiskReads::aReadThatEndsWithinTheWaitIsShownFirst_data() {
    QTest::addColumn<int>("cpuMs");
    QTest::newRow("at once") << 0;
    QTest::newRow("working on a CPU past the first wait") << 600;
}

// run() returns once the read is shown, also when it works on a CPU beyond the first 200 ms.
void TestDiskReads::aReadThatEndsWithinTheWaitIsShownFirst() {
    QFETCH(int, cpuMs);
    DiskReads reads(nullptr);
    auto shown = std::make_shared<bool>(false);
    const Outcome outcome = runRead(
        reads, [cpuMs](const std::atomic<bool>&) { spin(std::atomic<bool>(false), cpuMs); },
        [shown] { *shown = true; });
    QVERIFY(outcome.error.empty());
    QVERIFY(*shown);
    QVERIFY(!reads.pending());
}

// The window waits a second at most for a read that keeps a CPU busy: one that works for 2.5 s
// is still at work when run() returns, and is shown once it ends.
void TestDiskReads::aReadStillWorkingAfterASecondIsLeftToTheEventLoop() {
    DiskReads reads(nullptr);
    auto shown = std::make_shared<bool>(false);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    const Outcome outcome = runRead(
        reads,
        [ended](const std::atomic<bool>&) {
            spin(std::atomic<bool>(false), 2500);
            *ended = true;
        },
        [shown] { *shown = true; });
    QVERIFY(outcome.error.empty());
    QVERIFY(!*ended);
    QVERIFY(!*shown);
    QVERIFY(reads.pending());
    QTRY_VERIFY_WITH_TIMEOUT(*shown, 10000);
    QVERIFY(*ended);
}

// A read that keeps a CPU busy for the window's whole wait goes on as a pending read, shown
// once it ends, and counts among the reads that wait: the fifth such is refused.
void TestDiskReads::readsStillWorkingAfterTheWholeWaitCountAsWaiting() {
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto shown = std::make_shared<std::vector<int>>();
    auto started = std::make_shared<std::atomic<int>>(0);
    auto ended = std::make_shared<std::atomic<int>>(0);
    DiskReads reads(nullptr);
    const auto busyRead = [&](int n) {
        return runRead(
            reads,
            [release, started, ended](const std::atomic<bool>&) {
                ++*started;
                spin(*release, 60'000);
                ++*ended;
            },
            [shown, n] { shown->push_back(n); });
    };
    for (int n = 0; n < Waiting; ++n) {
        const Outcome outcome = busyRead(n);
        QVERIFY2(outcome.error.empty(), outcome.error.c_str());
        QVERIFY(reads.pending());
    }
    QCOMPARE(started->load(), Waiting);
    const Outcome fifth = busyRead(Waiting);
    QCOMPARE(fifth.error, std::string("refused"));
    QVERIFY(fifth.refused);
    QCOMPARE(started->load(), Waiting); // a refused read never starts
    QVERIFY(shown->empty());

    // Once they end, only the newest is shown, and reads run again.
    *release = true;
    QTRY_VERIFY(!reads.pending());
    QCOMPARE(*shown, std::vector<int>{Waiting - 1});
    QTRY_COMPARE(ended->load(), Waiting); // the superseded ones end too
    const Outcome after = busyRead(10);
    QVERIFY2(after.error.empty(), after.error.c_str());
    QCOMPARE(shown->back(), 10);
}

// Quick steps through tracks on a share that takes 0.3 s a read: each read waits on the disk
// longer than the window does, but the disk answers, so none counts and none is refused.
void TestDiskReads::readsOnASlowDiskThatAnswersAreNeverRefused() {
    QTemporaryDir source;
    constexpr int Reads = Waiting + 3;
    for (int n = 0; n < Reads; ++n)
        QVERIFY(fixtures::writeFile(source.filePath(QString("t%1.mp3").arg(n)),
                                    QByteArray(8 * 4096, 'x')));
    StalledDisk disk(source.path());
    QString why;
    if (!disk.mount(&why))
        QSKIP(qPrintable("no FUSE here: " + why));
    disk.slowDown(300);
    DiskReads reads(nullptr);
    auto shown = std::make_shared<std::vector<int>>();
    for (int n = 0; n < Reads; ++n) {
        const QByteArray path = QFile::encodeName(disk.folder() + QString("/t%1.mp3").arg(n));
        const Outcome outcome = runRead(
            reads, [path](const std::atomic<bool>&) { readWhole(path); },
            [shown, n] { shown->push_back(n); });
        QVERIFY2(
            outcome.error.empty(),
            qPrintable(QString("read %1: %2").arg(n).arg(QString::fromStdString(outcome.error))));
        QVERIFY(reads.pending());
        QTest::qWait(400); // an arrow key's step, while the reads before go on
    }
    QTRY_VERIFY_WITH_TIMEOUT(!reads.pending(), 15000);
    QCOMPARE(*shown, std::vector<int>{Reads - 1});
    disk.answer();
}

SORVELIN_TEST_MAIN(TestDiskReads)
#include "tst_diskreads.moc"
