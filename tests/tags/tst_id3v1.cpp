// The ID3v1 trailer reader and the decoding of its text, on 128-byte trailers built here.
#include "platform/system/codepage.h"
#include "support/fixtures.h"
#include "support/testmain.h"
#include "tags/genrenames.h"
#include "tags/id3v1.h"
#include "tags/tagtext.h"

#include <QScopeGuard>
#include <QTest>

using fixtures::trailer;

// Checks how an ID3v1 trailer is split into raw byte fields, how its genre byte becomes a name,
// and how field bytes become text under a locale or a chosen code page. Parsing and decoding are
// tested apart: the parser's fields are compared as bytes, and the decoders get bytes directly.
// QtTest pairs each test with the function of the same name plus _data, so the two are renamed
// together, and runs the test once per row. The decoding tests steer the code through environment
// variables, which the whole process shares, so each run sets what it depends on.
class TestId3v1 : public QObject {
    Q_OBJECT
private slots:
    void fields_data();
    void fields();
    void markerMustBeUpperCaseTag_data();
    void markerMustBeUpperCaseTag();
    void genreByte_data();
    void genreByte();
    void decoding_data();
    void decoding();
    void aCodePageGivenForTheStart_data();
    void aCodePageGivenForTheStart();
    void codePagesByTheirNames_data();
    void codePagesByTheirNames();
};

void TestId3v1::fields_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<QByteArray>("year");
    QTest::addColumn<QByteArray>("comment");

    // Exactly 30 characters (26 letters and 4 digits), so the title fills its field and leaves no
    // room for a zero: the parser has to stop at the field's width, or it would run on into the
    // artist.
    const QByteArray thirty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
    QTest::newRow("30-byte title without zero is whole")
        << trailer(thirty, "a", "b", "1999", "c") << thirty << QByteArray("1999")
        << QByteArray("c");
    // 4 letters and 26 spaces make 30 bytes. Only a zero ends a field, so the parser hands the
    // spaces on as they are.
    QTest::newRow("spaces padding is kept")
        << trailer("Song" + QByteArray(26, ' ')) << "Song" + QByteArray(26, ' ') << QByteArray()
        << QByteArray();
    QTest::newRow("zero padding ends the field")
        << trailer("Song") << QByteArray("Song") << QByteArray() << QByteArray();
    QTest::newRow("empty year of four zeros") << trailer("T", "", "", QByteArray(4, '\0'))
                                              << QByteArray("T") << QByteArray() << QByteArray();

    // The comment field starts at byte 97. A zero at its offset 28 (byte 125) marks ID3v1.1, where
    // offset 29 (byte 126) is the track number; reading the field as 30 plain bytes must not bring
    // the 7 into the comment.
    QByteArray v11 = trailer("T", "", "", "2001", "Comment");
    v11[97 + 28] = '\0';
    v11[97 + 29] = char(7); // track number
    QTest::newRow("ID3v1.1 track byte is not part of the comment")
        << v11 << QByteArray("T") << QByteArray("2001") << QByteArray("Comment");

    // The counterpart of the row above: offset 28 holds 'x', not zero, so there is no track number
    // and all 30 bytes are comment.
    QByteArray fullComment = trailer("T", "", "", "2001", QByteArray(30, 'x'));
    QTest::newRow("30-byte comment")
        << fullComment << QByteArray("T") << QByteArray("2001") << QByteArray(30, 'x');
}

void TestId3v1::fields() {
    QFETCH(QByteArray, bytes);
    const auto tag = parseId3v1(reinterpret_cast<const unsigned char*>(bytes.constData()),
                                std::size_t(bytes.size()));
    // QVERIFY returns from the function on failure, so the dereferences below are reached only
    // with a parsed tag.
    QVERIFY(tag);
    QFETCH(QByteArray, title);
    QFETCH(QByteArray, year);
    QFETCH(QByteArray, comment);
    QCOMPARE(tag->title, title);
    QCOMPARE(tag->year, year);
    QCOMPARE(tag->comment, comment);
}

// Each altered marker replaces three bytes with three, so the trailer keeps its length and only
// the marker can be the cause of a refusal.
void TestId3v1::markerMustBeUpperCaseTag_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("isTag");
    QByteArray lower = trailer("T");
    lower.replace(0, 3, "tag");
    QByteArray other = trailer("T");
    other.replace(0, 3, "TAB");
    QTest::newRow("TAG") << trailer("T") << true;
    QTest::newRow("tag") << lower << false;
    QTest::newRow("TAB") << other << false;
    // The marker is intact here but the last byte, the genre, is gone: length alone must refuse
    // it. The empty row below asks the same with size 0, where not even the marker may be read.
    QTest::newRow("127 bytes") << trailer("T").left(127) << false;
    QTest::newRow("nothing") << QByteArray() << false;
}

void TestId3v1::markerMustBeUpperCaseTag() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, isTag);
    const auto tag = parseId3v1(reinterpret_cast<const unsigned char*>(bytes.constData()),
                                std::size_t(bytes.size()));
    QCOMPARE(tag.has_value(), isTag);
}

// The rows sit on the edges of the table: 147 is the last index of 148 names, 148 the first
// without one, 255 the largest a byte holds. A genre without a name is shown as its number.
void TestId3v1::genreByte_data() {
    QTest::addColumn<int>("genre");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "Blues";
    QTest::newRow("17") << 17 << "Rock";
    QTest::newRow("147") << 147 << "Synthpop";
    QTest::newRow("148") << 148 << "148";
    QTest::newRow("255") << 255 << "255";
}

void TestId3v1::genreByte() {
    QFETCH(int, genre);
    QFETCH(QString, text);
    // Pins the table's size, since the rows for 147 and 148 are edges only while it has 148 names.
    QCOMPARE(GenreNames.size(), std::size_t(148));
    QCOMPARE(genreText(static_cast<unsigned char>(genre)), text);
}

// The locale column is only the variable's value; the test never calls setlocale, so the rows do
// not set up any locale through the C library.
void TestId3v1::decoding_data() {
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    // The same six bytes serve three rows, so that only the locale differs: 0xCF is П in 1251 and
    // Ï in 1252.
    const QByteArray privet = QByteArray::fromHex("cff0e8e2e5f2"); // "Привет" in Windows-1251
    QTest::newRow("1251 under Russian")
        << QByteArray("ru_RU.UTF-8") << privet << QString::fromUtf8("Привет");
    QTest::newRow("1251 under Ukrainian")
        << QByteArray("uk_UA") << privet << QString::fromUtf8("Привет");
    QTest::newRow("same bytes under English are 1252")
        << QByteArray("en_US.UTF-8") << privet << QString::fromUtf8("Ïðèâåò");
    QTest::newRow("1250 under Polish")
        << QByteArray("pl_PL.UTF-8") << QByteArray::fromHex("b3f3bf") << QString::fromUtf8("łóż");
    QTest::newRow("1253 under Greek")
        << QByteArray("el_GR") << QByteArray::fromHex("e1e2e3") << QString::fromUtf8("αβγ");
    QTest::newRow("1254 under Turkish")
        << QByteArray("tr_TR.UTF-8") << QByteArray::fromHex("fdf0fe") << QString::fromUtf8("ığş");
    QTest::newRow("1255 under Hebrew")
        << QByteArray("he_IL.UTF-8") << QByteArray::fromHex("e0e1e2") << QString::fromUtf8("אבג");
    QTest::newRow("1256 under Arabic")
        << QByteArray("ar_EG.UTF-8") << QByteArray::fromHex("c7c8") << QString::fromUtf8("اب");
    QTest::newRow("1257 under Lithuanian")
        << QByteArray("lt_LT.UTF-8") << QByteArray::fromHex("e0e8f0") << QString::fromUtf8("ąčš");
    QTest::newRow("932 under Japanese")
        << QByteArray("ja_JP.UTF-8") << QByteArray::fromHex("93fa967b")
        << QString::fromUtf8("日本");
    // For Chinese the language is not enough, the territory decides: the same two letters are
    // d6d0cec4 in 936 and a4a4a4e5 in 950.
    QTest::newRow("936 under Chinese in China")
        << QByteArray("zh_CN.UTF-8") << QByteArray::fromHex("d6d0cec4")
        << QString::fromUtf8("中文");
    QTest::newRow("950 under Chinese in Taiwan")
        << QByteArray("zh_TW.UTF-8") << QByteArray::fromHex("a4a4a4e5")
        << QString::fromUtf8("中文");
    QTest::newRow("950 under Chinese in Hong Kong")
        << QByteArray("zh_HK") << QByteArray::fromHex("a4a4a4e5") << QString::fromUtf8("中文");
    QTest::newRow("949 under Korean")
        << QByteArray("ko_KR.UTF-8") << QByteArray::fromHex("c7d1b1b9")
        << QString::fromUtf8("한국");
    // The trailing c7 is the first half of a two-byte letter, as in c7d1 at the start. It has to
    // vanish, not show as a replacement character.
    QTest::newRow("a double-byte letter cut by the field's end is dropped")
        << QByteArray("ko_KR.UTF-8") << QByteArray::fromHex("c7d1b1b9c7")
        << QString::fromUtf8("한국");
    QTest::newRow("no locale is 1252")
        << QByteArray() << QByteArray::fromHex("e9") << QString::fromUtf8("é");
    // These 12 bytes could also be read as 12 letters of 1251, so UTF-8 has to be tried before the
    // locale's page.
    QTest::newRow("valid UTF-8 wins")
        << QByteArray("ru_RU.UTF-8") << QString::fromUtf8("Привет").toUtf8()
        << QString::fromUtf8("Привет");

    // 30 bytes: 14 two-byte letters and a lead byte whose second byte the field cut off.
    const QByteArray cut = QString::fromUtf8("ЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖ").toUtf8().left(29);
    // 29 bytes are 14 letters of two bytes and one lone lead byte. The text still counts as UTF-8,
    // and the lead byte is dropped.
    QTest::newRow("UTF-8 cut at the field's end drops the cut letter")
        << QByteArray("en_US.UTF-8") << cut << QString::fromUtf8("ЖЖЖЖЖЖЖЖЖЖЖЖЖЖ");
    // Here the 4 bytes are not taken for cut UTF-8, so the locale's page applies and d0 becomes Ð,
    // with nothing dropped.
    QTest::newRow("a lone lead byte at the end is not UTF-8")
        << QByteArray("en_US.UTF-8") << QByteArray("abc\xd0") << QString::fromUtf8("abcÐ");
    QTest::newRow("bytes undefined in 1251 show as replacement")
        << QByteArray("ru_RU") << QByteArray("a\x98z") << QString::fromUtf8("a\uFFFDz");
    QTest::newRow("bytes undefined in 1252 show as replacement")
        << QByteArray("C") << QByteArray("\x81\x8d\x8f\x90\x9d")
        << QString(5, QChar::ReplacementCharacter);
}

// Decodes each row twice, with the locale given first by LANG and then by LC_ALL. Both passes run
// in one process, so they hold only if the decoder looks at the environment anew on each call.
void TestId3v1::decoding() {
    QFETCH(QByteArray, locale);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    // LC_ALL and LC_CTYPE outrank LANG, so values from the caller's shell would hide the row's.
    // Clearing them at the start also covers a previous row whose failed QCOMPARE returned before
    // the last line.
    qunsetenv("LC_ALL");
    qunsetenv("LC_CTYPE");
    qputenv("LANG", locale);
    QCOMPARE(decodeFieldText(bytes), text);
    // LC_ALL takes precedence over the others.
    qputenv("LANG", "ru_RU.UTF-8");
    // An empty LC_ALL counts as unset, which would let the Russian LANG above through: e9 would
    // then be й instead of é. "C" stands in for no locale here.
    qputenv("LC_ALL", locale.isEmpty() ? QByteArray("C") : locale);
    QCOMPARE(decodeFieldText(bytes), text);
    qunsetenv("LC_ALL");
}

void TestId3v1::aCodePageGivenForTheStart_data() {
    QTest::addColumn<QByteArray>("page"); // as --tag-codepage is given it
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    // The page doubles as the row's name; hex holds the stored bytes and text the expected result
    // in UTF-8.
    const auto row = [](const char* page, const char* hex, const char* text) {
        QTest::newRow(page) << QByteArray(page) << QByteArray::fromHex(hex)
                            << QString::fromUtf8(text);
    };
    row("1250", "5a61bff3b3e6", "Zażółć");
    row("1251", "cff0e8e2e5f2", "Привет");
    row("1252", "636166e9", "café");
    row("1253", "c1e8deede1", "Αθήνα");
    row("1254", "dd7374616e62756c20fef0", "İstanbul şğ");
    row("1255", "f9ece5ed", "שלום");
    row("1256", "d3e1c7e3", "سلام");
    row("1257", "d06961756c69f8", "Šiaulių");
    row("932", "93fa967b", "日本");
    row("936", "d6d0cec4", "中文");
    row("949", "c7d1b1b9", "한국");
    row("950", "a4a4a4e5", "中文");
    row("866", "8fe0a8a2a5e2", "Привет");
    row("koi8-r", "f0d2c9d7c5d4", "Привет");
    // The byte a7 tells this page from KOI8-R: it is ї only in KOI8-U.
    row("koi8-u", "ebc9a7d7", "Київ");
    // Valid UTF-8 stays UTF-8, whatever page was given.
    QTest::newRow("UTF-8 under 866")
        << QByteArray("866") << QString::fromUtf8("Привет").toUtf8() << QString::fromUtf8("Привет");
}

// The page given for the start wins over the locale's, for ID3v1 fields and exact texts alike.
void TestId3v1::aCodePageGivenForTheStart() {
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    qunsetenv("LC_ALL");
    qunsetenv("LC_CTYPE");
    qputenv("LANG", "en_US.UTF-8"); // whose own page is 1252
    // The variable takes the name that codePageNamed returns, such as CP1251 for "1251". The
    // result is dereferenced unchecked, so a new row needs a page that the function accepts.
    qputenv("SORVELIN_TAG_CODEPAGE", *codePageNamed(page));
    // Runs on an early return from a failed QCOMPARE too; a page left set would outrank the locale
    // in whatever is decoded next.
    const auto unset = qScopeGuard([] { qunsetenv("SORVELIN_TAG_CODEPAGE"); });
    QCOMPARE(decodeFieldText(bytes), text);
    // Both decoders can share one expected text because no row ends inside a letter.
    QCOMPARE(decodeTagText(bytes), text);
}

// Names match whatever their case, and several spellings lead to one page. The whole text has to
// be a name: "cp1251 866" is refused although it begins with a known one.
void TestId3v1::codePagesByTheirNames_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("page"); // empty: refused
    QTest::newRow("a number") << QByteArray("1251") << QByteArray("CP1251");
    QTest::newRow("Windows' name, capitals") << QByteArray("Windows-1250") << QByteArray("CP1250");
    QTest::newRow("DOS") << QByteArray("IBM866") << QByteArray("CP866");
    QTest::newRow("KOI8-R by its number") << QByteArray("20866") << QByteArray("KOI8-R");
    QTest::newRow("KOI8-U without a dash") << QByteArray("koi8u") << QByteArray("KOI8-U");
    QTest::newRow("GBK") << QByteArray("gbk") << QByteArray("CP936");
    QTest::newRow("Big5") << QByteArray("Big5") << QByteArray("CP950");
    QTest::newRow("Shift_JIS") << QByteArray("Shift_JIS") << QByteArray("CP932");
    QTest::newRow("UTF-8 is no legacy page") << QByteArray("utf-8") << QByteArray();
    QTest::newRow("Latin-1 is none of them") << QByteArray("latin1") << QByteArray();
    QTest::newRow("nothing") << QByteArray() << QByteArray();
    QTest::newRow("two words") << QByteArray("cp1251 866") << QByteArray();
}

void TestId3v1::codePagesByTheirNames() {
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, page);
    const std::optional<QByteArray> got = codePageNamed(name);
    // A refusal is an empty optional, which value_or turns into an empty array to match the
    // table's empty page.
    QCOMPARE(got.value_or(QByteArray()), page);
}

// The moc include after this line is needed because the Q_OBJECT class is defined in a source
// file: its meta-object code, through which QtTest finds the slots, has to be compiled along with
// it.
SORVELIN_TEST_MAIN(TestId3v1)
#include "tst_id3v1.moc"
