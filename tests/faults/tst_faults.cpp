// The fault suite: files nobody checked, folders that vanish, a sound server that goes away,
// many loads in a row. The player must never crash, hang, leak or write, must show the message
// or error box that fits, and must go on working afterwards.
#include "app/unit1.h"
#include "platform/controls/listbox.h"
#include "platform/controls/progressbar.h"
#include "platform/controls/statictext.h"
#include "platform/mediabar/mediaplayer.h"
#include "platform/system/error.h"
#include "support/fixtures.h"
#include "support/modal.h"
#include "support/ownserver.h"
#include "support/sound.h"
#include "support/testmain.h"
#include "support/window.h"
#include "tracks/fillmp3list.h"

#include <QAbstractButton>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class Outcome { Loads, ErrorBox, MissingMessage, LoadsOrErrorBox };

struct Fixture {
    QByteArray name;
    Outcome outcome;
    QString title; // expected title text, when it loads or its tag is read
};

QByteArray randomBytes(std::size_t n, unsigned seed, bool syncWords) {
    std::mt19937 rng(seed);
    QByteArray b(static_cast<int>(n), '\0');
    for (auto& c : b)
        c = char(rng() & 0xFF);
    if (syncWords) {
        for (int i = 0; i + 4 < b.size(); i += 97) {
            b[i] = char(0xFF);
            b[i + 1] = char(0xFB); // MPEG-1 layer III sync and header start
        }
    }
    return b;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An ID3v2.3 tag of size bytes (padding only) to put in front of audio.
QByteArray id3v2(int size) {
    QByteArray h("ID3\x03\x00\x00", 6);
    for (int shift : {21, 14, 7, 0})
        h.append(char((size >> shift) & 0x7F));
    return h + QByteArray(size, '\0');
}

// An ID3v2.3 tag that holds one ISO-8859-1 title frame.
QByteArray id3v2Titled(const QByteArray& title) {
    const QByteArray body = '\0' + title;
    QByteArray frame("TIT2");
    for (int shift : {24, 16, 8, 0})
        frame.append(char((body.size() >> shift) & 0xFF));
    frame += QByteArray(2, '\0') + body;
    QByteArray h("ID3\x03\x00\x00", 6);
    for (int shift : {21, 14, 7, 0})
        h.append(char((frame.size() >> shift) & 0x7F));
    return h + frame;
}

// An APEv2 tag (footer only) that holds one title item.
QByteArray apeTitled(const QByteArray& title) {
    const auto le = [](quint32 n) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = char((n >> (8 * i)) & 0xFF);
        return b;
    };
    const QByteArray item = le(quint32(title.size())) + le(0) + "Title" + '\0' + title;
    return item + "APETAGEX" + le(2000) + le(quint32(item.size()) + 32) + le(1) + le(0) +
           QByteArray(8, '\0');
}

// The playback streams the server has, from pactl.
int serverStreams() {
    QProcess pactl;
    pactl.start("pactl", {"list", "short", "sink-inputs"});
    pactl.waitForFinished(5000);
    return int(pactl.readAllStandardOutput().count('\n'));
}

int openDescriptors() {
    return int(QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

qint64 residentKb() {
    for (const QByteArray& line : readAll("/proc/self/status").split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.simplified().split(' ').value(1).toLongLong();
    return 0;
}

} // namespace

class TestFaults : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup() { form.reset(); }
    void badInputsGiveTheirMessageAndThePlayerGoesOn_data();
    void badInputsGiveTheirMessageAndThePlayerGoesOn();
    void truncatedFilePlaysWhatIsThereThenRepeats();
    void headerLengthIsCheckedAgainstTheFile_data();
    void headerLengthIsCheckedAgainstTheFile();
    void damagedLastFrameEndsTheTrackAndRepeats();
    void tagOfFileOver4GiBIsReadAtItsEnd();
    void lyingHeaderLengthDoesNotHangNext();
    void deletedCurrentFolderThenAddAndList();
    void fileReplacedWhileLoadedPlaysOnThenLoadsTheNewOne();
    void twoHundredLoadsLeakNothing();
    void soundServerKilledWhilePlayingThenBack();
    void positionAfterALostServerIsWhatWasHeard();
    void stalledServerTimesOutSoonAndLeavesNoStream();
    void nothingWasWritten();

private:
    using Snapshot = QMap<QString, QByteArray>;
    Snapshot snapshot() const;
    void makeFixtures();
    int rowOf(const QByteArray& name) const { return rowOfTrack(*form->mp3List, name); }
    // Selects a track and answers any box it shows; returns the box (shown false if none).
    SeenBox select(const QByteArray& name) {
        // As a user's click does, through the event loop and so the application's error handler.
        // It ends with a box, or with the track loaded and the event loop past the error that
        // the list's handler relays to it: a load that raised shows its box first.
        const auto loaded = std::make_shared<bool>(false);
        const int row = rowOf(name);
        return answerMessageBoxUntil(
            [&] {
                QTimer::singleShot(0, form.get(), [this, row, loaded] {
                    form->mp3List->setItemIndex(row);
                    form->afterLoad([this, loaded] {
                        QMetaObject::invokeMethod(
                            form.get(), [loaded] { *loaded = true; }, Qt::QueuedConnection);
                    });
                });
            },
            [loaded] { return *loaded; });
    }
    void expectStillWorking() {
        const SeenBox box = select("good.mp3");
        QVERIFY2(!box.shown, qPrintable(box.text));
        QCOMPARE(form->Progress->max(), 1000);
        QCOMPARE(form->edTitle->text(), QString("Good"));
    }
    void showFolder(const QString& folder) {
        form->txtFolder->setCaption(QFile::encodeName(folder) + '/');
        FillMp3List(form->txtFolder->caption(), form->mp3List->items());
    }

    QTemporaryDir dir;
    QString fixtures;
    QList<Fixture> table;
    Snapshot before;
    std::unique_ptr<TForm1> form;
};

void TestFaults::initTestCase() {
    pinUntranslatedMessages();
    REQUIRE_SOUND_SERVER();
    // The no-write check names the folder; it must hold nothing but the fixtures.
    fixtures = qEnvironmentVariable("SORVELIN_FIXTURE_DIR", dir.filePath("fixtures"));
    QDir().mkpath(fixtures);
    makeFixtures();
    before = snapshot();
    // Marks the end of writing fixtures for check_no_writes.sh, which reads the system calls.
    (void)access("/sorvelin-fixtures-ready", F_OK);
}

void TestFaults::makeFixtures() {
    const QString f = fixtures + "/";
    QVERIFY(fixtures::makeMp3(f + "good.mp3", {440, 1.0},
                              {"-b", "128", "--id3v1-only", "--tt", "Good"}));
    const QByteArray good = readAll(f + "good.mp3");
    const QByteArray tag = fixtures::trailer("Only a tag");

    auto add = [&](const QByteArray& name, const QByteArray& bytes, Outcome outcome,
                   const QString& title = QString()) {
        // Raw bytes for the name: a decoded name would not round-trip when it is not UTF-8.
        const int fd = ::open((QFile::encodeName(f) + name).constData(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
        ::close(fd);
        table << Fixture{name, outcome, title};
    };
    const QString noTag = "Wrong or no ID3 tag information";
    add("empty.mp3", {}, Outcome::ErrorBox, noTag);
    add("one-byte.mp3", "\xff", Outcome::ErrorBox, noTag);
    add("127-bytes.mp3", tag.left(127), Outcome::ErrorBox, noTag);
    add("128-bytes-tag-only.mp3", tag, Outcome::ErrorBox, "Only a tag");
    add("random.mp3", randomBytes(65536, 1, false), Outcome::LoadsOrErrorBox);
    add("random-sync-words.mp3", randomBytes(65536, 2, true), Outcome::LoadsOrErrorBox);
    add("big-id3v2-in-front.mp3", id3v2(1 << 20) + good, Outcome::Loads, "Good");
    // ID3v2 and APE tags, in files without an ID3v1 tag.
    const QByteArray untagged = good.left(good.size() - 128);
    add("id3v2-only.mp3", id3v2Titled("Tagged v2") + untagged, Outcome::Loads, "Tagged v2");
    add("ape-only.mp3", untagged + apeTitled("Tagged APE"), Outcome::Loads, "Tagged APE");
    add("text.mp3", QByteArray("not audio\n").repeated(500), Outcome::ErrorBox, noTag);
    // Not UTF-8, with quotes, a newline and spaces: the bytes still open the file.
    add(QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2 \"it's\"\n name.mp3"), good, Outcome::Loads, "Good");

    QVERIFY(QDir().mkdir(f + "folder.mp3"));
    table << Fixture{"folder.mp3", Outcome::MissingMessage, {}};
    QCOMPARE(mkfifo(QFile::encodeName(f + "fifo.mp3").constData(), 0644), 0);
    table << Fixture{"fifo.mp3", Outcome::MissingMessage, {}};
    QCOMPARE(symlink("/nonexistent/target.mp3", QFile::encodeName(f + "dangling.mp3").constData()),
             0);
    table << Fixture{"dangling.mp3", Outcome::MissingMessage, {}};
    QCOMPARE(symlink("good.mp3", QFile::encodeName(f + "link-to-good.mp3").constData()), 0);
    table << Fixture{"link-to-good.mp3", Outcome::Loads, "Good"};

    // A header whose frame count claims days of audio in a 16 kB file.
    QByteArray lying = good;
    const int info = int(lying.indexOf("Info"));
    QVERIFY(info > 0);
    lying[info + 7] = char(lying[info + 7] | 1); // the frame count is present
    lying.replace(info + 8, 4, QByteArray("\x00\xff\xff\xff", 4));
    add("lying-header.mp3", lying, Outcome::Loads, "Good");

    // Half a file whose header still claims the whole length; two files joined, whose first
    // header claims only the first; a download cut inside its last frame, then the tag.
    add("truncated.mp3", good.left(good.size() / 2), Outcome::Loads);
    add("joined.mp3", good + good, Outcome::Loads, "Good");
    add("cut-last-frame.mp3", good.left(good.size() - 128 - 200) + good.right(128), Outcome::Loads,
        "Good");

    // Over 4 GiB, nearly all of it a hole: audio at the start, the tag at the very end.
    QFile sparse(f + "sparse-5GiB.mp3");
    QVERIFY(sparse.open(QIODevice::WriteOnly));
    sparse.write(good.left(good.size() - 128));
    QVERIFY(sparse.resize(5LL << 30));
    QVERIFY(sparse.seek((5LL << 30) - 128));
    sparse.write(fixtures::trailer("Past 4 GiB"));
    sparse.close();
    table << Fixture{"sparse-5GiB.mp3", Outcome::Loads, "Past 4 GiB"};
}

void TestFaults::cleanupTestCase() {
    // Qt removes folders by decoded names; a name that is not UTF-8 must go by its bytes.
    // (Under check_no_writes.sh the fixtures live outside and the script removes them.)
    if (!qEnvironmentVariableIsSet("SORVELIN_FIXTURE_DIR")) {
        for (const Fixture& f : table)
            ::unlink((QFile::encodeName(fixtures) + '/' + f.name).constData());
    }
}

void TestFaults::init() {
    form = std::make_unique<TForm1>();
    showFolder(fixtures);
    form->show();
}

void TestFaults::badInputsGiveTheirMessageAndThePlayerGoesOn_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("title");
    for (const Fixture& f : table)
        QTest::addRow("%s", qPrintable(QString::fromUtf8(f.name).replace('\n', "\\n")))
            << f.name << int(f.outcome) << f.title;
}

void TestFaults::badInputsGiveTheirMessageAndThePlayerGoesOn() {
    QFETCH(QByteArray, name);
    QFETCH(int, outcome);
    QFETCH(QString, title);
    QVERIFY2(rowOf(name) >= 0, "not listed");
    QElapsedTimer timer;
    timer.start();
    const SeenBox box = select(name);
    QVERIFY2(timer.elapsed() < 5000, "selecting blocked");
    switch (Outcome(outcome)) {
    case Outcome::MissingMessage:
        QVERIFY(box.shown);
        QCOMPARE(box.icon, QMessageBox::NoIcon);
        QVERIFY(box.text.startsWith("MP3 file \n") && box.text.endsWith("\ndoes not exist!"));
        QCOMPARE(form->tarvoli->mode(), TMPModes::NotOpen);
        break;
    case Outcome::ErrorBox:
        QVERIFY(box.shown);
        QCOMPARE(box.icon, QMessageBox::Critical);
        QVERIFY(!box.text.isEmpty());
        QCOMPARE(form->Progress->max(), 0);
        QCOMPARE(form->tarvoli->mode(), TMPModes::NotOpen);
        break;
    case Outcome::Loads:
        QVERIFY2(!box.shown, qPrintable(box.text));
        QVERIFY(form->Progress->max() > 0);
        break;
    case Outcome::LoadsOrErrorBox:
        // Random bytes may hold something that passes for a frame header.
        qInfo("%s", box.shown ? qPrintable("error box: " + box.text)
                              : qPrintable(QString("loaded, %1 ms").arg(form->Progress->max())));
        QVERIFY(!box.shown || box.icon == QMessageBox::Critical);
        QCOMPARE(form->Progress->max() == 0, box.shown);
        break;
    }
    if (!title.isEmpty())
        QCOMPARE(form->edTitle->text(), title);
    if (form->Progress->max() > 0) {
        // Whatever it decodes to, playing it neither hangs nor crashes.
        form->tarvoli->button(TMPBtnType::btPlay)->click();
        QTest::qWait(300);
        form->tarvoli->stop();
    }
    expectStillWorking();
}

void TestFaults::truncatedFilePlaysWhatIsThereThenRepeats() {
    QVERIFY(select("truncated.mp3").shown == false);
    QSignalSpy spy(form->tarvoli, &TMediaPlayer::notified);
    form->tarvoli->button(TMPBtnType::btPlay)->click();
    // The file holds about half a second: its end comes, and the repeat starts it again.
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 2, 5000);
    QCOMPARE(form->tarvoli->mode(), TMPModes::Playing);
    form->tarvoli->stop();
    expectStillWorking();
}

void TestFaults::headerLengthIsCheckedAgainstTheFile_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("lengthMs");
    QTest::addColumn<int>("slackMs");
    QTest::newRow("header and file agree") << QByteArray("good.mp3") << 1000 << 0;
    QTest::newRow("truncated to half") << QByteArray("truncated.mp3") << 500 << 60;
    // The second file's Info frame, delay and the first one's padding are audio here too.
    QTest::newRow("two files joined") << QByteArray("joined.mp3") << 2000 << 100;
}

// The bar's range is the audio the file holds, not what a header that disagrees with the file
// by more than 1 % claims: it neither stops at half nor stands full for seconds.
void TestFaults::headerLengthIsCheckedAgainstTheFile() {
    QFETCH(QByteArray, name);
    QFETCH(int, lengthMs);
    QFETCH(int, slackMs);
    QVERIFY(!select(name).shown);
    QVERIFY2(qAbs(form->Progress->max() - lengthMs) <= slackMs,
             qPrintable(QString("%1 ms").arg(form->Progress->max())));
}

// A download cut inside its last frame: libmpg123 fails on that frame after all the audio. The
// track ends there successfully, and so starts again.
void TestFaults::damagedLastFrameEndsTheTrackAndRepeats() {
    QVERIFY(!select("cut-last-frame.mp3").shown);
    QSignalSpy spy(form->tarvoli, &TMediaPlayer::notified);
    form->tarvoli->button(TMPBtnType::btPlay)->click();
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 2, 5000);
    for (const QList<QVariant>& args : spy)
        QCOMPARE(args.at(0).value<TMPNotifyValues>(), TMPNotifyValues::Successful);
    QCOMPARE(form->tarvoli->mode(), TMPModes::Playing);
    form->tarvoli->stop();
}

void TestFaults::tagOfFileOver4GiBIsReadAtItsEnd() {
    QVERIFY(QFileInfo(fixtures + "/sparse-5GiB.mp3").size() > (4LL << 30));
    QElapsedTimer t;
    t.start();
    QVERIFY(!select("sparse-5GiB.mp3").shown);
    QCOMPARE(form->edTitle->text(), QString("Past 4 GiB"));
    QCOMPARE(form->Progress->max(), 1000); // the Info header's length: the hole is not scanned
    QVERIFY2(t.elapsed() < 2000, qPrintable(QString::number(t.elapsed())));
}

void TestFaults::lyingHeaderLengthDoesNotHangNext() {
    QVERIFY(!select("lying-header.mp3").shown);
    // The frames are counted instead: about the one second the file holds.
    QVERIFY2(qAbs(form->Progress->max() - 1000) < 100,
             qPrintable(QString::number(form->Progress->max())));
    QElapsedTimer t;
    t.start();
    form->tarvoli->button(TMPBtnType::btNext)->click();
    QVERIFY2(t.elapsed() < 1000, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(form->tarvoli->position(), form->Progress->max());
    expectStillWorking();
}

void TestFaults::deletedCurrentFolderThenAddAndList() {
    QTemporaryDir doomed;
    QVERIFY(QFile::copy(fixtures + "/good.mp3", doomed.filePath("gone.mp3")));
    showFolder(doomed.path());
    QCOMPARE(form->mp3List->items().count(), 1);
    QVERIFY(QDir(doomed.path()).removeRecursively());
    const SeenBox box = select("gone.mp3");
    QVERIFY(box.shown && box.text.endsWith("does not exist!"));
    // Listing the vanished folder gives nothing and says nothing.
    FillMp3List(form->txtFolder->caption(), form->mp3List->items());
    QCOMPARE(form->mp3List->items().count(), 0);
    // ADD still works: choose the fixtures' folder.
    answerModal([&] { form->btnOpenFolder->click(); },
                [&](QWidget* modal) {
                    auto* name = modal->findChild<QLineEdit*>("fileNameEdit");
                    QVERIFY(name);
                    name->setText(fixtures);
                    static_cast<QDialog*>(modal)->accept();
                });
    QCOMPARE(form->txtFolder->caption(), QFile::encodeName(fixtures) + '/');
    QVERIFY(rowOf("good.mp3") >= 0);
    expectStillWorking();
}

void TestFaults::fileReplacedWhileLoadedPlaysOnThenLoadsTheNewOne() {
    QTemporaryDir other;
    QVERIFY(fixtures::makeMp3(other.filePath("track.mp3"), {440, 2.0},
                              {"-b", "128", "--id3v1-only", "--tt", "First"}));
    QVERIFY(fixtures::makeMp3(other.filePath("next.tmp"), {660, 1.0},
                              {"-b", "128", "--id3v1-only", "--tt", "Second"}));
    showFolder(other.path());
    QVERIFY(!select("track.mp3").shown);
    QCOMPARE(form->Progress->max(), 2000);
    form->tarvoli->button(TMPBtnType::btPlay)->click();
    QTest::qWait(200);
    QCOMPARE(::rename(QFile::encodeName(other.filePath("next.tmp")).constData(),
                      QFile::encodeName(other.filePath("track.mp3")).constData()),
             0);
    QTest::qWait(300);
    QCOMPARE(form->tarvoli->mode(), TMPModes::Playing); // the open file plays on
    QVERIFY(form->Progress->position() > 0);
    form->mp3List->setItemIndex(-1);
    QVERIFY(!select("track.mp3").shown);
    QCOMPARE(form->edTitle->text(), QString("Second"));
    QCOMPARE(form->Progress->max(), 1000);
}

void TestFaults::twoHundredLoadsLeakNothing() {
    QVERIFY(!select("good.mp3").shown);
    QVERIFY(!select("big-id3v2-in-front.mp3").shown);
    const int fds = openDescriptors();
    const qint64 rss = residentKb();
    for (int i = 0; i < 100; ++i) {
        QVERIFY(!select("good.mp3").shown);
        QVERIFY(!select("big-id3v2-in-front.mp3").shown);
    }
    QCOMPARE(openDescriptors(), fds);
    // A failed load keeps no descriptor either: 200 of each broken kind, counted from a closed
    // device (the sound server's buffers of a closed stream may be let go a little later).
    form->Progress->setMax(0); // as a load does first: the progress timer reads nothing meanwhile
    form->tarvoli->close();
    QTest::qWait(200);
    const int closed = openDescriptors();
    for (const QByteArray broken : {"empty.mp3", "one-byte.mp3", "text.mp3", "127-bytes.mp3"}) {
        form->tarvoli->setFileName(QFile::encodeName(fixtures) + '/' + broken);
        for (int i = 0; i < 200; ++i) {
            bool failed = false;
            try {
                form->tarvoli->open();
            } catch (const PlatformError&) {
                failed = true;
            }
            QVERIFY2(failed, broken.constData());
        }
        QVERIFY2(openDescriptors() <= closed,
                 qPrintable(QString("%1 more descriptors after 200 failed loads of %2")
                                .arg(openDescriptors() - closed)
                                .arg(QString::fromUtf8(broken))));
    }
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed memory in quarantine; its leak checker covers this build.
    (void)rss;
#else
    const qint64 growth = residentKb() - rss;
    QVERIFY2(growth < 2048, qPrintable(QString("resident memory grew by %1 kB").arg(growth)));
#endif
}

void TestFaults::soundServerKilledWhilePlayingThenBack() {
    // A server of this test's own, so that killing it touches nothing else.
    QTemporaryDir serverDir;
    const QString native = serverDir.filePath("native");
    OwnSoundServer server(serverDir.path());
    QVERIFY(server.start());
    form = std::make_unique<TForm1>(); // its device connects to this server
    showFolder(fixtures);
    QVERIFY(!select("good.mp3").shown);
    form->tarvoli->button(TMPBtnType::btPlay)->click();
    QTest::qWait(300);
    server.kill();

    // No hang: the window goes on, the bar stops by itself.
    QTRY_VERIFY_WITH_TIMEOUT(form->tarvoli->mode() != TMPModes::Playing, 3000);
    // The bar takes up where the listener was when the server went, then stands still.
    QTRY_COMPARE_WITH_TIMEOUT(form->Progress->position(), form->tarvoli->position(), 1000);
    const int at = form->Progress->position();
    QTest::qWait(300);
    QCOMPARE(form->Progress->position(), at);

    // Loading now fails with the sound server's own reason...
    QFile::remove(native);
    form->mp3List->setItemIndex(-1);
    const SeenBox box = select("good.mp3");
    QVERIFY(box.shown);
    QCOMPARE(box.icon, QMessageBox::Critical);
    QVERIFY2(box.text == "Cannot connect to the sound server: Connection refused" ||
                 box.text == "Cannot connect to the sound server: No such file or directory",
             qPrintable(box.text));
    QCOMPARE(form->Progress->max(), 0);

    // ...and works again once the server is back.
    OwnSoundServer again(serverDir.path());
    QVERIFY(again.start());
    form->mp3List->setItemIndex(-1);
    QVERIFY(!select("good.mp3").shown);
    QCOMPARE(form->Progress->max(), 1000);
    form->tarvoli->button(TMPBtnType::btPlay)->click();
    QTRY_VERIFY_WITH_TIMEOUT(form->Progress->position() > 200, 3000);
    form->tarvoli->stop();
    form.reset();
}

TestFaults::Snapshot TestFaults::snapshot() const {
    Snapshot out;
    QDirIterator it(fixtures, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    QStringList paths{fixtures};
    while (it.hasNext())
        paths << it.next();
    for (const QString& path : paths) {
        struct stat st {};
        lstat(QFile::encodeName(path).constData(), &st);
        QByteArray seen = QByteArray::number(qint64(st.st_size)) + ' ' +
                          QByteArray::number(qint64(st.st_mode)) + ' ' +
                          QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.' +
                          QByteArray::number(qint64(st.st_mtim.tv_nsec)) + ' ' +
                          QByteArray::number(qint64(st.st_ctim.tv_sec)) + '.' +
                          QByteArray::number(qint64(st.st_ctim.tv_nsec));
        if (S_ISREG(st.st_mode) && st.st_size < (64 << 20))
            seen +=
                ' ' + QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256).toHex();
        out.insert(path, seen);
    }
    return out;
}

// A server that is alive but does not answer (stopped): Play gives the timeout error within
// 2 s, and the stream it was creating does not outlive it once the server answers again.
// A bar that nothing polls (no window) learns of the lost server from the server's going
// alone: it stops where the listener was then, not where it last was asked.
void TestFaults::positionAfterALostServerIsWhatWasHeard() {
    QTemporaryDir serverDir;
    OwnSoundServer server(serverDir.path());
    QVERIFY(server.start());
    QTemporaryDir dir;
    QVERIFY(fixtures::makeMp3(dir.filePath("long.mp3"), {440, 8.0}, {"-b", "128"}));
    TMediaPlayer bar;
    bar.setFileName(QFile::encodeName(dir.filePath("long.mp3")));
    bar.open();
    bar.play();
    QTRY_VERIFY_WITH_TIMEOUT(bar.position() >= 2000, 10000);
    // It stops where the sound broke off: what was heard when the server went, and no more
    // than was heard until the player noticed.
    const int heard = bar.position();
    QElapsedTimer sinceHeard;
    sinceHeard.start();
    server.kill();
    QTRY_VERIFY_WITH_TIMEOUT(bar.mode() != TMPModes::Playing, 3000);
    const qint64 noticed = sinceHeard.elapsed();
    const int at = bar.position();
    QVERIFY2(at >= heard - 50 && at <= heard + noticed + 100,
             qPrintable(QString("stopped at %1 ms; %2 ms had been heard, noticed %3 ms later")
                            .arg(at)
                            .arg(heard)
                            .arg(noticed)));
}

void TestFaults::stalledServerTimesOutSoonAndLeavesNoStream() {
    QTemporaryDir serverDir;
    OwnSoundServer ownServer(serverDir.path());
    QVERIFY(ownServer.start());
    QProcess& server = ownServer.process();
    auto end = qScopeGuard([&] { // the device goes before the server
        ::kill(pid_t(server.processId()), SIGCONT);
        form.reset();
    });
    form = std::make_unique<TForm1>();
    showFolder(fixtures);
    QVERIFY(!select("good.mp3").shown);

    QCOMPARE(::kill(pid_t(server.processId()), SIGSTOP), 0);
    QElapsedTimer waited;
    qint64 boxAfter = -1;
    SeenBox box;
    answerModal(
        [&] {
            waited.start();
            QTimer::singleShot(0, form.get(),
                               [&] { form->tarvoli->button(TMPBtnType::btPlay)->click(); });
            QTRY_VERIFY_WITH_TIMEOUT(box.shown, 10000);
        },
        [&](QWidget* modal) {
            boxAfter = waited.elapsed();
            if (auto* m = qobject_cast<QMessageBox*>(modal)) {
                box.shown = true;
                box.text = m->text();
                m->button(QMessageBox::Ok)->click();
            } else {
                modal->close();
            }
        });
    QVERIFY(box.shown);
    QVERIFY2(boxAfter <= 2000, qPrintable(QString("the error came after %1 ms").arg(boxAfter)));
    QCOMPARE(box.text, QString("Cannot open a stream on the sound server: Timeout"));
    QCOMPARE(form->tarvoli->mode(), TMPModes::Stopped);

    QCOMPARE(::kill(pid_t(server.processId()), SIGCONT), 0);
    QTRY_COMPARE_WITH_TIMEOUT(serverStreams(), 0, 3000); // the half-made stream is gone
    QTest::qWait(500);
    QCOMPARE(serverStreams(), 0);
    // And the player plays on the server that answers again.
    form->tarvoli->button(TMPBtnType::btPlay)->click();
    QTRY_VERIFY_WITH_TIMEOUT(form->Progress->position() > 200, 3000);
    QCOMPARE(serverStreams(), 1);
    form->tarvoli->stop();
}

void TestFaults::nothingWasWritten() {
    // Every fixture, byte for byte and by its times, after all of the above listed, loaded and
    // played it. The open flags are checked from outside, by check_no_writes.sh.
    const Snapshot after = snapshot();
    QCOMPARE(after.keys(), before.keys());
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key()));
}

SORVELIN_TEST_MAIN(TestFaults)
#include "tst_faults.moc"
