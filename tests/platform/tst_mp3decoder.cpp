// The decoder on files whose LAME/Info header disagrees with the file (a download cut short,
// files joined): the audio still starts where the whole file's does, with the encoder delay
// trimmed, and a seek lands on the same samples.
#include "platform/audio/mp3decoder.h"
#include "support/fixtures.h"
#include "support/testmain.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <vector>

namespace {

// The first frames samples of the decoder from where it stands.
std::vector<qint16> decode(Mp3Decoder& decoder, std::size_t frames) {
    std::vector<qint16> out(frames * std::size_t(decoder.channels()));
    std::size_t have = 0;
    while (have < out.size()) {
        std::size_t done = 0;
        const auto r = decoder.read(out.data() + have, (out.size() - have) * 2, &done);
        have += done / 2;
        if (r != Mp3Decoder::Read::Ok)
            break;
    }
    out.resize(have);
    return out;
}

// The same audio, give or take the last bit that the decoder's rounding may differ in.
bool sameAudio(const std::vector<qint16>& a, const std::vector<qint16>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::abs(int(a[i]) - int(b[i])) > 2)
            return false;
    }
    return true;
}

// The process's peak resident memory in kB, after the peak is reset when reset.
qint64 peakKb(bool reset = false) {
    if (reset) {
        QFile clear("/proc/self/clear_refs");
        if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
            return -1;
    }
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// An ID3v2.3 tag of size bytes of padding, written sparse: a tag as large as a header can say
// costs the disk nothing.
bool writeWithTagInFront(const QString& path, qint64 size, const QByteArray& audio) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const char header[10] = {'I',
                             'D',
                             '3',
                             3,
                             0,
                             0,
                             char((size >> 21) & 0x7F),
                             char((size >> 14) & 0x7F),
                             char((size >> 7) & 0x7F),
                             char(size & 0x7F)};
    return f.write(header, 10) == 10 && f.resize(10 + size) && f.seek(10 + size) &&
           f.write(audio) == audio.size();
}

} // namespace

class TestMp3Decoder : public QObject {
    Q_OBJECT
private slots:
    void distrustedHeaderKeepsTheDelayTrimmed_data();
    void distrustedHeaderKeepsTheDelayTrimmed();
    void aTagInFrontIsSkippedUnread_data();
    void aTagInFrontIsSkippedUnread();
};

void TestMp3Decoder::aTagInFrontIsSkippedUnread_data() {
    QTest::addColumn<qint64>("tagBytes");
    QTest::newRow("4 KB") << qint64(4096);
    QTest::newRow("the largest a header can say (256 MB)") << qint64((1 << 28) - 1);
}

// The tag is the tag reader's: the decoder skips it without reading it into memory, and the
// length and the audio are the track's own.
void TestMp3Decoder::aTagInFrontIsSkippedUnread() {
    QFETCH(qint64, tagBytes);
    QTemporaryDir dir;
    const QString plain = dir.filePath("plain.mp3"), tagged = dir.filePath("tagged.mp3");
    const fixtures::Tone tone{440, 1.0};
    QVERIFY(fixtures::makeMp3(plain, tone, {"-b", "128"}));
    QFile in(plain);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QVERIFY(writeWithTagInFront(tagged, tagBytes, in.readAll()));
    Mp3Decoder reference(QFile::encodeName(plain));
    const qint64 before = peakKb(true);
    Mp3Decoder decoder(QFile::encodeName(tagged));
    const qint64 grown = peakKb() - before;
    QVERIFY2(before > 0 && grown < 8 * 1024,
             qPrintable(QString("the peak grew by %1 kB").arg(grown)));
    QCOMPARE(decoder.lengthSamples(), reference.lengthSamples());
    QCOMPARE(decoder.lengthSamples(), qint64(tone.seconds * 44100));
    QVERIFY(sameAudio(decode(decoder, 4410), decode(reference, 4410)));
}

void TestMp3Decoder::distrustedHeaderKeepsTheDelayTrimmed_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    // "cut": the first half only; "joined": twice over; "tail": bytes after the last frame
    QTest::addColumn<QString>("damage");
    QTest::newRow("cut to half, 44.1 kHz stereo") << 44100 << 2 << "cut";
    QTest::newRow("cut to half, 22.05 kHz mono") << 22050 << 1 << "cut";
    QTest::newRow("two files joined") << 44100 << 2 << "joined";
    QTest::newRow("a tag's bytes after the last frame") << 44100 << 2 << "tail";
}

void TestMp3Decoder::distrustedHeaderKeepsTheDelayTrimmed() {
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(QString, damage);
    QTemporaryDir dir;
    const QString whole = dir.filePath("whole.mp3"), damaged = dir.filePath("damaged.mp3");
    fixtures::Tone tone{440, 2.0, rate, channels, 0.5};
    QVERIFY(fixtures::makeMp3(whole, tone, {"-b", "128"}));
    QFile in(whole);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    const QByteArray tail = "APETAGEX" + QByteArray(bytes.size() / 10, '\0');
    QVERIFY(fixtures::writeFile(damaged, damage == "cut"      ? bytes.left(bytes.size() / 2)
                                         : damage == "joined" ? bytes + bytes
                                                              : bytes + tail));

    Mp3Decoder reference(QFile::encodeName(whole));
    Mp3Decoder decoder(QFile::encodeName(damaged));
    QCOMPARE(reference.lengthSamples(), qint64(tone.seconds * rate)); // the header is trusted
    const std::size_t frames = std::size_t(rate) * 3 / 10;
    const std::vector<qint16> expected = decode(reference, frames);
    QCOMPARE(expected.size(), frames * std::size_t(channels));
    QVERIFY2(sameAudio(decode(decoder, frames), expected),
             "the audio does not start where the whole file's does");

    // A seek lands on the same samples, and the length leaves the delay out.
    const std::int64_t to = rate / 2 + 17;
    QCOMPARE(reference.seek(to), to);
    QCOMPARE(decoder.seek(to), to);
    QVERIFY(sameAudio(decode(decoder, 2000), decode(reference, 2000)));
    QCOMPARE(decoder.seek(0), qint64(0));
    QVERIFY(sameAudio(decode(decoder, 1000),
                      std::vector<qint16>(expected.begin(), expected.begin() + 1000 * channels)));
    const std::int64_t length = decoder.lengthSamples();
    if (damage == "cut") // half the frames, less the delay that stays trimmed
        QVERIFY2(qAbs(length - reference.lengthSamples() / 2) < 2 * 1152,
                 qPrintable(QString::number(length)));
    if (damage == "tail") // all the frames are there: the padding is trimmed as well
        QCOMPARE(length, reference.lengthSamples());
}

SORVELIN_TEST_MAIN(TestMp3Decoder)
#include "tst_mp3decoder.moc"
