// What an argument or an opened URI names: a path as it is, a file URI of this machine decoded
// to its bytes, and nothing for any other URI.
#include "platform/system/fileuri.h"
#include "support/testmain.h"

// Feeds a table of arguments to pathOfArgument() and checks for each row whether a path comes back
// and, if so, that its bytes match exactly.
class TestFileUri : public QObject {
    Q_OBJECT
private slots:
    void argumentsNameWhatTheySay_data();
    void argumentsNameWhatTheySay();
};

void TestFileUri::argumentsNameWhatTheySay_data() {
    QTest::addColumn<QByteArray>("argument");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QByteArray>("path");
    const auto row = [](const char* name, const QByteArray& argument, const QByteArray& path) {
        // Whether a row is taken follows from its path: a null QByteArray() means refused, while
        // an empty literal "" is not null and would count as taken.
        QTest::newRow(name) << argument << !path.isNull() << path;
    };
    row("an absolute path", "/music/a.mp3", "/music/a.mp3");
    row("a relative path", "music/a.mp3", "music/a.mp3");
    row("a name with a colon", "notes:draft.mp3", "notes:draft.mp3");
    row("a one-letter scheme is a name", "c://x.mp3", "c://x.mp3");
    // A lone E9 byte is not valid UTF-8, so this row holds only if decoding keeps raw bytes and
    // never passes through text.
    row("a file URI, decoded", "file:///music/a%20b%E9.mp3", "/music/a b\xE9.mp3");
    row("the scheme in capitals", "FILE:///music/a.mp3", "/music/a.mp3");
    row("this machine by name", "File://LocalHost/music/a.mp3", "/music/a.mp3");
    row("no authority", "file:/music/a.mp3", "/music/a.mp3");
    row("another machine's", "file://otherhost/evil/planted.mp3", QByteArray());
    row("no absolute path", "file:planted.mp3", QByteArray());
    row("no path at all", "file://", QByteArray());
    // Decoded, %00 would end a C string early and name /music/a.mp3 instead, so the whole argument
    // is refused.
    row("a zero byte", "file:///music/a.mp3%00.txt", QByteArray());
    row("another scheme", "http://example.invalid/a.mp3", QByteArray());
    row("another scheme in capitals", "SMB://server/share/a.mp3", QByteArray());
}

void TestFileUri::argumentsNameWhatTheySay() {
    QFETCH(QByteArray, argument);
    QFETCH(bool, taken);
    QFETCH(QByteArray, path);
    const std::optional<QByteArray> got = pathOfArgument(argument);
    QCOMPARE(got.has_value(), taken);
    // A refused row has no value to dereference; the comparison above already settled it.
    if (got)
        QCOMPARE(*got, path);
}

SORVELIN_TEST_MAIN(TestFileUri)
#include "tst_fileuri.moc"
