// ShowTagInfo on real files: tags written by lame, files without a tag, short files, and
// files that cannot be opened.
#include "platform/system/error.h"
#include "support/fixtures.h"
#include "support/testmain.h"
#include "tags/showtaginfo.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <array>

namespace {

// Compared exactly against the text of each of the six edits, so a change to the wording shown for
// a file without a tag must be made here too.
const QString NoTag = QStringLiteral("Wrong or no ID3 tag information");

// The edits start with six different, non-empty texts, so a test can tell an edit that was left
// alone from one that was cleared or filled from the wrong field.
struct Targets {
    std::array<QLineEdit, 6> edits;
    Targets() {
        const char* names[] = {"edTitle", "edArtist", "edAlbum", "edYear", "edGenre", "edComment"};
        for (int i = 0; i < 6; ++i)
            edits[size_t(i)].setText(names[i]);
    }
    // The order of the arguments is title, artist, album, year, genre, comment; texts() returns
    // the same order, so every expected list has the genre before the comment.
    void show(const QString& path) {
        ShowTagInfo(QFile::encodeName(path), &edits[0], &edits[1], &edits[2], &edits[3], &edits[4],
                    &edits[5]);
    }
    QStringList texts() const {
        QStringList out;
        for (const QLineEdit& e : edits)
            out << e.text();
        return out;
    }
};

} // namespace

class TestShowTagInfo : public QObject {
    Q_OBJECT
private slots:
    // A failure here keeps the test functions from running. Messages are pinned because
    // openFailureRaisesAndKeepsTexts compares the system's English error text word for word.
    void initTestCase() {
        pinUntranslatedMessages();
        QVERIFY(dir.isValid());
    }
    void showsTheTagThatLameWrote();
    void filesWithoutTagShowPlaceholder_data();
    void filesWithoutTagShowPlaceholder();
    void readsOnlyTheLast128Bytes();
    void openFailureRaisesAndKeepsTexts();

private:
    // One folder for all the tests: "gone.mp3" and "also-gone.mp3" must never be created in it.
    QTemporaryDir dir;
};

void TestShowTagInfo::showsTheTagThatLameWrote() {
    const QString path = dir.filePath("tagged.mp3");
    QVERIFY(fixtures::makeMp3(path, {440, 0.5},
                              {"--id3v1-only", "--tt", "Title", "--ta", "Artist", "--tl", "Album",
                               "--ty", "1999", "--tc", "Note", "--tg", "Jazz"}));
    Targets t;
    t.show(path);
    QCOMPARE(t.texts(), (QStringList{"Title", "Artist", "Album", "1999", "Jazz", "Note"}));
}

void TestShowTagInfo::filesWithoutTagShowPlaceholder_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("1 byte") << QByteArray("T");
    // One byte short of a full trailer: it starts with "TAG" but there are no 128 bytes to read.
    QTest::newRow("127 bytes holding a tag start") << fixtures::trailer("x").left(127);
    QTest::newRow("audio without trailer") << QByteArray(4096, '\xff');
    // The extra byte makes 129, so the last 128 start at offset 1, with "AG" instead of "TAG".
    QTest::newRow("trailer not at the very end") << fixtures::trailer("x") + "!";
}

void TestShowTagInfo::filesWithoutTagShowPlaceholder() {
    QFETCH(QByteArray, bytes);
    const QString path = dir.filePath("notag.mp3");
    QVERIFY(fixtures::writeFile(path, bytes));
    Targets t;
    t.show(path);
    QCOMPARE(t.texts(), QStringList(6, NoTag));
}

void TestShowTagInfo::readsOnlyTheLast128Bytes() {
    // A "TAG" earlier in the file is audio, not the trailer; exactly 128 bytes is a tag.
    const QString path = dir.filePath("exact.mp3");
    // Fields that are empty in a valid tag give empty edits, not the placeholder, and genre 148 is
    // expected as its number, where "Jazz" above came back as a name.
    QVERIFY(fixtures::writeFile(path, fixtures::trailer("Only", "", "", "", "", 148)));
    Targets t;
    t.show(path);
    QCOMPARE(t.texts(), (QStringList{"Only", "", "", "", "148", ""}));

    // Two trailers make 256 bytes; the tag read must be the one at offset 128, and it replaces the
    // texts left by the first show().
    QVERIFY(fixtures::writeFile(path, fixtures::trailer("Old") + fixtures::trailer("New")));
    t.show(path);
    QCOMPARE(t.texts().first(), QString("New"));
}

void TestShowTagInfo::openFailureRaisesAndKeepsTexts() {
    Targets t;
    const QStringList before = t.texts();
    const QString missing = dir.filePath("gone.mp3");
    try {
        t.show(missing);
        QFAIL("no error raised");
    } catch (const PlatformError& e) {
        QCOMPARE(QString::fromUtf8(e.what()),
                 "Cannot open file \"" + missing + "\". No such file or directory");
    }
    // The edits still hold the texts from the constructor, so the error has to be raised before
    // any of them is written.
    QCOMPARE(t.texts(), before);

    // A relative name is reported by its expanded path.
    const QString old = QDir::currentPath();
    QDir::setCurrent(dir.path());
    try {
        t.show("also-gone.mp3");
        QFAIL("no error raised");
    } catch (const PlatformError& e) {
        // The temporary folder may be reached through a symbolic link, so the path is accepted
        // both resolved and as QTemporaryDir gives it.
        QVERIFY2(QString::fromUtf8(e.what()).contains(QDir(dir.path()).canonicalPath() +
                                                      "/also-gone.mp3") ||
                     QString::fromUtf8(e.what()).contains(dir.path() + "/also-gone.mp3"),
                 e.what());
    }
    QDir::setCurrent(old);
}

SORVELIN_TEST_MAIN(TestShowTagInfo)
#include "tst_showtaginfo.moc"
