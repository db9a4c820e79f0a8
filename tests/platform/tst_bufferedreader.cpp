// The decoder's buffered reader against plain read(2) and lseek(2) on the same file, over a
// long random sequence of reads and seeks of every kind.
#include "platform/audio/bufferedreader.h"
#include "support/testmain.h"

#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <random>
#include <unistd.h>
#include <vector>

// The kernel is the reference: two descriptors on one file get the same calls, one directly and
// one through the reader, and each result must agree. A wrong position left by one step shows in
// the steps after it.
class TestBufferedReader : public QObject {
    Q_OBJECT
private slots:
    void readsAndSeeksAsTheFileDoes_data();
    void readsAndSeeksAsTheFileDoes();
};

void TestBufferedReader::readsAndSeeksAsTheFileDoes_data() {
    QTest::addColumn<int>("fileSize");
    QTest::newRow("empty file") << 0;
    QTest::newRow("smaller than the buffer") << 1000;
    QTest::newRow("exactly one buffer") << int(BufferedReader::Size);
    QTest::newRow("several buffers and a bit") << int(3 * BufferedReader::Size + 17);
}

void TestBufferedReader::readsAndSeeksAsTheFileDoes() {
    QFETCH(int, fileSize);
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath("data"));
    // Seeded from the size alone, so a failing step comes back at the same place in the next run.
    std::mt19937 rng(fileSize + 1);
    QByteArray bytes(fileSize, '\0');
    for (auto& b : bytes)
        b = char(rng() & 0xFF);
    {
        // Scoped so that QFile flushes and closes before the file is opened for reading.
        QFile f(QString::fromLocal8Bit(path));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Opened twice, not duplicated: dup() would share one file offset between the two.
    const int plain = ::open(path.constData(), O_RDONLY),
              buffered = ::open(path.constData(), O_RDONLY);
    QVERIFY(plain >= 0 && buffered >= 0);
    BufferedReader reader(buffered);
    std::vector<char> a(3 * BufferedReader::Size), b(a.size());
    // Small reads leave the position inside the buffer; the others fall just short of its size,
    // just past it and at twice it.
    const int sizes[] = {1,
                         4,
                         417,
                         1441,
                         int(BufferedReader::Size) - 3,
                         int(BufferedReader::Size) + 5,
                         2 * int(BufferedReader::Size)};
    for (int step = 0; step < 3000; ++step) {
        const int op = int(rng() % 5);
        if (op < 3) {
            const std::size_t n = std::size_t(sizes[rng() % std::size(sizes)]);
            const ssize_t want = ::read(plain, a.data(), n);
            const ssize_t got = reader.read(b.data(), n);
            QCOMPARE(got, want);
            // The max keeps a failed read, -1, from making a range that ends before it begins.
            QVERIFY(std::equal(a.begin(), a.begin() + std::max<ssize_t>(want, 0), b.begin()));
        } else {
            const int whence = op == 3 ? SEEK_SET : (rng() % 2 ? SEEK_CUR : SEEK_END);
            // SEEK_SET reaches up to 9 bytes past the end, where reads give 0. The others move by
            // -1000 to 1000 and may aim before the start: lseek then returns -1 and stays put, and
            // the reader must do likewise. The cast to int comes before the subtraction, which
            // would wrap if unsigned.
            const off_t offset = whence == SEEK_SET ? off_t(rng() % (fileSize + 10))
                                                    : off_t(int(rng() % 2001) - 1000);
            const off_t want = ::lseek(plain, offset, whence);
            const off_t got = reader.seek(offset, whence);
            QCOMPARE(got, want);
        }
    }
    ::close(plain);
    ::close(buffered);
}

SORVELIN_TEST_MAIN(TestBufferedReader)
#include "tst_bufferedreader.moc"
