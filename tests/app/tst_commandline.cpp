// The real program started with arguments: what its window lists and selects (read by the
// window probe from inside), whether it plays (heard on the null sink), what it prints; and a
// second start that hands its arguments to the player already running on a private bus.
#include "support/fixtures.h"
#include "support/recording.h"
#include "support/sessionbus.h"
#include "support/sound.h"
#include "support/stalldisk.h"
#include "support/testmain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUrl>
#include <csignal>
#include <unistd.h>

namespace {

constexpr float Quiet = 0.02f;

struct Run {
    int exitCode = -1;
    QString out, err;
    QStringList probe; // the window probe's lines
    bool heard = false;
};

QStringList linesStarting(const QStringList& lines, const QString& key) {
    QStringList out;
    for (const QString& line : lines) {
        if (line.startsWith(key + ": "))
            out << line.mid(key.size() + 2);
    }
    return out;
}

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void argumentsChooseWhatIsShown_data();
    void argumentsChooseWhatIsShown();
    void helpAndVersionNeedNoDisplay_data();
    void helpAndVersionNeedNoDisplay();
    void aSecondStartHandsOverToTheRunningPlayer();
    void aSecondStartSaysWhatWentWrong_data();
    void aSecondStartSaysWhatWentWrong();
    void quitDoesNotWaitForAStalledDisk();
    void aSecondStartEndsThoughItsDiskDoesNot();
    void aCodePageIsGivenForOneStart();
    void onWaylandTheWindowKeepsToSharedMemory();
    void signalsEndThePlayerAsQuitDoes_data();
    void signalsEndThePlayerAsQuitDoes();
    void quitEndsThePlayerWhileABoxIsOpen();
    void theWindowsThreadNeverReadsTheMusicFolder();

private:
    // Asks the private bus; the reply's text.
    static QString busCall(const QProcessEnvironment& env, const QStringList& args);
    static bool ownsPlayerName(const QProcessEnvironment& env);
    // Starts a player without arguments that holds the player's name on env's bus; and asks it
    // to quit, waiting for it to end.
    static bool startFirstPlayer(QProcess& player, const QProcessEnvironment& env);
    static bool quitFirstPlayer(QProcess& player, const QProcessEnvironment& env);
    // Runs the player with args in the working folder cwd; the probe reads it after probeMs.
    Run run(const QStringList& args, const QString& cwd, int probeMs = 1500,
            const QString& bus = "disabled:");
    QProcessEnvironment environment(int probeMs, const QString& bus) const;

    QTemporaryDir dir;
    QString tracks; // a folder of tracks, with a name that is not UTF-8 among them
    QByteArray legacyName = "caf\xe9.mp3";
};

void TestCommandLine::initTestCase() {
    REQUIRE_SOUND_SERVER();
    tracks = dir.filePath("tracks");
    QVERIFY(QDir().mkpath(tracks));
    QVERIFY(fixtures::makeMp3(tracks + "/a.mp3", {440, 3.0}, {"-b", "128"}));
    QVERIFY(QFile::copy(tracks + "/a.mp3", tracks + "/B.MP3"));
    QVERIFY(::link(QFile::encodeName(tracks + "/a.mp3").constData(),
                   (QFile::encodeName(tracks) + '/' + legacyName).constData()) == 0);
    QVERIFY(fixtures::writeFile(tracks + "/notes.txt", "not a track\n"));
    QVERIFY(QDir().mkpath(dir.filePath("other")));
    QVERIFY(QFile::copy(tracks + "/a.mp3", dir.filePath("other/c.mp3")));
}

void TestCommandLine::cleanupTestCase() {
    // QTemporaryDir cannot remove a name that is not UTF-8 itself.
    ::unlink((QFile::encodeName(tracks) + '/' + legacyName).constData());
}

QProcessEnvironment TestCommandLine::environment(int probeMs, const QString& bus) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("DBUS_SESSION_BUS_ADDRESS", bus);
    env.insert("QT_PLUGIN_PATH", SORVELIN_PROBE_PLUGINS);
    env.insert("QT_QPA_GENERIC_PLUGINS", "sorvelinprobe");
    env.insert("SORVELIN_PROBE_MS", QString::number(probeMs));
    return env;
}

Run TestCommandLine::run(const QStringList& args, const QString& cwd, int probeMs,
                         const QString& bus) {
    Run result;
    const QString probe = dir.filePath("probe.txt");
    QFile::remove(probe);
    QProcessEnvironment env = environment(probeMs, bus);
    env.insert("SORVELIN_PROBE_OUT", probe);
    MonitorRecorder rec(dir.filePath("heard.wav"));
    if (!rec.start())
        return result;
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(cwd);
    p.start(SORVELIN_PROGRAM, args);
    if (!p.waitForFinished(30000))
        p.kill();
    const auto heard = rec.stop();
    result.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    result.out = QString::fromUtf8(p.readAllStandardOutput());
    result.err = QString::fromUtf8(p.readAllStandardError());
    QFile f(probe);
    if (f.open(QIODevice::ReadOnly))
        result.probe = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    result.heard = firstSound(heard, Quiet) < heard.size();
    return result;
}

void TestCommandLine::argumentsChooseWhatIsShown_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("cwd");      // "" for the test's folder
    QTest::addColumn<QString>("folder");   // the caption; "own" for the program's folder
    QTest::addColumn<QString>("selected"); // "" for none
    QTest::addColumn<bool>("heard");
    QTest::addColumn<QString>("box"); // a part of the error box's text, "" for none

    const QString t = tracks + '/';
    const QString legacyUri =
        "file://" + QString::fromLatin1((QFile::encodeName(t) + legacyName).toPercentEncoding("/"));
    QTest::newRow("no argument") << QStringList{} << ""
                                 << "own"
                                 << "" << false << "";
    QTest::newRow("a folder") << QStringList{tracks} << "" << t << "" << false << "";
    QTest::newRow("a folder, relative, with a slash")
        << QStringList{"tracks/"} << dir.path() << t << "" << false << "";
    QTest::newRow("a file: its folder, selected, playing")
        << QStringList{t + "a.mp3"} << "" << t << "a.mp3" << true << "";
    QTest::newRow("a file in capitals, relative")
        << QStringList{"./B.MP3"} << tracks << t << "B.MP3" << true << "";
    QTest::newRow("a file:// URI of a name that is not UTF-8")
        << QStringList{legacyUri} << "" << t << QFile::decodeName(legacyName) << true << "";
    QTest::newRow("several files: the first")
        << QStringList{dir.filePath("other/c.mp3"), t + "a.mp3"} << "" << dir.filePath("other/")
        << "c.mp3" << true << "";
    QTest::newRow("with Qt's own options")
        << QStringList{"-style", "fusion", tracks, "-platform", "offscreen"} << "" << t << ""
        << false << "";
    QTest::newRow("a path that does not exist")
        << QStringList{t + "gone.mp3"} << ""
        << "own"
        << "" << false << "Cannot open \"" + t + "gone.mp3\": there is no such file or folder";
    QTest::newRow("a file that is not an MP3 file")
        << QStringList{t + "notes.txt"} << ""
        << "own"
        << "" << false << "it is neither an MP3 file nor a folder";
}

void TestCommandLine::argumentsChooseWhatIsShown() {
    QFETCH(QStringList, args);
    QFETCH(QString, cwd);
    QFETCH(QString, folder);
    QFETCH(QString, selected);
    QFETCH(bool, heard);
    QFETCH(QString, box);
    const Run r = run(args, cwd.isEmpty() ? dir.path() : cwd);
    QCOMPARE(r.exitCode, 0);
    const QStringList shownFolder = linesStarting(r.probe, "folder");
    QCOMPARE(shownFolder.size(), 1);
    if (folder == "own")
        QCOMPARE(shownFolder[0], QFileInfo(SORVELIN_PROGRAM).absolutePath() + '/');
    else
        QCOMPARE(shownFolder[0], folder);
    QCOMPARE(linesStarting(r.probe, "selected"),
             selected.isEmpty() ? QStringList() : QStringList{selected});
    QCOMPARE(linesStarting(r.probe, "playing"), QStringList{heard ? "yes" : "no"});
    QCOMPARE(r.heard, heard);
    const QStringList boxes = linesStarting(r.probe, "box");
    if (box.isEmpty()) {
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('|')));
    } else {
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes[0].contains(box), qPrintable(boxes[0]));
    }
}

void TestCommandLine::helpAndVersionNeedNoDisplay_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out"); // the start of standard output
    QTest::addColumn<QString>("err"); // the start of standard error
    QTest::newRow("--help") << QStringList{"--help"} << 0 << "Usage: sorvelin"
                            << "";
    QTest::newRow("-h, before a folder") << QStringList{"-h", tracks} << 0 << "Usage: sorvelin"
                                         << "";
    QTest::newRow("--version") << QStringList{"--version"} << 0 << "sorvelin 0."
                               << "";
    QTest::newRow("an unknown option") << QStringList{"--shuffle", tracks} << 2 << ""
                                       << "sorvelin: unknown option --shuffle";
    QTest::newRow("an unknown code page")
        << QStringList{"--tag-codepage=klingon", tracks} << 2 << ""
        << "sorvelin: unknown code page \"klingon\"; the code pages are:\n1250, cp1250";
}

void TestCommandLine::helpAndVersionNeedNoDisplay() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(var);
    p.setProcessEnvironment(env);
    p.start(SORVELIN_PROGRAM, args);
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), exitCode);
    const QString stdOut = QString::fromUtf8(p.readAllStandardOutput());
    const QString stdErr = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(out.isEmpty() ? stdOut.isEmpty() : stdOut.startsWith(out), qPrintable(stdOut));
    QVERIFY2(err.isEmpty() ? stdErr.isEmpty() : stdErr.startsWith(err), qPrintable(stdErr));
    if (exitCode == 2)
        QVERIFY(stdErr.contains(args.first().startsWith("--tag-codepage") ? "koi8-u"
                                                                          : "Usage: sorvelin"));
}

void TestCommandLine::aSecondStartHandsOverToTheRunningPlayer() {
    PrivateSessionBus bus;
    QVERIFY(bus.start());
    // The first player, without arguments, read by the probe after 4 s.
    const QString probe = dir.filePath("first.txt");
    QFile::remove(probe);
    QProcessEnvironment env = environment(4000, bus.address());
    env.insert("SORVELIN_PROBE_OUT", probe);
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(SORVELIN_PROGRAM, {});
    QVERIFY(first.waitForStarted());
    QProcess name;
    name.setProcessEnvironment(env);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            name.start("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                     "/", "org.freedesktop.DBus.NameHasOwner",
                                     "string:org.mpris.MediaPlayer2.sorvelin"});
            name.waitForFinished(5000);
            return name.readAllStandardOutput().contains("true");
        }(),
        5000);

    MonitorRecorder rec(dir.filePath("handover.wav"));
    QVERIFY(rec.start());
    QProcess second;
    env.remove("SORVELIN_PROBE_OUT");
    second.setProcessEnvironment(env);
    second.setWorkingDirectory(tracks);
    second.start(SORVELIN_PROGRAM, {"a.mp3"});
    QVERIFY(second.waitForFinished(5000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(first.waitForFinished(15000));
    const auto heard = rec.stop();
    QFile f(probe);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(linesStarting(lines, "folder"), QStringList{tracks + '/'});
    QCOMPARE(linesStarting(lines, "selected"), QStringList{"a.mp3"});
    QCOMPARE(linesStarting(lines, "playing"), QStringList{"yes"});
    QVERIFY(firstSound(heard, Quiet) < heard.size());
}

void TestCommandLine::aSecondStartSaysWhatWentWrong_data() {
    QTest::addColumn<QString>("first"); // "running", "stopped" (SIGSTOP) or "none"
    QTest::addColumn<bool>("display");  // whether the second start has one
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("err");      // a part of its standard error
    QTest::addColumn<QString>("selected"); // what the first player then selects, "" for nothing
    const QString a = tracks + "/a.mp3", notes = tracks + "/notes.txt";
    QTest::newRow("no display, a player running: handed over")
        << "running" << false << QStringList{a} << 0 << ""
        << "a.mp3";
    QTest::newRow("no display, none running: told")
        << "none" << false << QStringList{a} << 1 << "cannot connect to a display"
        << "";
    QTest::newRow("a missing file: told, nothing handed over")
        << "running" << true << QStringList{tracks + "/gone.mp3"} << 1
        << "there is no such file or folder"
        << "";
    QTest::newRow("a file that is no MP3: told, nothing handed over")
        << "running" << true << QStringList{notes} << 1 << "it is neither an MP3 file nor a folder"
        << "";
    QTest::newRow("several files: the first, the others named")
        << "running" << true << QStringList{a, tracks + "/B.MP3"} << 0
        << "not opened: " + tracks + "/B.MP3"
        << "a.mp3";
    // A call once sent cannot be taken back: the player shows it when it runs again.
    QTest::newRow("a player that does not answer: told, no window")
        << "stopped" << true << QStringList{a} << 1 << "the running player does not answer"
        << "a.mp3";
    // One window: a start without arguments brings the running player to the front.
    QTest::newRow("no arguments, a player running: it comes to the front")
        << "running" << true << QStringList{} << 0 << ""
        << "";
    QTest::newRow("no arguments, a player that does not answer: told, no window")
        << "stopped" << true << QStringList{} << 1 << "the running player does not answer"
        << "";
    QTest::newRow("a file URI with a zero in it")
        << "none" << true << QStringList{"file://" + tracks + "/a.mp3%00.txt"} << 2
        << "is not a valid file URI"
        << "";
    // Never a path against the working folder ("file:/otherhost/..." there).
    QTest::newRow("a file URI of another machine")
        << "running" << true << QStringList{"file://otherhost" + tracks + "/a.mp3"} << 2
        << "is not a valid file URI of this machine"
        << "";
}

// A second start hands its first path to the running player without a display, and says on
// standard error, with its exit status, what it could not do.
void TestCommandLine::aSecondStartSaysWhatWentWrong() {
    QFETCH(QString, first);
    QFETCH(bool, display);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, err);
    QFETCH(QString, selected);
    PrivateSessionBus bus;
    QVERIFY(bus.start());
    const QProcessEnvironment env = environment(60000, bus.address());
    QProcess player;
    if (first != "none") {
        player.setProcessEnvironment(env);
        player.start(SORVELIN_PROGRAM, {});
        QVERIFY(player.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(ownsPlayerName(env), 10000);
        if (first == "stopped")
            QCOMPARE(::kill(pid_t(player.processId()), SIGSTOP), 0);
    }
    QProcessEnvironment secondEnv = env;
    if (!display) { // as from ssh, a script or a systemd unit: no display of any kind
        for (const char* var : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            secondEnv.remove(var);
    }
    QProcess second;
    second.setProcessEnvironment(secondEnv);
    second.start(SORVELIN_PROGRAM, args);
    QVERIFY(second.waitForFinished(15000));
    const QString said = QString::fromUtf8(second.readAllStandardError());
    if (first == "stopped")
        ::kill(pid_t(player.processId()), SIGCONT);
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), exitCode);
    QVERIFY2(said.contains(err), qPrintable(said));
    if (first != "none") {
        // No window of its own took the player's name beside the first one.
        QVERIFY(
            !busCall(env, {"--dest=org.freedesktop.DBus", "/", "org.freedesktop.DBus.ListNames"})
                 .contains("sorvelin.instance"));
    }
    if (first != "none") {
        const QStringList to = {"--dest=org.mpris.MediaPlayer2.sorvelin",
                                "/org/mpris/MediaPlayer2"};
        const auto title = [&] {
            return busCall(env, to + QStringList{"org.freedesktop.DBus.Properties.Get",
                                                 "string:org.mpris.MediaPlayer2.Player",
                                                 "string:Metadata"});
        };
        if (selected.isEmpty()) {
            QTest::qWait(300);
            QVERIFY2(!title().contains("xesam:url"), qPrintable(title()));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(title().contains(selected), 5000);
        }
        busCall(env, to + QStringList{"org.mpris.MediaPlayer2.Quit"});
        QVERIFY(player.waitForFinished(10000));
    }
}

QString TestCommandLine::busCall(const QProcessEnvironment& env, const QStringList& args) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels); // an error's text too
    p.start("dbus-send", QStringList{"--session", "--print-reply"} + args);
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

bool TestCommandLine::ownsPlayerName(const QProcessEnvironment& env) {
    return busCall(env, {"--dest=org.freedesktop.DBus", "/", "org.freedesktop.DBus.NameHasOwner",
                         "string:org.mpris.MediaPlayer2.sorvelin"})
        .contains("true");
}

// A player whose disk stops answering mid-play (a dead network mount) still quits at once:
// its window and its name on the bus go, though its reading thread waits for the disk.
void TestCommandLine::quitDoesNotWaitForAStalledDisk() {
    QTemporaryDir source;
    QVERIFY(fixtures::makeMp3(source.filePath("long.mp3"), {440, 20.0}, {"-b", "128"}));
    StalledDisk disk(source.path());
    QString why;
    if (!disk.mount(&why))
        QSKIP(qPrintable("no FUSE here: " + why));
    PrivateSessionBus bus;
    QVERIFY(bus.start());
    QProcessEnvironment env = environment(60000, bus.address());
    // The leak checker stops every thread at exit, and so would wait for the read that the
    // kernel holds: this one run goes without it (the others check for leaks).
    const QString asan = env.value("ASAN_OPTIONS");
    env.insert("ASAN_OPTIONS", (asan.isEmpty() ? "" : asan + ":") + "detect_leaks=0");
    QProcess player;
    player.setProcessEnvironment(env);
    player.start(SORVELIN_PROGRAM, {disk.folder() + "/long.mp3"});
    QVERIFY(player.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(
        busCall(env, {"--dest=org.mpris.MediaPlayer2.sorvelin", "/org/mpris/MediaPlayer2",
                      "org.freedesktop.DBus.Properties.Get", "string:org.mpris.MediaPlayer2.Player",
                      "string:PlaybackStatus"})
            .contains("Playing"),
        10000);
    disk.stallFor(60000);
    // The decoder reads ahead, through a buffer of a few seconds of the file: it comes to a
    // read of the stalled disk within seconds.
    QVERIFY2(disk.waitForHeldReads(1, 30000), "the player never read the stalled disk");

    QElapsedTimer t;
    t.start();
    busCall(env, {"--dest=org.mpris.MediaPlayer2.sorvelin", "/org/mpris/MediaPlayer2",
                  "org.mpris.MediaPlayer2.Quit"});
    QTRY_VERIFY_WITH_TIMEOUT(!ownsPlayerName(env), 5000);
    // The main thread has ended: the window and the bar went without waiting for the read
    // (before, destroying the bar waited for it, the whole 30 s stall). Until the disk answers,
    // the kernel keeps the process, its main thread a zombie.
    const QString mainThread = QString("/proc/%1/task/%1/stat").arg(player.processId());
    const auto mainThreadEnded = [&] {
        QFile stat(mainThread);
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray fields = stat.readAll();
        const int afterName = fields.lastIndexOf(')');
        return afterName < 0 || fields.mid(afterName + 2, 1) == "Z";
    };
    QTRY_VERIFY_WITH_TIMEOUT(mainThreadEnded(), 5000);
    qInfo("the name left the bus and the main thread ended %lld ms after Quit", t.elapsed());
    // The process itself ends once the disk answers the read it is in.
    disk.answer();
    QVERIFY(player.waitForFinished(10000));
    QCOMPARE(player.exitStatus(), QProcess::NormalExit);
    QCOMPARE(player.exitCode(), 0);
}

// A second start that names a track on a disk that does not answer says so and ends within
// its 5 s, exit status and all: the shell or the file manager that started it goes on, though
// the look at the path still waits for the disk.
bool TestCommandLine::startFirstPlayer(QProcess& player, const QProcessEnvironment& env) {
    player.setProcessEnvironment(env);
    player.start(SORVELIN_PROGRAM, {});
    return player.waitForStarted() && QTest::qWaitFor([&] { return ownsPlayerName(env); }, 20000);
}

bool TestCommandLine::quitFirstPlayer(QProcess& player, const QProcessEnvironment& env) {
    busCall(env, {"--dest=org.mpris.MediaPlayer2.sorvelin", "/org/mpris/MediaPlayer2",
                  "org.mpris.MediaPlayer2.Quit"});
    return player.waitForFinished(20000);
}

void TestCommandLine::aSecondStartEndsThoughItsDiskDoesNot() {
    QTemporaryDir source;
    QVERIFY(QFile::copy(tracks + "/a.mp3", source.filePath("far.mp3")));
    StalledDisk disk(source.path());
    QString why;
    if (!disk.mount(&why))
        QSKIP(qPrintable("no FUSE here: " + why));
    PrivateSessionBus bus;
    QVERIFY(bus.start());
    const QProcessEnvironment env = environment(60000, bus.address());
    QProcess player;
    QVERIFY(startFirstPlayer(player, env));

    disk.stallFor(60000, StalledDisk::Stall::All);
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(SORVELIN_PROGRAM, {disk.folder() + "/far.mp3"});
    QVERIFY(second.waitForStarted());
    // 5 s for the disk and more for a busy machine, far short of the stall.
    const bool ended = second.waitForFinished(20000);
    disk.answer();
    QVERIFY2(ended, "the second start waited for the disk");
    QCOMPARE(second.exitCode(), 1);
    QVERIFY2(second.readAllStandardError().contains("its disk does not answer"), "not told");

    QVERIFY(quitFirstPlayer(player, env));
}

// --tag-codepage reads legacy tag text in the page given, for that start: a DOS-era tag in
// CP866 on a desktop whose own page is 1252. A second start cannot change the running
// player's page, and says so.
void TestCommandLine::aCodePageIsGivenForOneStart() {
    const QString folder = dir.filePath("dos");
    QVERIFY(QDir().mkpath(folder));
    QFile plain(tracks + "/a.mp3");
    QVERIFY(plain.open(QIODevice::ReadOnly));
    QByteArray bytes = plain.readAll();
    if (bytes.size() >= 128 && bytes.mid(bytes.size() - 128, 3) == "TAG")
        bytes.chop(128);
    QVERIFY(fixtures::writeFile(folder + "/dos.mp3",
                                bytes + fixtures::trailer(QByteArray::fromHex("8fe0a8a2a5e2"))));
    const QString track = folder + "/dos.mp3";
    const Run given = run({"--tag-codepage=866", track}, dir.path());
    QCOMPARE(given.exitCode, 0);
    QCOMPARE(linesStarting(given.probe, "title"), QStringList{QString::fromUtf8("Привет")});
    const Run own = run({track}, dir.path());
    // Without it, the locale's page: another text.
    QCOMPARE(linesStarting(own.probe, "title").size(), 1);
    QVERIFY(linesStarting(own.probe, "title").value(0) != QString::fromUtf8("Привет"));

    PrivateSessionBus bus;
    QVERIFY(bus.start());
    const QProcessEnvironment env = environment(60000, bus.address());
    QProcess player;
    QVERIFY(startFirstPlayer(player, env));
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(SORVELIN_PROGRAM, {"--tag-codepage=koi8-r", track});
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitCode(), 0);
    QVERIFY2(second.readAllStandardError().contains("keeps its own code page"), "not told");
    QVERIFY(quitFirstPlayer(player, env));
}

// On Wayland the window, which draws with the CPU, keeps to shared-memory buffers: no GL
// library is loaded, and the compositor shows the window painted (its fields' navy blue). Run
// by the test command's Wayland pass, against a weston that lets clients take screenshots.
void TestCommandLine::onWaylandTheWindowKeepsToSharedMemory() {
    // Only on the compositor the test command starts: never on the user's own desktop.
    if (qEnvironmentVariableIsEmpty("SORVELIN_TEST_COMPOSITOR") ||
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        QSKIP("no compositor of the tests' own here: the test command's Wayland pass runs this");
    QProcessEnvironment env = environment(60000, "disabled:");
    env.insert("QT_QPA_PLATFORM", "wayland");
    env.insert("SORVELIN_PROBE_OUT", dir.filePath("wayland-probe.txt"));
    QProcess player;
    player.setProcessEnvironment(env);
    player.start(SORVELIN_PROGRAM, {tracks});
    QVERIFY(player.waitForStarted());
    const auto killPlayer = qScopeGuard([&] {
        player.kill();
        player.waitForFinished(10000);
    });
    QTemporaryDir shots;
    const auto navyPixels = [&] {
        for (const QString& old : QDir(shots.path()).entryList(QDir::Files))
            QFile::remove(shots.filePath(old));
        QProcess shooter;
        shooter.setWorkingDirectory(shots.path());
        shooter.start("weston-screenshooter", {});
        if (!shooter.waitForFinished(10000))
            return 0;
        const QStringList taken = QDir(shots.path()).entryList({"*.png"}, QDir::Files);
        const QImage shot = taken.isEmpty() ? QImage() : QImage(shots.filePath(taken.first()));
        int navy = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                navy += shot.pixel(x, y) == qRgb(0, 0, 128);
        return navy;
    };
    QTRY_VERIFY_WITH_TIMEOUT(navyPixels() > 2000, 20000);
    QFile maps(QString("/proc/%1/maps").arg(player.processId()));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    QVERIFY2(mapped.contains("libQt6WaylandClient"), "not on Wayland");
    for (const char* library : {"libLLVM", "libEGL_mesa", "qt6/plugins/wayland-graphics"})
        QVERIFY2(!mapped.contains(library), library);
    QCOMPARE(player.state(), QProcess::Running);
    const QByteArray said = player.readAllStandardError();
    QVERIFY2(!said.contains("client buffer integration"), said.constData());
}

void TestCommandLine::signalsEndThePlayerAsQuitDoes_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM (kill, a logout)") << SIGTERM;
    QTest::newRow("SIGHUP (its terminal closed)") << SIGHUP;
    QTest::newRow("SIGINT (Ctrl+C)") << SIGINT;
}

// The player ends as it does when asked to, and takes its cover folder with it.
void TestCommandLine::signalsEndThePlayerAsQuitDoes() {
    QFETCH(int, signal);
    QTemporaryDir runtime;
    QVERIFY(QFile::setPermissions(runtime.path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString track = dir.filePath("covered.mp3");
    if (!QFileInfo::exists(track)) {
        QVERIFY(QFile::copy(tracks + "/a.mp3", track));
        const QString png = dir.filePath("cover.png");
        QImage picture(5, 5, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        QVERIFY(picture.save(png));
        QProcess eyed3;
        eyed3.start("eyeD3", {"-Q", "-2", "--add-image", png + ":FRONT_COVER", track});
        QVERIFY(eyed3.waitForFinished(30000) && eyed3.exitCode() == 0);
        QFile::remove(png);
    }
    PrivateSessionBus bus;
    QVERIFY(bus.start());
    QProcessEnvironment env = environment(60000, bus.address());
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    QProcess player;
    player.setProcessEnvironment(env);
    player.start(SORVELIN_PROGRAM, {track});
    QVERIFY(player.waitForStarted());
    const QString covers = runtime.filePath(QString("sorvelin-%1").arg(player.processId()));
    QTRY_VERIFY_WITH_TIMEOUT(!QDir(covers).entryList(QDir::Files).isEmpty(), 10000);
    QCOMPARE(::kill(pid_t(player.processId()), signal), 0);
    QVERIFY(player.waitForFinished(10000));
    QCOMPARE(player.exitStatus(), QProcess::NormalExit);
    QCOMPARE(player.exitCode(), 0);
    QVERIFY2(!QFileInfo::exists(covers), "the cover folder was left behind");
}

// MPRIS Quit while a box waits for its OK: the box goes too, and the process ends.
void TestCommandLine::quitEndsThePlayerWhileABoxIsOpen() {
    PrivateSessionBus bus;
    QVERIFY(bus.start());
    QProcessEnvironment env = environment(60000, bus.address());
    const QString boxes = dir.filePath("boxes.txt");
    QFile::remove(boxes);
    env.insert("SORVELIN_PROBE_BOXES", boxes); // the probe tells when a box shows
    QProcess player;
    player.setProcessEnvironment(env);
    player.start(SORVELIN_PROGRAM, {dir.filePath("missing.mp3")});
    QVERIFY(player.waitForStarted());
    const QStringList call = {"--dest=org.mpris.MediaPlayer2.sorvelin", "/org/mpris/MediaPlayer2"};
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(boxes).size() > 0, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(ownsPlayerName(env), 10000);
    busCall(env, call + QStringList{"org.mpris.MediaPlayer2.Quit"});
    QVERIFY2(player.waitForFinished(5000), "the player lives on with its box");
    QCOMPARE(player.exitStatus(), QProcess::NormalExit);
    QCOMPARE(player.exitCode(), 0);
}

// The window's thread never opens, looks at, lists or reads what is in the folder of music that
// the user named: the command line, a selection, OpenUri of a track and of a folder, Next,
// Previous and a second start all go through reads on threads of their own. Seen by strace, which
// names each descriptor's file.
void TestCommandLine::theWindowsThreadNeverReadsTheMusicFolder() {
    const QString music = dir.filePath("music-traced");
    QVERIFY(QDir().mkpath(music));
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"})
        QVERIFY(QFile::copy(tracks + "/a.mp3", music + '/' + name));
    QVERIFY(QImage(3, 3, QImage::Format_RGB32).save(music + "/cover.jpg", "JPEG"));
    PrivateSessionBus bus;
    QVERIFY(bus.start());
    QProcessEnvironment env = environment(60000, bus.address());
    const QString asan = env.value("ASAN_OPTIONS"); // the leak checker cannot run under ptrace
    env.insert("ASAN_OPTIONS", (asan.isEmpty() ? "" : asan + ":") + "detect_leaks=0");
    const QString trace = dir.filePath("window.trace");
    QProcess player;
    player.setProcessEnvironment(env);
    player.start("strace", {"-f", "-qq", "-y", "-s", "4096", "-o", trace, "-e",
                            "trace=%file,%desc,getdents64", SORVELIN_PROGRAM, music + "/a.mp3"});
    QVERIFY(player.waitForStarted());
    const QStringList to = {"--dest=org.mpris.MediaPlayer2.sorvelin", "/org/mpris/MediaPlayer2"};
    const auto status = [&] {
        return busCall(env, to + QStringList{"org.freedesktop.DBus.Properties.Get",
                                             "string:org.mpris.MediaPlayer2.Player",
                                             "string:PlaybackStatus"});
    };
    const auto property = [&](const char* name) {
        return busCall(env, to + QStringList{"org.freedesktop.DBus.Properties.Get",
                                             "string:org.mpris.MediaPlayer2.Player",
                                             QString("string:") + name});
    };
    QTRY_VERIFY_WITH_TIMEOUT(status().contains("Playing"), 20000);
    // Each call has taken effect before the next: the track it loads is the bus's, and the
    // folder's listing leaves no row selected, so that a next track is there again.
    const QString player2 = "org.mpris.MediaPlayer2.Player.";
    const struct {
        QString call;
        const char* property;
        QString shows;
    } steps[] = {
        {player2 + "Next", "Metadata", "/b.mp3\""},
        {player2 + "Previous", "Metadata", "/a.mp3\""},
        {player2 + "OpenUri string:" + QUrl::fromLocalFile(music + "/c.mp3").toString(), "Metadata",
         "/c.mp3\""},
        {player2 + "OpenUri string:" + QUrl::fromLocalFile(music).toString(), "CanGoNext",
         "boolean true"},
    };
    for (const auto& step : steps) {
        busCall(env, to + step.call.split(' '));
        QTRY_VERIFY2_WITH_TIMEOUT(property(step.property).contains(step.shows),
                                  qPrintable(step.call + ": " + property(step.property)), 20000);
    }
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(SORVELIN_PROGRAM, {music + "/b.mp3"});
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(status().contains("Playing"), 10000);
    busCall(env, to + QStringList{"org.mpris.MediaPlayer2.Quit"});
    QVERIFY(player.waitForFinished(20000));

    QFile log(trace);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().split('\n');
    QVERIFY(!lines.isEmpty());
    const QByteArray main = lines.first().left(lines.first().indexOf(' ')); // the program's
    QStringList touched, byOthers;
    const QByteArray named = QFile::encodeName(music);
    for (const QByteArray& line : lines) {
        // A path given to a call ("…) or a descriptor's file (<…>), not data that was read (the
        // sanitizer reads the command line, which names a track).
        if (!(line.contains('"' + named) || line.contains('<' + named)) ||
            line.contains(" execve("))
            continue; // the arguments it was started with are no read
        (line.startsWith(main + ' ') ? touched : byOthers) << QString::fromLocal8Bit(line);
    }
    QVERIFY2(!byOthers.isEmpty(), "the trace shows no read of the music at all");
    QVERIFY2(touched.isEmpty(), qPrintable("the window's thread read:\n" + touched.join('\n')));
}

SORVELIN_TEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
