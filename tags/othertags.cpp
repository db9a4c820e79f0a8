#include "tags/othertags.h"

#include "tags/genrenames.h"
#include "tags/tagtext.h"

#include <QByteArray>
#include <QStringList>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <taglib/apetag.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfilestream.h>
#include <unistd.h>

namespace {

QString toQString(const TagLib::String& s) {
    return QString::fromStdString(s.to8Bit(true));
}

// Frames marked ISO-8859-1 follow the rule of ID3v1 text: UTF-8 where it is valid, else the
// locale's legacy code page (what Windows taggers wrote for years).
class LegacyCodePageText : public TagLib::ID3v2::Latin1StringHandler {
public:
    TagLib::String parse(const TagLib::ByteVector& data) const override {
        const QString text = decodeTagText(QByteArray(data.data(), int(data.size())));
        return TagLib::String(text.toStdString(), TagLib::String::UTF8);
    }
};

void useLegacyCodePageText() {
    // TagLib holds one handler for the whole process, by its design; it is set once, here.
    static const LegacyCodePageText handler;
    static std::once_flag once;
    std::call_once(once, [] { TagLib::ID3v2::Tag::setLatin1StringHandler(&handler); });
}

// TagLib 1.13 keeps the frame header's type protected; a frame's subclass may name it.
struct FrameHeaderName : TagLib::ID3v2::Frame {
    using Header = TagLib::ID3v2::Frame::Header;
};

// TagLib's frames, less compressed ones: TagLib inflates them without a bound (a 204 KB tag
// took 266 MB). Such a frame is kept as an unknown frame of its raw bytes.
class NoCompressedFrames : public TagLib::ID3v2::FrameFactory {
protected:
    bool updateFrame(FrameHeaderName::Header* header) const override {
        if (header->compression()) {
            // The header again without its flags, and under an id no one reads.
            header->setData(TagLib::ByteVector("XCMP") + header->render().mid(4),
                            header->version());
            return false;
        }
        return FrameFactory::updateFrame(header);
    }
};

bool readAt(int fd, off_t at, void* into, std::size_t size) {
    return at >= 0 && ::pread(fd, into, size, at) == ssize_t(size);
}

std::uint32_t synchsafe(const unsigned char* p) {
    return std::uint32_t(p[0] & 0x7F) << 21 | std::uint32_t(p[1] & 0x7F) << 14 |
           std::uint32_t(p[2] & 0x7F) << 7 | std::uint32_t(p[3] & 0x7F);
}

// Where an ID3v2 tag appended at the end, or before an APE tag there, starts; -1 without one.
off_t appendedId3v2(int fd, off_t fileSize) {
    off_t end = fileSize;
    unsigned char ape[32];
    if (readAt(fd, end - 32, ape, sizeof ape) && std::memcmp(ape, "APETAGEX", 8) == 0) {
        const std::uint32_t size = std::uint32_t(ape[12]) | std::uint32_t(ape[13]) << 8 |
                                   std::uint32_t(ape[14]) << 16 | std::uint32_t(ape[15]) << 24;
        const bool header = ape[23] & 0x80;
        end -= off_t(size) + (header ? 32 : 0);
    }
    unsigned char footer[10];
    if (!readAt(fd, end - 10, footer, sizeof footer) || std::memcmp(footer, "3DI", 3) != 0)
        return -1;
    const off_t start = end - 20 - off_t(synchsafe(footer + 6));
    unsigned char head[3];
    return readAt(fd, start, head, 3) && std::memcmp(head, "ID3", 3) == 0 ? start : -1;
}

// A frame's values, joined; empty frames and values count as absent.
QString joined(const TagLib::StringList& values) {
    QStringList out;
    for (const TagLib::String& v : values) {
        if (!v.isEmpty())
            out << toQString(v);
    }
    return out.join(" / ");
}

QString textOf(const TagLib::ID3v2::Tag& tag, const char* id) {
    const TagLib::ID3v2::FrameList& frames = tag.frameListMap()[id];
    for (const TagLib::ID3v2::Frame* frame : frames) {
        if (const auto* text = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(frame)) {
            const QString value = joined(text->fieldList());
            if (!value.isEmpty())
                return value;
        }
    }
    return {};
}

// The recording date's year, else the release date's, else the original release's.
QString yearOf(const TagLib::ID3v2::Tag& tag) {
    for (const char* id : {"TDRC", "TDRL", "TDOR"}) {
        const QString date = textOf(tag, id);
        if (!date.isEmpty())
            return date.left(4);
    }
    return {};
}

// The first comment without a description, else the first that is not iTunes' machine data,
// else a user text frame described as "comment" (ffmpeg writes that).
QString commentOf(const TagLib::ID3v2::Tag& tag) {
    const TagLib::ID3v2::FrameList& frames = tag.frameListMap()["COMM"];
    QString other;
    for (const TagLib::ID3v2::Frame* frame : frames) {
        const auto* c = dynamic_cast<const TagLib::ID3v2::CommentsFrame*>(frame);
        if (!c || c->text().isEmpty())
            continue;
        if (c->description().isEmpty())
            return toQString(c->text());
        if (other.isEmpty() && !toQString(c->description()).startsWith("iTun"))
            other = toQString(c->text());
    }
    if (!other.isEmpty())
        return other;
    for (const TagLib::ID3v2::Frame* frame : tag.frameListMap()["TXXX"]) {
        const auto* u = dynamic_cast<const TagLib::ID3v2::UserTextIdentificationFrame*>(frame);
        if (!u || toQString(u->description()).compare("comment", Qt::CaseInsensitive) != 0)
            continue;
        TagLib::StringList values = u->fieldList();
        values.erase(values.begin()); // the description
        const QString value = joined(values);
        if (!value.isEmpty())
            return value;
    }
    return {};
}

// One genre value: a number, or ID3v2.3's references "(13)", "(13)Pop", "(RX)", "(CR)", named
// from the ID3v1 table; text as it is.
QStringList genreNames(QString value) {
    QStringList out;
    bool ok = false;
    const int number = value.toInt(&ok);
    if (ok && number >= 0 && number < 256)
        return {genreText(static_cast<unsigned char>(number))};
    if (value == "RX") // as TagLib gives ID3v2.3's "(RX)"
        return {QStringLiteral("Remix")};
    if (value == "CR")
        return {QStringLiteral("Cover")};
    while (value.startsWith('(') && !value.startsWith("((")) {
        const int close = value.indexOf(')');
        if (close < 0)
            break;
        const QString ref = value.mid(1, close - 1);
        const int n = ref.toInt(&ok);
        if (ref == "RX")
            out << QStringLiteral("Remix");
        else if (ref == "CR")
            out << QStringLiteral("Cover");
        else if (ok && n >= 0 && n < 256)
            out << genreText(static_cast<unsigned char>(n));
        else
            break;
        value = value.mid(close + 1);
    }
    if (value.startsWith("(("))
        value.remove(0, 1);
    if (!value.isEmpty() && !out.contains(value))
        out << value;
    return out;
}

QString genreOf(const TagLib::ID3v2::Tag& tag) {
    QStringList names;
    for (const TagLib::ID3v2::Frame* frame : tag.frameListMap()["TCON"]) {
        const auto* text = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(frame);
        if (!text)
            continue;
        for (const TagLib::String& value : text->fieldList()) {
            for (const QString& name : genreNames(toQString(value))) {
                if (!name.isEmpty() && !names.contains(name))
                    names << name;
            }
        }
        if (!names.isEmpty())
            break;
    }
    return names.join(" / ");
}

TagFields fieldsOf(const TagLib::ID3v2::Tag& tag) {
    return {textOf(tag, "TIT2"), textOf(tag, "TPE1"), textOf(tag, "TALB"),
            yearOf(tag),         genreOf(tag),        commentOf(tag)};
}

TagFields fieldsOf(const TagLib::APE::Tag& tag) {
    const TagLib::APE::ItemListMap& items = tag.itemListMap();
    const auto item = [&](const char* key) {
        const auto it = items.find(key); // keys are upper-cased by TagLib
        return it == items.end() ? QString() : joined(it->second.values());
    };
    return {item("TITLE"),        item("ARTIST"), item("ALBUM"),
            item("YEAR").left(4), item("GENRE"),  item("COMMENT")};
}

} // namespace

bool TagFields::hasText() const {
    return !(title.isEmpty() && artist.isEmpty() && album.isEmpty() && year.isEmpty() &&
             genre.isEmpty() && comment.isEmpty());
}

std::optional<TagFields> ReadOtherTags(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    useLegacyCodePageText();
    // TagLib closes what it is given: a copy of the descriptor, read-only.
    TagLib::FileStream stream(fcntl(fd, F_DUPFD_CLOEXEC, 0), true);
    if (!stream.isOpen())
        return std::nullopt;
    NoCompressedFrames frames;
    TagLib::MPEG::File file(&stream, &frames, false);
    if (const TagLib::ID3v2::Tag* tag = file.ID3v2Tag(false)) {
        const TagFields fields = fieldsOf(*tag);
        if (fields.hasText())
            return fields;
    }
    const off_t appended = appendedId3v2(fd, st.st_size);
    if (appended >= 0) {
        const TagLib::ID3v2::Tag tag(&file, long(appended), &frames);
        const TagFields fields = fieldsOf(tag);
        if (fields.hasText())
            return fields;
    }
    if (const TagLib::APE::Tag* tag = file.APETag(false)) {
        const TagFields fields = fieldsOf(*tag);
        if (fields.hasText())
            return fields;
    }
    return std::nullopt;
}
