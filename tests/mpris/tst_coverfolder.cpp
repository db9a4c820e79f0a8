// The folder the embedded covers are saved in, under the runtime folder: what stands at its
// name before the player starts (a symbolic link, a folder open to others or another user's, a
// folder a player that is gone left, one a running player holds) and what is left when it goes.
#include "mpris/coverfolder.h"
#include "support/testmain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray Name = "sorvelin-4242";

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestCoverFolder : public QObject {
    Q_OBJECT
private slots:
    void aNewFolderIsTheUsersAloneAndGoesWithThePlayer();
    void whatStandsAtItsNameIsCheckedFirst_data();
    void whatStandsAtItsNameIsCheckedFirst();
    void aFolderLeftByAPlayerThatIsGoneIsClearedAndUsed();
    void foldersThatKilledPlayersLeftGo();
};

void TestCoverFolder::aNewFolderIsTheUsersAloneAndGoesWithThePlayer() {
    QTemporaryDir runtime;
    const QString path = runtime.filePath(Name);
    {
        CoverFolder folder(QFile::encodeName(runtime.path()), Name);
        QVERIFY(!QFileInfo::exists(path)); // made when first needed
        QVERIFY(folder.usable());
        QCOMPARE(folder.path(), QFile::encodeName(path));
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(st.st_mode & 07777, mode_t(0700));
        QVERIFY(folder.write("cover-1.png", "picture"));
        QCOMPARE(readAll(path + "/cover-1.png"), QByteArray("picture"));
        QVERIFY(!folder.write("cover-1.png", "again")); // never over a file there
        folder.remove("cover-1.png");
        QVERIFY(!QFileInfo::exists(path + "/cover-1.png"));
        QVERIFY(folder.write("cover-2.png", "kept"));
    }
    QVERIFY(!QFileInfo::exists(path));
}

void TestCoverFolder::whatStandsAtItsNameIsCheckedFirst_data() {
    QTest::addColumn<QString>("planted");
    QTest::newRow("a symbolic link to another folder") << "link";
    QTest::newRow("a folder others may write in") << "open";
    QTest::newRow("a folder held by a running player") << "locked";
    QTest::newRow("a file") << "file";
    if (::geteuid() == 0)
        QTest::newRow("another user's folder") << "foreign";
}

// None is written through or cleared: no embedded cover is offered, and all stays as it was.
void TestCoverFolder::whatStandsAtItsNameIsCheckedFirst() {
    QFETCH(QString, planted);
    QTemporaryDir runtime, elsewhere;
    const QString path = runtime.filePath(Name);
    const QByteArray bytes = QFile::encodeName(path);
    QVERIFY(QFile(elsewhere.filePath("cover-1.png")).open(QIODevice::WriteOnly));
    int lock = -1;
    if (planted == "link") {
        QVERIFY(QFile::link(elsewhere.path(), path));
    } else if (planted == "file") {
        QVERIFY(QFile(path).open(QIODevice::WriteOnly));
    } else {
        QVERIFY(::mkdir(bytes.constData(), 0700) == 0);
        QVERIFY(QFile(path + "/cover-1.png").open(QIODevice::WriteOnly));
        if (planted == "open")
            QVERIFY(::chmod(bytes.constData(), 0777) == 0);
        if (planted == "foreign")
            QVERIFY(::chown(bytes.constData(), 65534, 65534) == 0);
        if (planted == "locked") {
            lock = ::open(bytes.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            QVERIFY(lock >= 0 && ::flock(lock, LOCK_EX) == 0);
        }
    }
    {
        CoverFolder folder(QFile::encodeName(runtime.path()), Name);
        QVERIFY(!folder.usable());
        QVERIFY(!folder.write("cover-2.png", "picture"));
        folder.remove("cover-1.png");
    }
    if (lock >= 0)
        ::close(lock);
    QVERIFY(QFileInfo(path).exists() || QFileInfo(path).isSymLink());
    QCOMPARE(QDir(elsewhere.path()).entryList(QDir::Files), QStringList{"cover-1.png"});
    if (planted != "link" && planted != "file")
        QCOMPARE(QDir(path).entryList(QDir::Files), QStringList{"cover-1.png"});
}

// PIDs repeat, and a player that was killed leaves its folder: the next with its PID takes it.
void TestCoverFolder::aFolderLeftByAPlayerThatIsGoneIsClearedAndUsed() {
    QTemporaryDir runtime;
    const QString path = runtime.filePath(Name);
    QVERIFY(::mkdir(QFile::encodeName(path).constData(), 0700) == 0);
    QVERIFY(QFile(path + "/cover-1.png").open(QIODevice::WriteOnly));
    QVERIFY(QFile(path + "/cover-7.jpg").open(QIODevice::WriteOnly));
    {
        CoverFolder folder(QFile::encodeName(runtime.path()), Name);
        QVERIFY(folder.usable());
        QCOMPARE(QDir(path).entryList(QDir::Files), QStringList());
        QVERIFY(folder.write("cover-1.png", "new"));
        QCOMPARE(readAll(path + "/cover-1.png"), QByteArray("new"));
    }
    QVERIFY(!QFileInfo::exists(path));
}

// A player ended by SIGKILL cannot remove its folder: the next player to make its own removes
// every such folder it can be sure of, and leaves the others.
void TestCoverFolder::foldersThatKilledPlayersLeftGo() {
    QTemporaryDir runtime;
    const auto make = [&](const QString& name, int mode) {
        const QString path = runtime.filePath(name);
        return ::mkdir(QFile::encodeName(path).constData(), 0700) == 0 &&
               ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0 &&
               QFile(path + "/cover-1.png").open(QIODevice::WriteOnly);
    };
    const QString self = QString::number(::getpid());
    QVERIFY(make("sorvelin-999999999", 0700)); // no such process: stale
    QVERIFY(make("sorvelin-" + self, 0700));   // a process that runs
    QVERIFY(make("sorvelin-999999998", 0755)); // not the user's alone
    QVERIFY(make("sorvelin-999999997", 0700)); // held by a player
    QVERIFY(make("sorvelin-notes", 0700));     // no PID
    QVERIFY(make("other-999999996", 0700));    // no folder of the player's
    const int held = ::open(QFile::encodeName(runtime.filePath("sorvelin-999999997")).constData(),
                            O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(held >= 0 && ::flock(held, LOCK_EX | LOCK_NB) == 0);
    {
        CoverFolder folder(QFile::encodeName(runtime.path()), Name);
        QVERIFY(folder.usable());
        QStringList left = QDir(runtime.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QStringList kept = {"other-999999996", "sorvelin-" + self, "sorvelin-4242",
                            "sorvelin-999999997", "sorvelin-999999998", "sorvelin-notes"};
        left.sort();
        kept.sort(); // this process's PID sorts anywhere among them
        QCOMPARE(left, kept);
    }
    ::close(held);
}

SORVELIN_TEST_MAIN(TestCoverFolder)
#include "tst_coverfolder.moc"
