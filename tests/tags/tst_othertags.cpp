// The tags that files without an ID3v1 tag carry, as the window shows them: files tagged by
// eyeD3, mid3v2, id3v2 and lame with their defaults, tags built by hand in the layouts of
// ffmpeg and of old Windows taggers, appended and APE tags; and damaged tags, which fall
// through to the next tag or the no-tag text without a crash or unbounded memory.
#include "support/fixtures.h"
#include "support/testmain.h"
#include "tags/id3v2frames.h"
#include "tags/showtaginfo.h"

#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <array>
#include <zlib.h>

namespace {

const QString NoTag = QString::fromLatin1(NoTagText);

// Takes its length from the list, so zeros stay in; a plain C string would end at the first one.
QByteArray bytes(std::initializer_list<char> list) {
    return QByteArray(list.begin(), int(list.size()));
}

// Seven bits to a byte, highest first, with the top bit clear, so that a size cannot look like the
// start of an MPEG frame. 201 becomes 00 00 01 49, as 201 = 1 * 128 + 73. Sizes must stay below 1
// << 28; higher bits are lost.
QByteArray synchsafe(quint32 n) {
    return bytes(
        {char((n >> 21) & 0x7F), char((n >> 14) & 0x7F), char((n >> 7) & 0x7F), char(n & 0x7F)});
}

QByteArray bigEndian(quint32 n) {
    QByteArray b(4, '\0');
    qToBigEndian(n, b.data());
    return b;
}

// An ID3v2.3 or 2.4 frame; body as it is stored.
QByteArray frame(int version, const char* id, const QByteArray& body, quint16 flags = 0) {
    // The size counts the body without the ten header bytes, as synchsafe in 2.4 and as a plain
    // number in 2.3. The two forms agree up to 127 and differ from 128 on, so only a longer body
    // shows whether a reader uses the right one.
    return QByteArray(id, 4) + (version == 4 ? synchsafe(body.size()) : bigEndian(body.size())) +
           char(flags >> 8) + char(flags & 0xFF) + body;
}

// A text frame: encoding 0 (ISO-8859-1), 1 (UTF-16 with BOM) or 3 (UTF-8), values apart by 0.
QByteArray text(int version, const char* id, int encoding, const QByteArray& value) {
    // The encoding byte is part of the body and counts in its size. No closing zero is added, and
    // a value with zeros inside must come with an explicit length, since a bare literal ends at
    // its first zero.
    return frame(version, id, char(encoding) + value);
}

// The mark FF FE announces little-endian, which is the order that utf16() gives on a little-endian
// host.
QByteArray utf16(const QString& s) {
    QByteArray b("\xFF\xFE", 2);
    b.append(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
    return b;
}

QByteArray id3v2(int version, const QByteArray& frames, bool footer = false) {
    // The tag's size covers the frames alone, neither the ten header bytes nor the ten of the
    // footer. The footer repeats the header under the letters "3DI", so that a reader coming from
    // the end of a file can step back to the tag's start.
    const QByteArray size = synchsafe(frames.size());
    const char flags = footer ? 0x10 : 0;
    QByteArray tag = "ID3" + bytes({char(version), 0, flags}) + size + frames;
    if (footer)
        tag += "3DI" + bytes({char(version), 0, flags}) + size;
    return tag;
}

QByteArray littleEndian(quint32 n) {
    QByteArray b(4, '\0');
    qToLittleEndian(n, b.data());
    return b;
}

// An APEv2 tag with header and footer; a cover's item is binary, the others text.
QByteArray ape(const QList<QPair<QByteArray, QByteArray>>& items) {
    // An item is its value's size, its flags, the key, a zero and the value. Flag value 2 marks
    // binary data.
    QByteArray body;
    for (const auto& [key, value] : items)
        body += littleEndian(value.size()) + littleEndian(key.startsWith("Cover Art") ? 2 : 0) +
                key + '\0' + value;
    // Header and footer are 32 bytes each and differ only in the bit 0x20000000, which marks the
    // header. The size they state covers the items and the footer but not the header, hence the 32
    // added to the body.
    const auto part = [&](bool header) {
        return "APETAGEX" + littleEndian(2000) + littleEndian(body.size() + 32) +
               littleEndian(items.size()) + littleEndian(0x80000000u | (header ? 0x20000000u : 0)) +
               QByteArray(8, '\0');
    };
    return part(true) + body + part(false);
}

// An APEv2 tag of a title and then count items of two letters and no value: a tag that is
// nearly all item headers.
QByteArray apeOfManyItems(const QByteArray& title, int count) {
    const QByteArray first = littleEndian(title.size()) + littleEndian(0) + "Title" + '\0' + title;
    const QByteArray body =
        first + (littleEndian(0) + littleEndian(0) + "Xy" + '\0').repeated(count);
    const auto part = [&](bool header) {
        return "APETAGEX" + littleEndian(2000) + littleEndian(body.size() + 32) +
               littleEndian(count + 1) + littleEndian(0x80000000u | (header ? 0x20000000u : 0)) +
               QByteArray(8, '\0');
    };
    return part(true) + body + part(false);
}

// Gives an empty array when the file cannot be opened; initTestCase checks for that.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    // A program that is not installed, hangs for 30 seconds, crashes or exits with a nonzero code
    // fails alike, and its error output goes to the test log.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode()) {
        qWarning("%s failed: %s", qPrintable(program), p.readAllStandardError().constData());
        return false;
    }
    return true;
}

// Goes through real line edits, so the tests compare what a user would see. The order of the six
// texts is title, artist, album, year, genre, comment, and the expected lists follow it. Widgets
// need the application object that the test's main creates first.
QStringList shown(const QString& path) {
    std::array<QLineEdit, 6> e;
    ShowTagInfo(QFile::encodeName(path), &e[0], &e[1], &e[2], &e[3], &e[4], &e[5]);
    QStringList out;
    for (const QLineEdit& edit : e)
        out << edit.text();
    return out;
}

// The most a picture may cost, and how much more AddressSanitizer's allocator takes for the
// same blocks (shadow memory and redzones for each, the freed ones held back a while): under
// it the peak is not the program's own.
constexpr qint64 PictureKb = 16 * 1024;
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 SanitizerFactor = 2;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr qint64 SanitizerFactor = 2;
#else
constexpr qint64 SanitizerFactor = 1;
#endif
#else
constexpr qint64 SanitizerFactor = 1;
#endif

// The read calls the process has made so far.
qint64 readCalls() {
    QFile io("/proc/self/io");
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("syscr:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

// The process's peak resident memory, in kB.
qint64 peakKb() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The line reads like "VmHWM:    5120 kB"; past the six characters of the label, the first
        // word is the number.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// An ID3v2.4 chapter frame holding frames of its own.
QByteArray chapter(const QByteArray& inner) {
    // The length 2 takes in the closing zero of the chapter's id "c". The 16 bytes after it are
    // the four 32-bit numbers for start and end, and frames embedded in the chapter follow them.
    return frame(4, "CHAP", QByteArray("c", 2) + QByteArray(16, '\0') + inner);
}

// Chapters nested depth deep, the innermost holding inner; built from the outside in, as
// copying the whole at every level would take minutes.
QByteArray nestedChapters(int depth, const QByteArray& inner) {
    const QByteArray fields = QByteArray("c", 2) + QByteArray(16, '\0');
    QByteArray out;
    for (int i = depth; i > 0; --i) {
        // A level adds 18 bytes of fields and a 10-byte header, and its size leaves out its own
        // header. With i = 1 that is inner + 18, with i = 2 inner + 46, which is the inner
        // chapter's 28 bytes more.
        const int bodySize = inner.size() + i * (fields.size() + 10) - 10;
        out += "CHAP" + synchsafe(bodySize) + QByteArray(2, '\0') + fields;
    }
    return out + inner;
}

// A table of contents of one chapter, holding frames of its own.
QByteArray contents(const QByteArray& inner) {
    // The eight bytes are the id "toc" with its zero, the flags, a count of one and the child's id
    // "c" with its zero. The literal is split because "c" is a hex digit and would otherwise join
    // the \x01 escape.
    return frame(4, "CTOC",
                 QByteArray("toc\0\x03\x01"
                            "c\0",
                            8) +
                     inner);
}

// A literal's bytes, zeros and all.
template <int N> QByteArray lit(const char (&s)[N]) {
    // N includes the zero that the compiler puts after a literal, which is left out:
    // lit("\0Title") is six bytes.
    return QByteArray(s, N - 1);
}

// zlib's compression of data, as a compressed frame holds it.
QByteArray zlibbed(const QByteArray& data) {
    // Starts with room for the worst case; compress then overwrites size with the length it used,
    // and the array is cut to that. The result is empty if compression fails.
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(int(size), '\0');
    if (compress(reinterpret_cast<Bytef*>(out.data()), &size,
                 reinterpret_cast<const Bytef*>(data.constData()), uLong(data.size())) != Z_OK)
        return {};
    out.resize(int(size));
    return out;
}

// UTF-16 without a byte-order mark, as older ffmpeg wrote it.
QByteArray utf16Bare(const QString& s, bool bigEndian) {
    // Works from the code values, not from memory, so the order does not depend on the host: 'N'
    // is 4E 00 or, big-endian, 00 4E. The one-byte array comes first so that + appends; two chars
    // would be added as numbers.
    QByteArray b;
    for (QChar c : s) {
        const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
        b += bigEndian ? QByteArray(1, hi) + lo : QByteArray(1, lo) + hi;
    }
    return b;
}

// An ID3v2.2 frame: three letters, three bytes of size.
QByteArray frame22(const char* id, const QByteArray& body) {
    // The size is a plain big-endian number without the body's header, and there are no flag
    // bytes: a body of six gives 00 00 06.
    const int n = body.size();
    return QByteArray(id, 3) + char(n >> 16) + char((n >> 8) & 0xFF) + char(n & 0xFF) + body;
}

// The tag's own size is synchsafe even here, unlike the sizes of its frames.
QByteArray id3v22(const QByteArray& frames) {
    return "ID3" + bytes({2, 0, 0}) + synchsafe(frames.size()) + frames;
}

// A 2.3 tag unsynchronised as a whole, its frames given as stored.
QByteArray unsynchronisedTag(const QByteArray& stored) {
    // Only sets the flag 0x80. The caller must put in the zeros that follow each FF, and the tag's
    // size counts them.
    return "ID3" + bytes({3, 0, char(0x80)}) + synchsafe(stored.size()) + stored;
}

// A tag with an extended header of the version's layout before its frames.
QByteArray withExtendedHeader(int version, const QByteArray& frames) {
    // Both headers state a size of 6 but mean different things: 2.3 leaves out the four size
    // bytes, so ten bytes are there, while 2.4 counts the whole header.
    const QByteArray extended =
        version == 3 ? bytes({0, 0, 0, 6, 0, 0, 0, 0, 0, 0}) : bytes({0, 0, 0, 6, 1, 0});
    // The tag's size has to include the extended header; without it the end of the last frame
    // would lie outside the tag. Flag 0x40 announces the header.
    return "ID3" + bytes({char(version), 0, 0x40}) + synchsafe(extended.size() + frames.size()) +
           extended + frames;
}

// The six fields that a tag of a title and an artist shows.
QStringList titleAndArtist(const QString& title, const QString& artist) {
    return {title, artist, "", "", "", ""};
}

// An ID3v1 trailer with a title.
QByteArray id3v1Trailer(const QByteArray& title) {
    QByteArray trailer = "TAG" + title.left(30);
    trailer.resize(128, '\0');
    trailer[127] = char(255);
    return trailer;
}

// A 30-byte ID3v1 field's worth of a longer text.
const QString LongTitle = QStringLiteral("A title longer than thirty bytes, whole in ID3v2");

} // namespace

class TestOtherTags : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void showsTheTagThatTheFileCarries_data();
    void showsTheTagThatTheFileCarries();
    void damagedTagsFallThrough_data();
    void damagedTagsFallThrough();
    void readsWhatACarefulReaderCan_data();
    void readsWhatACarefulReaderCan();
    void offersTheEmbeddedPicture_data();
    void offersTheEmbeddedPicture();
    void aFailedReadEndsTheTag();

private:
    // A copy of the untagged track, with bytes before and after it.
    QString track(const QString& name, const QByteArray& before = {},
                  const QByteArray& after = {}) const;
    // Holds the files of all tests and removes them when the test object goes.
    QTemporaryDir dir;
    // The untagged MP3's bytes, loaded once by initTestCase and wrapped by track() in the tags of
    // a row.
    QByteArray audio;
};

void TestOtherTags::initTestCase() {
    QVERIFY(fixtures::makeMp3(dir.filePath("plain.mp3"), {440, 0.5}, {"-b", "64"}));
    audio = readAll(dir.filePath("plain.mp3"));
    // Without this check a failed read would leave files made of tags alone.
    QVERIFY(!audio.isEmpty());
}

QString TestOtherTags::track(const QString& name, const QByteArray& before,
                             const QByteArray& after) const {
    // A failed write gives an empty path, so the caller's next step fails instead of reading an
    // older file.
    const QString path = dir.filePath(name);
    return fixtures::writeFile(path, before + audio + after) ? path : QString();
}

void TestOtherTags::showsTheTagThatTheFileCarries_data() {
    // QtTest builds the whole table before it runs the first row, so files made here must have
    // names of their own; a reused name would change the file under an earlier row.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QStringList>("texts"); // title, artist, album, year, genre, comment

    const QByteArray ru = "ru_RU.UTF-8", c = "C.UTF-8";
    QString p;

    // The taggers with their default settings.
    p = track("eyed3.mp3");
    // The rows from real taggers need those programs installed. A failure here leaves the
    // function, and the rows below are not added.
    QVERIFY(run("eyeD3", {"-Q", "-t", "Title e", "-a", "Artist e", "-A", "Album e", "-Y", "2021",
                          "-G", "Rock", "-c", "Comment e", p}));
    QTest::newRow("eyeD3 (2.4, release year)")
        << p << c << QStringList{"Title e", "Artist e", "Album e", "2021", "Rock", "Comment e"};
    p = track("mid3v2.mp3");
    QVERIFY(run("mid3v2", {"-t", "Название", "-a", "Artist m", "-A", "Album m", "-y", "2019", "-g",
                           "Jazz", "-c", "Comment m", p}));
    QTest::newRow("mid3v2 (2.4, UTF-16 text)")
        << p << ru << QStringList{"Название", "Artist m", "Album m", "2019", "Jazz", "Comment m"};
    p = track("id3v2-2.mp3");
    QVERIFY(run("id3v2", {"-2", "-t", LongTitle, "-a", "Artist i", "-A", "Album i", "-y", "1999",
                          "-g", "13", "-c", "Comment i", p}));
    QTest::newRow("id3v2 -2 (2.3 only, genre by number, the whole title)")
        << p << c << QStringList{LongTitle, "Artist i", "Album i", "1999", "Pop", "Comment i"};
    p = track("id3v2-both.mp3");
    QVERIFY(run("id3v2", {"-t", LongTitle, "-a", "Artist b", "-y", "1998", "-g", "8", p}));
    // Without "-2" the program writes both tags, and the ID3v1 one wins: the title is expected cut
    // to 30 bytes although the ID3v2 tag holds all of it.
    QTest::newRow("id3v2 (both tags: the ID3v1 text, 30 bytes)")
        << p << c << QStringList{LongTitle.left(30), "Artist b", "", "1998", "Jazz", ""};
    QTest::newRow("id3v2 (both tags), Russian locale")
        << p << ru << QStringList{LongTitle.left(30), "Artist b", "", "1998", "Jazz", ""};
    p = dir.filePath("lame-v2.mp3");
    QVERIFY(fixtures::makeMp3(p, {440, 0.5},
                              {"--id3v2-only", "--tt", "Title l", "--ta", "Artist l", "--tl",
                               "Album l", "--ty", "2005", "--tg", "Blues", "--tc", "Comment l"}));
    QTest::newRow("lame --id3v2-only (2.3)")
        << p << c << QStringList{"Title l", "Artist l", "Album l", "2005", "Blues", "Comment l"};

    // Layouts built by hand.
    p = track("ffmpeg.mp3",
              id3v2(4, text(4, "TSSE", 3, "Lavf59.27.100") + text(4, "TIT2", 3, "Title f") +
                           text(4, "TPE1", 3, "Artist f") + text(4, "TDRC", 3, "2020-05-01") +
                           text(4, "TXXX", 3, QByteArray("comment\0Comment f", 17))));
    // The user text's body is the name "comment", a zero and the value: 7 + 1 + 9 = 17 bytes. Only
    // the year is shown of the full date in TDRC.
    QTest::newRow("ffmpeg's layout (2.4, comment as a user text)")
        << p << c << QStringList{"Title f", "Artist f", "", "2020", "", "Comment f"};
    const QByteArray privet = "\xCF\xF0\xE8\xE2\xE5\xF2"; // "Привет" in Windows-1251
    // The frames claim ISO-8859-1 but hold Windows-1251, so the two rows on this file differ by
    // locale alone. "(13)Pop" names the same genre twice, by number and by text, and must show
    // once. The comment's five leading bytes are the encoding, the language and an empty
    // description.
    const QByteArray windows =
        id3v2(3, text(3, "TIT2", 0, privet) + text(3, "TPE1", 0, "Artist w") +
                     text(3, "TYER", 0, "1997") + text(3, "TCON", 0, "(13)Pop") +
                     frame(3, "COMM", QByteArray("\0rus\0", 5) + privet));
    p = track("windows.mp3", windows);
    QTest::newRow("Windows-1251 in ISO-8859-1 frames, Russian locale")
        << p << ru << QStringList{"Привет", "Artist w", "", "1997", "Pop", "Привет"};
    QTest::newRow("Windows-1251 in ISO-8859-1 frames, C locale")
        << p << c << QStringList{"Ïðèâåò", "Artist w", "", "1997", "Pop", "Ïðèâåò"};
    p = track("comments.mp3",
              id3v2(3, text(3, "TIT2", 1, utf16("Title c")) + text(3, "TCON", 0, "(RX)(31)") +
                           frame(3, "COMM", QByteArray("\0engiTunNORM\0 0000044A", 22)) +
                           frame(3, "COMM", QByteArray("\0engnote\0Comment c", 18))));
    // The comment described as iTunNORM comes first in the tag and must be passed over for the
    // next one. "(RX)" stands for Remix and "(31)" for Trance; different genres are joined with "
    // / ".
    QTest::newRow("iTunes' data skipped, genre references")
        << p << c << QStringList{"Title c", "", "", "", "Remix / Trance", "Comment c"};
    p = track("values.mp3", id3v2(4, text(4, "TIT2", 3, "Title v") +
                                         text(4, "TPE1", 3, QByteArray("One\0Two", 7)) +
                                         text(4, "TCON", 3,
                                              QByteArray("Rock\0"
                                                         "17",
                                                         7)) +
                                         text(4, "TDOR", 3, "1970")));
    // Different artists are joined, but "Rock" and "17" are the same genre and show once. With no
    // recording date, TDOR gives the year. The genre literal is split because \017 would be a
    // single octal escape.
    QTest::newRow("several values, original release year")
        << p << c << QStringList{"Title v", "One / Two", "", "1970", "Rock", ""};
    const QByteArray apeTag = ape({{"Title", "Title a"},
                                   {"Artist", "Artist a"},
                                   {"Year", "2011-02-03"},
                                   {"Genre", "Ambient"},
                                   {"Comment", "Комментарий"}});
    p = track("ape.mp3", {}, apeTag);
    QTest::newRow("APE only, UTF-8")
        << p << c << QStringList{"Title a", "Artist a", "", "2011", "Ambient", "Комментарий"};
    p = track("appended.mp3", {}, id3v2(4, text(4, "TIT2", 3, "Title at end"), true) + apeTag);
    // The ID3v2 tag has to be found through its footer, in front of the APE tag. It then wins
    // outright: the fields it lacks stay empty and are not filled from the APE tag.
    QTest::newRow("ID3v2 appended before an APE tag")
        << p << c << QStringList{"Title at end", "", "", "", "", ""};
    p = track("empty.mp3", id3v2(4, text(4, "TIT2", 3, "") + text(4, "TPE1", 3, "")), apeTag);
    // A tag whose frames are all empty must not win over the APE tag behind it.
    QTest::newRow("empty frames count as absent: the APE tag")
        << p << c << QStringList{"Title a", "Artist a", "", "2011", "Ambient", "Комментарий"};
    for (const QByteArray& locale : {ru, c})
        QTest::newRow(("no tag at all, " + locale).constData())
            << dir.filePath("plain.mp3") << locale
            << QStringList{NoTag, NoTag, NoTag, NoTag, NoTag, NoTag};
}

void TestOtherTags::showsTheTagThatTheFileCarries() {
    QFETCH(QString, path);
    QFETCH(QByteArray, locale);
    QFETCH(QStringList, texts);
    // Set before the file is read, since the locale decides how text in no declared code page is
    // decoded.
    qputenv("LC_ALL", locale);
    QCOMPARE(shown(path), texts);
}

void TestOtherTags::damagedTagsFallThrough_data() {
    QTest::addColumn<QByteArray>("before"); // bytes in front of the audio
    QTest::addColumn<QByteArray>("after");  // and after it
    QTest::addColumn<QString>("title");

    const QByteArray apeTag = ape({{"Title", "From APE"}});
    const QByteArray good = text(4, "TIT2", 3, "Good");
    QByteArray bomb(64 << 20, '\0'); // 64 MB of nothing, a few KB compressed
    uLongf packedSize = compressBound(bomb.size());
    QByteArray packed(int(packedSize), '\0');
    QCOMPARE(compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                      reinterpret_cast<const Bytef*>(bomb.constData()), bomb.size()),
             Z_OK);
    packed.resize(int(packedSize));
    bomb.clear();
    QByteArray compressed = frame(4, "TIT2", synchsafe(64 << 20) + packed, 0x0009);

    QTest::newRow("tag larger than the file")
        << QByteArray("ID3\x04\0\0", 6) + synchsafe(200 << 20) + good << apeTag << "Good";
    QTest::newRow("frame larger than the tag")
        << id3v2(4, QByteArray("TIT2") + synchsafe(1 << 27) + QByteArray(2, '\0') +
                        "\x03"
                        "Bad")
        << apeTag << "From APE";
    QTest::newRow("frame of size 0, then a good one")
        << id3v2(4, QByteArray("TIT2") + synchsafe(0) + "\0\0" + good) << apeTag << "Good";
    QTest::newRow("compressed frame past its bound: dropped")
        << id3v2(4, compressed) << apeTag << "From APE";
    QTest::newRow("compressed frame, then a good one")
        << id3v2(4, compressed + text(4, "TPE1", 3, "x") + good) << QByteArray() << "Good";
    // TagLib parses frames inside chapters past the guard above: inflated, and by recursion.
    QTest::newRow("compressed frame in a chapter")
        << id3v2(4, chapter(compressed) + good) << QByteArray() << "Good";
    QTest::newRow("compressed frame in eight nested chapters")
        << id3v2(4, nestedChapters(8, compressed) + good) << QByteArray() << "Good";
    QTest::newRow("compressed frame in a table of contents")
        << id3v2(4, contents(compressed) + good) << QByteArray() << "Good";
    QTest::newRow("chapters nested 20,000 deep")
        << id3v2(4, nestedChapters(20000, text(4, "TIT2", 3, "Inner")) + good) << QByteArray()
        << "Good";
    QTest::newRow("encrypted frame")
        << id3v2(4, frame(4, "TIT2", "\x01\x03Secret", 0x0004)) << apeTag << "From APE";
    QTest::newRow("broken unsynchronisation")
        << id3v2(4, frame(4, "TIT2", "\x03\xFF\x00", 0x0002) + good) << QByteArray() << "Good";
    QTest::newRow("truncated header") << QByteArray("ID3\x03", 4) << QByteArray() << NoTag;
    QTest::newRow("appended footer pointing before the file")
        << QByteArray() << "3DI\x04\0\x10" + synchsafe(1 << 26) << NoTag;
    // Two million items of eleven bytes: only what is shown is kept, of the first thousand.
    QTest::newRow("APE tag of two million tiny items")
        << QByteArray() << apeOfManyItems("Many", 2'000'000) << "Many";
    QTest::newRow("APE footer claiming more than the file")
        << QByteArray() << apeTag.right(32).replace(12, 4, littleEndian(1u << 30)) << NoTag;
}

void TestOtherTags::damagedTagsFallThrough() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(QString, title);
    qputenv("LC_ALL", "C.UTF-8");
    const QString path = track("damaged.mp3", before, after);
    // Memory stays bounded by the file: the peak is reset, then read after the tag.
    QFile reset("/proc/self/clear_refs");
    // Writing "5" sets the kernel's peak for this process back to its present use. Without it the
    // peak of an earlier row would hide the growth of this one.
    QVERIFY(reset.open(QIODevice::WriteOnly) && reset.write("5") == 1);
    reset.close();
    const qint64 peakBefore = peakKb();
    QCOMPARE(shown(path).value(0), title);
    const qint64 grown = peakKb() - peakBefore;
    // 16 MB leaves room for ordinary work but not for inflating the 64 MB frame even once.
    QVERIFY2(grown < 16 * 1024, qPrintable(QString("the peak grew by %1 kB").arg(grown)));
}

// One row for each way real files carry more than a strict reader takes: what a careful one
// recovers of them.
void TestOtherTags::readsWhatACarefulReaderCan_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QStringList>("texts");

    const QByteArray title3 = text(3, "TIT2", 0, "Title"), artist3 = text(3, "TPE1", 0, "Artist");
    const QByteArray title4 = text(4, "TIT2", 3, "Title"), artist4 = text(4, "TPE1", 3, "Artist");
    const QStringList both = titleAndArtist("Title", "Artist");

    // One damaged frame between sound ones.
    QTest::newRow("a POPM frame shorter than its fields")
        << id3v2(3, title3 + frame(3, "POPM", "a") + artist3) << QByteArray() << both;
    QTest::newRow("a frame id that is no id")
        << id3v2(3, title3 + frame(3, "Xy!z", "junk") + artist3) << QByteArray() << both;
    QTest::newRow("a frame id no one knows")
        << id3v2(4, title4 + frame(4, "ZZZZ", "junk") + artist4) << QByteArray() << both;
    const QByteArray longTitle = QByteArray(200, 'x');
    QTest::newRow("2.4 sizes written as plain numbers (iTunes)")
        << id3v2(4, QByteArray("TIT2") + bigEndian(201) + QByteArray(2, '\0') + '\3' + longTitle +
                        QByteArray("TPE1") + bigEndian(7) + QByteArray(2, '\0') + "\3Artist")
        << QByteArray() << titleAndArtist(QString(longTitle), "Artist");
    // UTF-16 without a byte-order mark (older ffmpeg, "Lavf54" in TSSE).
    for (bool big : {false, true})
        QTest::newRow(big ? "UTF-16 without a byte-order mark, big-endian"
                          : "UTF-16 without a byte-order mark, little-endian (Lavf54)")
            << id3v2(3, text(3, "TSSE", 0, "Lavf54.29.104") +
                            text(3, "TIT2", 1, utf16Bare("Naïve title", big)) +
                            text(3, "TPE1", 1, utf16Bare("Artist", big)))
            << QByteArray() << titleAndArtist("Naïve title", "Artist");
    // The last frame, whatever surrounds the tag.
    QTest::newRow("2.3 tag with an extended header: its last frame")
        << withExtendedHeader(3, title3 + text(3, "TCON", 0, "Jazz")) << QByteArray()
        << QStringList{"Title", "", "", "", "Jazz", ""};
    QTest::newRow("2.4 tag with an extended header: its last frame")
        << withExtendedHeader(4, title4 + text(4, "TCON", 3, "Jazz")) << QByteArray()
        << QStringList{"Title", "", "", "", "Jazz", ""};
    QTest::newRow("2.4 tag with a footer: its last frame")
        << id3v2(4, title4 + text(4, "TDRC", 3, "2012"), true) << QByteArray()
        << QStringList{"Title", "", "", "2012", "", ""};
    QTest::newRow("2.4 tag appended with a footer before an APE tag: its last frame")
        << QByteArray()
        << id3v2(4, title4 + text(4, "TCON", 3, "Jazz"), true) + ape({{"Album", "Not this"}})
        << QStringList{"Title", "", "", "", "Jazz", ""};
    // Dates where some taggers put them.
    QTest::newRow("TYER and TDAT in a 2.4 tag")
        << id3v2(4, title4 + text(4, "TDAT", 3, "0304") + text(4, "TYER", 3, "1984"))
        << QByteArray() << QStringList{"Title", "", "", "1984", "", ""};
    QTest::newRow("the original year of a 2.3 tag")
        << id3v2(3, title3 + text(3, "TORY", 0, "1969")) << QByteArray()
        << QStringList{"Title", "", "", "1969", "", ""};
    // Compressed frames (TagLib's example files), inflated within their bound.
    QTest::newRow("2.3 frames compressed with zlib")
        << id3v2(3, frame(3, "TIT2", bigEndian(6) + zlibbed(lit("\0Title")), 0x0080) +
                        frame(3, "TPE1", bigEndian(7) + zlibbed(lit("\0Artist")), 0x0080))
        << QByteArray() << both;
    QTest::newRow("a 2.4 frame compressed, with its data length")
        << id3v2(4, frame(4, "TIT2", synchsafe(6) + zlibbed("\3Title"), 0x0009) + artist4)
        << QByteArray() << both;
    // Older layouts.
    QTest::newRow("2.2: three-letter frames")
        << id3v22(frame22("TT2", lit("\0Title")) + frame22("TP1", lit("\0Artist")) +
                  frame22("TAL", lit("\0Album")) +
                  frame22("TYE", lit("\0"
                                     "1977")) +
                  frame22("TCO", lit("\0(17)")))
        << QByteArray() << QStringList{"Title", "Artist", "Album", "1977", "Rock", ""};
    QTest::newRow("2.3 tag unsynchronised as a whole")
        << unsynchronisedTag(QByteArray("TIT2") + bigEndian(5) + QByteArray(2, '\0') +
                             lit("\0\xFF\x00\xE9t\xE9") + QByteArray(4, '\0'))
        << QByteArray() << titleAndArtist("ÿété", "");
    QTest::newRow("2.3 frames with 2.2's ids and a zero (iTunes)")
        << id3v2(3, title3 + frame(3, "TP1", lit("\0Artist")) + frame(3, "TAL", lit("\0Album")) +
                        frame(3, "COM", lit("\0eng\0Comment")))
        << QByteArray() << QStringList{"Title", "Artist", "Album", "", "", "Comment"};
    // A last frame that says it is longer than the tag: the audio follows, so the file holds
    // what it says; what is inside the tag is read.
    QTest::newRow("a last frame that runs past the tag's end")
        << id3v2(3, artist3 + QByteArray("TIT2") + bigEndian(6 + 11) + QByteArray(2, '\0') +
                        lit("\0Title"))
        << QByteArray() << both;
    // A text of 64 KB is read; a larger one is left out, whatever it holds, and the next of its
    // kind is shown. (An edit box holds 32,767 characters of it.)
    const QByteArray whole(64 * 1024 - 1, 'w'), over(64 * 1024, 'o');
    const QString shownWhole = QString(whole).left(32767);
    QTest::newRow("text frames of 64 KB and of one byte more")
        << id3v2(4, text(4, "TIT2", 3, whole) + text(4, "TPE1", 3, over) + artist4) << QByteArray()
        << titleAndArtist(shownWhole, "Artist");
    QTest::newRow("APE items of 64 KB and of one byte more")
        << QByteArray() << ape({{"Title", whole + 'w'}, {"Artist", over + 'o'}})
        << titleAndArtist(shownWhole, "");
    // The allowance for a character cut at a full field's end is ID3v1's: a frame or item is
    // as long as it says, so bytes that are UTF-8 but for a last lead byte are not UTF-8.
    QTest::newRow("ISO-8859-1 text that is UTF-8 but for its last byte")
        << id3v2(3, text(3, "TIT2", 0, "\xC2\xBD\xD2")) << QByteArray()
        << titleAndArtist("Â½Ò", "");
    QTest::newRow("an APE item that is UTF-8 but for its last byte")
        << QByteArray() << ape({{"Title", "\xC2\xBD\xD2"}}) << titleAndArtist("Â½Ò", "");
    QTest::newRow("2.3 values parted by zeros")
        << id3v2(3, title3 + text(3, "TPE1", 0, lit("One\0Two"))) << QByteArray()
        << titleAndArtist("Title", "One / Two");
}

void TestOtherTags::readsWhatACarefulReaderCan() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(QStringList, texts);
    qputenv("LC_ALL", "C.UTF-8");
    QCOMPARE(shown(track("careful.mp3", before, after)), texts);
}

void TestOtherTags::offersTheEmbeddedPicture_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QByteArray>("picture"); // empty for none offered
    QTest::addColumn<QByteArray>("type");

    const QByteArray png = "\x89PNG\r\n\x1a\nfront", jpeg = "\xFF\xD8\xFF\xE0other";
    const auto apic = [](int version, char type, const QByteArray& image, quint16 flags = 0) {
        return frame(version, "APIC",
                     lit("\0image/png\0") + QByteArray(1, type) + lit("cover\0") + image, flags);
    };
    QTest::newRow("the front cover before another")
        << id3v2(3, apic(3, 0, jpeg) + apic(3, 3, png)) << QByteArray() << png
        << QByteArray("image/png");
    QTest::newRow("else the first, its type by its bytes")
        << id3v2(4, apic(4, 8, jpeg) + apic(4, 5, png)) << QByteArray() << jpeg
        << QByteArray("image/jpeg");
    QTest::newRow("2.2's PIC, its format in three letters")
        << id3v22(frame22("PIC", lit("\0PNG\x03"
                                     "d\0") +
                                     png))
        << QByteArray() << png << QByteArray("image/png");
    QTest::newRow("the APE tag's front cover") << QByteArray()
                                               << ape({{"Cover Art (Back)", lit("b.jpg\0") + jpeg},
                                                       {"Cover Art (Front)", lit("f.png\0") + png}})
                                               << png << QByteArray("image/png");
    // The usual layout: the other tags stand before the ID3v1 trailer, whose text is shown.
    QTest::newRow("an APE tag's cover before an ID3v1 trailer")
        << QByteArray()
        << ape({{"Cover Art (Front)", lit("f.png\0") + png}}) + id3v1Trailer("From ID3v1") << png
        << QByteArray("image/png");
    QTest::newRow("an appended ID3v2 tag's cover before an ID3v1 trailer")
        << QByteArray() << id3v2(4, apic(4, 3, png), true) + id3v1Trailer("From ID3v1") << png
        << QByteArray("image/png");
    QTest::newRow("an appended ID3v2 tag's cover before an APE tag and an ID3v1 trailer")
        << QByteArray()
        << id3v2(4, apic(4, 3, png), true) + ape({{"Title", "x"}}) + id3v1Trailer("From ID3v1")
        << png << QByteArray("image/png");
    const QByteArray inflating = zlibbed(lit("\0image/png\0\x03"
                                             "d\0") +
                                         png + QByteArray(20 << 20, 'p'));
    // The 16 MB bound is on the picture: one of 9 MB that does not compress is offered, and
    // what is stored is not held beside it.
    QByteArray noise(9 << 20, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    const QByteArray bigPicture = png + noise;
    const QByteArray bigContent = lit("\0image/png\0\x03"
                                      "d\0") +
                                  bigPicture;
    QTest::newRow("a compressed picture of 9 MB that does not compress")
        << id3v2(4, frame(4, "APIC", synchsafe(bigContent.size()) + zlibbed(bigContent), 0x0009))
        << QByteArray() << bigPicture << QByteArray("image/png");
    QTest::newRow("a picture that inflates past 16 MB is not offered")
        << id3v2(4, frame(4, "APIC", synchsafe(20 << 20) + inflating, 0x0009)) << QByteArray()
        << QByteArray() << QByteArray();
    QTest::newRow("a picture larger than 16 MB is not offered")
        << id3v2(4, apic(4, 3, png + QByteArray(17 << 20, 'p'))) << QByteArray() << QByteArray()
        << QByteArray();
}

// The picture comes from one read of the file's tags, and no picture, however built, costs more
// than 16 MB.
void TestOtherTags::offersTheEmbeddedPicture() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(QByteArray, picture);
    QFETCH(QByteArray, type);
    const QString path = track("picture.mp3", before, after);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QFile reset("/proc/self/clear_refs");
    QVERIFY(reset.open(QIODevice::WriteOnly) && reset.write("5") == 1);
    reset.close();
    const qint64 peakBefore = peakKb();
    const std::optional<EmbeddedPicture> got = ReadTrackTags(file.handle(), true).picture;
    const qint64 grown = peakKb() - peakBefore;
    QVERIFY2(grown < PictureKb * SanitizerFactor + 1024,
             qPrintable(QString("the peak grew by %1 kB").arg(grown)));
    QCOMPARE(got.has_value(), !picture.isEmpty());
    if (got) {
        QCOMPARE(got->data, picture);
        QCOMPARE(got->mimeType, type);
    }
}

// A file cut short after its size was taken (or a read that fails): the tag ends where the
// file could not be read, rather than being searched byte by byte with a failing read each.
void TestOtherTags::aFailedReadEndsTheTag() {
    constexpr int Claimed = 100 * 1024, Present = 70 * 1024;
    const QByteArray damaged = QByteArray("TIT2") + bigEndian(0x7FFFFFF0) + QByteArray(2, '\0');
    const QByteArray tag = "ID3" + bytes({3, 0, 0}) + synchsafe(Claimed) + damaged +
                           QByteArray(Present - damaged.size(), 'A');
    const QString path = dir.filePath("cut.mp3");
    QVERIFY(fixtures::writeFile(path, tag));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const std::optional<Id3v2Header> header = parseId3v2Header(tag.left(10));
    QVERIFY(header);
    // The size the file had when it was looked at: the whole tag.
    const Id3v2Frames frames(file.handle(), 0, 10 + Claimed, *header);
    const qint64 before = readCalls();
    int visited = 0;
    frames.walk([&](const Id3v2Frame&) { return ++visited, true; });
    const qint64 reads = readCalls() - before;
    QCOMPARE(visited, 0);
    QVERIFY2(reads >= 0 && reads < 100, qPrintable(QString("%1 read calls").arg(reads)));
}

SORVELIN_TEST_MAIN(TestOtherTags)
#include "tst_othertags.moc"
