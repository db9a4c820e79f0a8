/*
 * Chooses a code page for bytes that carry no charset of their own and turns such bytes into
 * UTF-16 through iconv. An environment setting is resolved by the alias table, and failing that
 * the locale's name is looked up in a second table; the resulting iconv name is what
 * decodeCodePage takes. Both tables are searched as text, with keys and entries bounded by spaces
 * so that only whole words match. Nothing is cached: the environment is read on each call.
 */
#include "platform/system/codepage.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <memory>

namespace {

struct IconvCloser {
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvHandle = std::unique_ptr<void, IconvCloser>;

// The language and territory of the user's locale, lower case: "zh_tw" of "zh_TW.UTF-8".
QByteArray localeName() {
    // An empty variable counts as unset, so the search goes on to the next one.
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(var);
        if (value && *value) {
            QByteArray name(value);
            int end = static_cast<int>(name.size());
            // The cut falls at whichever mark comes first: "sr_RS@latin" gives "sr_rs", and
            // "de_DE.UTF-8@euro" gives "de_de".
            for (char c : {'.', '@'}) {
                const int at = static_cast<int>(name.indexOf(c));
                if (at >= 0 && at < end)
                    end = at;
            }
            return name.left(end).toLower();
        }
    }
    return {};
}

} // namespace

namespace {

struct NamedPage {
    const char* page;    // iconv's name
    const char* aliases; // lower case, each between spaces
};
constexpr NamedPage NamedPages[] = {
    {"CP1250", " 1250 cp1250 windows-1250 win1250 "},
    {"CP1251", " 1251 cp1251 windows-1251 win1251 "},
    {"CP1252", " 1252 cp1252 windows-1252 win1252 "},
    {"CP1253", " 1253 cp1253 windows-1253 win1253 "},
    {"CP1254", " 1254 cp1254 windows-1254 win1254 "},
    {"CP1255", " 1255 cp1255 windows-1255 win1255 "},
    {"CP1256", " 1256 cp1256 windows-1256 win1256 "},
    {"CP1257", " 1257 cp1257 windows-1257 win1257 "},
    {"CP932", " 932 cp932 windows-31j shift_jis shift-jis sjis "},
    {"CP936", " 936 cp936 gbk gb2312 "},
    {"CP949", " 949 cp949 uhc euc-kr "},
    {"CP950", " 950 cp950 big5 "},
    {"CP866", " 866 cp866 ibm866 dos-866 "},
    {"KOI8-R", " 20866 koi8-r koi8r "},
    {"KOI8-U", " 21866 koi8-u koi8u "},
};

} // namespace

std::optional<QByteArray> codePageNamed(const QByteArray& name) {
    const QByteArray key = ' ' + name.trimmed().toLower() + ' ';
    // The inner space check matters because aliases stand side by side: "1250 cp1250" would
    // otherwise match as one piece of the first entry.
    if (key.size() <= 2 || key.indexOf(' ', 1) != key.size() - 1)
        return std::nullopt; // nothing, or more than one word
    for (const NamedPage& named : NamedPages) {
        if (std::strstr(named.aliases, key.constData()))
            return QByteArray(named.page);
    }
    return std::nullopt;
}

QByteArray codePageNames() {
    QByteArray out;
    for (const NamedPage& named : NamedPages)
        out += QByteArray(named.aliases).trimmed().replace(' ', ", ") + '\n';
    return out;
}

QByteArray legacyCodePage() {
    if (const char* given = std::getenv("SORVELIN_TAG_CODEPAGE"); given && *given) {
        // A value that names no known page is ignored, and the locale decides.
        if (const std::optional<QByteArray> page = codePageNamed(given))
            return *page;
    }
    const QByteArray locale = localeName();
    const QByteArray language = locale.left(static_cast<int>(locale.indexOf('_')));
    struct Row {
        const char* page;
        const char* locales; // a language, or a language and territory where these differ
    };
    static constexpr Row rows[] = {
        {"CP1251", " ru uk be bg sr mk "},
        {"CP1250", " pl cs sk hu sl hr ro "},
        {"CP1253", " el "},
        {"CP1254", " tr "},
        {"CP1255", " he "},
        {"CP1256", " ar "},
        {"CP1257", " et lv lt "},
        {"CP932", " ja "},
        {"CP950", " zh_tw zh_hk zh_mo "},
        {"CP936", " zh_cn zh_sg zh "},
        {"CP949", " ko "},
    };
    if (!locale.isEmpty()) {
        // The full name goes first, so "zh_tw" finds CP950 before "zh" could give CP936; "ru_ru"
        // is in no row and matches by "ru".
        for (const QByteArray& name : {locale, language}) {
            const QByteArray key = ' ' + name + ' ';
            for (const Row& row : rows) {
                if (std::strstr(row.locales, key.constData()))
                    return row.page;
            }
        }
    }
    return "CP1252";
}

static QString decodeWith(const QByteArray& bytes, const char* charset) {
    // The byte order is named so that iconv writes no byte order mark.
    IconvHandle cd(iconv_open("UTF-16LE", charset));
    if (cd.get() == reinterpret_cast<void*>(-1)) {
        // iconv_open reports failure as -1, not null, so the handle would otherwise pass it to
        // iconv_close.
        cd.release();
        return QString::fromLatin1(bytes);
    }
    QString out;
    out.reserve(bytes.size());
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = static_cast<size_t>(bytes.size());
    // Each round converts up to 256 units; a full buffer (E2BIG) only starts another round. 300
    // ASCII bytes give 256 units, then 44.
    while (inLeft > 0) {
        char16_t buffer[256];
        char* outPtr = reinterpret_cast<char*>(buffer);
        size_t outLeft = sizeof buffer;
        const size_t r = iconv(static_cast<iconv_t>(cd.get()), &in, &inLeft, &outPtr, &outLeft);
        // Appended before the error checks, since iconv may have converted text ahead of the byte
        // it stopped at.
        out.append(reinterpret_cast<const QChar*>(buffer),
                   static_cast<qsizetype>((sizeof buffer - outLeft) / sizeof(char16_t)));
        if (r == static_cast<size_t>(-1) && errno == EINVAL)
            break; // a double-byte character cut off by the field's end is dropped
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            // An undefined byte: show it as a replacement character.
            out.append(QChar::ReplacementCharacter);
            // Stepping over one byte keeps the loop moving; conversion resumes with the byte after
            // it, which may begin a valid character.
            ++in;
            --inLeft;
        }
    }
    // Pages that combine letters with the marks after them (Hebrew's 1255) hold the last
    // letter back until told that the text has ended.
    char16_t tail[16];
    char* tailPtr = reinterpret_cast<char*>(tail);
    size_t tailLeft = sizeof tail;
    if (iconv(static_cast<iconv_t>(cd.get()), nullptr, nullptr, &tailPtr, &tailLeft) !=
        static_cast<size_t>(-1))
        out.append(reinterpret_cast<const QChar*>(tail),
                   static_cast<qsizetype>((sizeof tail - tailLeft) / sizeof(char16_t)));
    return out;
}

QString decodeCodePage(const QByteArray& bytes, const QByteArray& codePage) {
    return decodeWith(bytes, codePage.constData());
}

QString decodeLocaleText(const QByteArray& bytes) {
    const char* charset = nl_langinfo(CODESET);
    // UTF-8 goes straight to Qt, and so does text whose charset the C library does not name.
    if (!charset || !*charset || std::strcmp(charset, "UTF-8") == 0)
        return QString::fromUtf8(bytes);
    return decodeWith(bytes, charset);
}
