// FillMp3List on real folders made in a temporary directory.
#include "platform/system/strings.h"
#include "support/fixtures.h"
#include "support/testmain.h"
#include "tracks/fillmp3list.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using Names = QList<QByteArray>;

namespace {

// The list comes from the caller, so a test can put entries in it first or fill it twice; the copy
// returned keeps the order, which QCOMPARE then checks as well.
Names fill(const QByteArray& folder, TStringList& list) {
    FillMp3List(folder, list);
    return Names(list.items().begin(), list.items().end());
}

// Takes the name as raw bytes and hands it straight to open(), as a QString could not carry a name
// that is not UTF-8. The file stays empty, so a track is listed by its name alone.
bool touch(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace

class TestFillMp3List : public QObject {
    Q_OBJECT
private slots:
    void listsMatchingEntries_data();
    void listsMatchingEntries();
    void nameThatIsNotUtf8IsKeptAsBytes();
    void secondCallReplacesTheList();
    void vanishedFolderGivesEmptyList();
};

// Each row gives the files and sub-folders to create, then the names expected in their sorted
// order.
void TestFillMp3List::listsMatchingEntries_data() {
    QTest::addColumn<Names>("files");
    QTest::addColumn<Names>("folders");
    QTest::addColumn<Names>("listed");

    // The extension has to end the name, dot included: "b.mp3.txt" has it in the middle, "mp3"
    // lacks the dot and "c.mp" is cut short.
    QTest::newRow("no mp3 files") << Names{"a.txt", "b.mp3.txt", "mp3", "c.mp"} << Names{}
                                  << Names{};
    QTest::newRow("hidden file") << Names{".hidden.mp3", "visible.mp3"} << Names{}
                                 << Names{".hidden.mp3", "visible.mp3"};
    QTest::newRow("upper-case extension") << Names{"LOUD.MP3", "Mixed.Mp3", "quiet.mp3"} << Names{}
                                          << Names{"LOUD.MP3", "Mixed.Mp3", "quiet.mp3"};
    // Folders are not filtered out: "a.mp3" is listed among the files, while "c" fails on its
    // name.
    QTest::newRow("sub-folder named like a track")
        << Names{"b.mp3"} << Names{"a.mp3", "c"} << Names{"a.mp3", "b.mp3"};
    // Digits compare as characters, so "10" comes before "2". The underscore (0x5F) comes last
    // because letters are compared in upper case ('C' is 0x43); in lower case it would come before
    // them.
    QTest::newRow("sorted by name ignoring case")
        << Names{"b.mp3", "A.mp3", "c.mp3", "_x.mp3", "10.mp3", "2.mp3"} << Names{}
        << Names{"10.mp3", "2.mp3", "A.mp3", "b.mp3", "c.mp3", "_x.mp3"};
    QTest::newRow("a name that is only the extension") << Names{".mp3"} << Names{} << Names{".mp3"};
    // Simple upper-casing in every script, then code unit order: Ё (U+0401) before А (U+0410).
    QTest::newRow("Cyrillic") << Names{"Яблоко.mp3", "ёж.mp3",    "Банан.mp3",
                                       "арбуз.mp3",  "Zebra.mp3", "apple.mp3"}
                              << Names{} << Names{"apple.mp3", "Zebra.mp3", "ёж.mp3",
                                                  "арбуз.mp3", "Банан.mp3", "Яблоко.mp3"};
    QTest::newRow("Greek") << Names{"ωμέγα.mp3", "Γάμμα.mp3", "βήτα.mp3", "άλφα.mp3"} << Names{}
                           << Names{"άλφα.mp3", "βήτα.mp3", "Γάμμα.mp3", "ωμέγα.mp3"};
    // Upper-cased, ä is U+00C4 and é is U+00C9, both above 'Z' (U+005A). "éclair" and "Émile" then
    // tie on the first letter and are ordered by C before M.
    QTest::newRow("accented Latin")
        << Names{"éclair.mp3", "Zulu.mp3", "ähre.mp3", "Émile.mp3", "apple.mp3"} << Names{}
        << Names{"apple.mp3", "Zulu.mp3", "ähre.mp3", "éclair.mp3", "Émile.mp3"};
    // A byte that is not UTF-8 sorts after any decoded character, here É, and two such bytes sort
    // by value: 0xFE before 0xFF, whatever the case of the letter before them.
    QTest::newRow("bytes after the valid part")
        << Names{"b\xff.mp3", "B\xfe.mp3", "bz.mp3", "b\xc3\xa9.mp3"} << Names{}
        << Names{"bz.mp3", "b\xc3\xa9.mp3", "B\xfe.mp3", "b\xff.mp3"};
    // Names alike in their first units, told apart further on.
    QTest::newRow("alike for more than eight units")
        << Names{"Artist - b.mp3", "artist - A.mp3", "ARTIST - c.mp3", "Artist - a.mp3",
                 "Track 0000010.mp3", "Track 0000009.mp3"}
        << Names{}
        << Names{"Artist - a.mp3", "artist - A.mp3", "Artist - b.mp3", "ARTIST - c.mp3",
                 "Track 0000009.mp3", "Track 0000010.mp3"};
    // The order is by UTF-16 unit: 'H' (0x48), then the pair's first half 0xD83D, then 0xFF21. By
    // code point or by raw bytes the last two would change places, as U+1F600 is above U+FF21.
    QTest::newRow("a surrogate pair at the eighth unit")
        << Names{"abcdefg\xef\xbc\xa1.mp3", "abcdefg\xf0\x9f\x98\x80.mp3", "abcdefgh.mp3"}
        << Names{}
        << Names{"abcdefgh.mp3", "abcdefg\xf0\x9f\x98\x80.mp3", "abcdefg\xef\xbc\xa1.mp3"};
    // U+FFFF is the highest value a UTF-16 unit can have, so an invalid byte must rank above the
    // whole 16-bit range.
    QTest::newRow("U+FFFF below a byte that is not UTF-8")
        << Names{"x\xff.mp3", "x\xef\xbf\xbf.mp3"} << Names{}
        << Names{"x\xef\xbf\xbf.mp3", "x\xff.mp3"};
}

void TestFillMp3List::listsMatchingEntries() {
    QFETCH(Names, files);
    QFETCH(Names, folders);
    QFETCH(Names, listed);
    QTemporaryDir dir;
    // The closing slash is needed, as names are appended to the folder directly.
    const QByteArray folder = QFile::encodeName(dir.path()) + '/';
    // Qt removes by decoded names: a name that is not UTF-8 goes by its bytes.
    const auto removeFiles = qScopeGuard([&] {
        // The guard is declared after dir and so runs before its destructor, which then finds
        // these files already gone.
        for (const QByteArray& f : files)
            ::unlink((folder + f).constData());
    });
    for (const QByteArray& f : files)
        QVERIFY(touch(folder + f));
    for (const QByteArray& f : folders)
        QVERIFY(QDir().mkdir(QFile::decodeName(folder + f)));
    TStringList list;
    QCOMPARE(fill(folder, list), listed);
}

// Quotes and a newline are legal in a file name; splitting the listing into lines or passing it
// through decoded text would give back something else.
void TestFillMp3List::nameThatIsNotUtf8IsKeptAsBytes() {
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path()) + '/';
    const QByteArray name("\xcf\xf0\xe8\xe2\xe5\xf2 \"q\"\n.mp3"); // Windows-1251, quotes, newline
    QVERIFY(touch(folder + name));
    TStringList list;
    QCOMPARE(fill(folder, list), Names{name});
    // The bytes open the file again.
    struct stat st {};
    QCOMPARE(stat((folder + list.item(0)).constData(), &st), 0);
    // Qt would remove it by its decoded name, which is not its name.
    QCOMPARE(::unlink((folder + name).constData()), 0);
}

void TestFillMp3List::secondCallReplacesTheList() {
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path()) + '/';
    QVERIFY(touch(folder + "one.mp3"));
    TStringList list;
    // Must be gone after the first fill; the second fill of an unchanged folder must not double
    // the track, and the third must see the new file.
    list.add("stale entry");
    QCOMPARE(fill(folder, list), Names{"one.mp3"});
    QCOMPARE(fill(folder, list), Names{"one.mp3"});
    QVERIFY(touch(folder + "two.mp3"));
    QCOMPARE(fill(folder, list), (Names{"one.mp3", "two.mp3"}));
}

void TestFillMp3List::vanishedFolderGivesEmptyList() {
    QByteArray folder;
    {
        // The inner scope ends the QTemporaryDir, which deletes the folder with its track, so only
        // the path is left to list.
        QTemporaryDir dir;
        folder = QFile::encodeName(dir.path()) + '/';
        QVERIFY(touch(folder + "one.mp3"));
    }
    TStringList list;
    list.add("old.mp3");
    QCOMPARE(fill(folder, list), Names{});
    // A path below a descriptor that is not open cannot be listed either; both cases give an empty
    // list and no exception.
    QCOMPARE(fill("/proc/self/fd/999999/", list), Names{});
}

SORVELIN_TEST_MAIN(TestFillMp3List)
#include "tst_fillmp3list.moc"
