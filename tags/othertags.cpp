#include "tags/othertags.h"

#include "tags/genrenames.h"
#include "tags/tagtext.h"

#include <QByteArray>
#include <QStringList>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfilestream.h>
#include <unistd.h>
#include <utility>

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
    // TagLib holds one handler for the whole process, by its design; it is set once, here, and
    // never destroyed: a read left behind on a dead disk may still use it while the process
    // ends.
    static std::once_flag once;
    std::call_once(once, [] { TagLib::ID3v2::Tag::setLatin1StringHandler(new LegacyCodePageText); });
}

// TagLib 1.13 keeps the frame header's type protected; a frame's subclass may name it.
struct FrameHeaderName : TagLib::ID3v2::Frame {
    using Header = TagLib::ID3v2::Frame::Header;
};

// TagLib's frames, less those it would parse without a bound. It inflates compressed frames
// without one (a 204 KB tag took 266 MB). Chapters and tables of contents hold frames of their
// own, which TagLib parses with its default factory, past this one, and by recursion (20,000
// nested chapters overflow a thread's stack); nothing shown comes from them. Such a frame is
// kept as an unknown frame of its raw bytes.
class BoundedFrames : public TagLib::ID3v2::FrameFactory {
protected:
    bool updateFrame(FrameHeaderName::Header* header) const override {
        const TagLib::ByteVector id = header->frameID();
        if (header->compression() || id == "CHAP" || id == "CTOC") {
            // The header again without its flags, and under an id no one reads.
            header->setData(TagLib::ByteVector("XSKP") + header->render().mid(4),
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

TagInfo fieldsOf(const TagLib::ID3v2::Tag& tag) {
    return {TagSource::Id3v2, textOf(tag, "TIT2"), textOf(tag, "TPE1"), textOf(tag, "TALB"),
            yearOf(tag),      genreOf(tag),        commentOf(tag)};
}

TagInfo fieldsOf(const TagLib::APE::Tag& tag) {
    const TagLib::APE::ItemListMap& items = tag.itemListMap();
    const auto item = [&](const char* key) {
        const auto it = items.find(key); // keys are upper-cased by TagLib
        return it == items.end() ? QString() : joined(it->second.values());
    };
    return {TagSource::Ape,       item("TITLE"), item("ARTIST"), item("ALBUM"),
            item("YEAR").left(4), item("GENRE"), item("COMMENT")};
}

// The file's tags through TagLib, over a read-only copy of fd (TagLib closes what it is given).
class TaggedFile {
public:
    explicit TaggedFile(int fd)
        : stream_(fcntl(fd, F_DUPFD_CLOEXEC, 0), true), file_(&stream_, &frames_, false) {
        struct stat st {};
        if (fstat(fd, &st) == 0 && stream_.isOpen())
            appendedAt_ = appendedId3v2(fd, st.st_size);
    }
    bool isOpen() { return stream_.isOpen(); }
    const TagLib::ID3v2::Tag* id3v2AtStart() { return file_.ID3v2Tag(false); }
    // A tag appended at the end, parsed on first use.
    const TagLib::ID3v2::Tag* id3v2AtEnd() {
        if (appendedAt_ >= 0 && !appended_)
            appended_ = std::make_unique<TagLib::ID3v2::Tag>(&file_, long(appendedAt_), &frames_);
        return appended_.get();
    }
    const TagLib::APE::Tag* ape() { return file_.APETag(false); }

private:
    BoundedFrames frames_;
    TagLib::FileStream stream_;
    TagLib::MPEG::File file_;
    off_t appendedAt_ = -1;
    std::unique_ptr<TagLib::ID3v2::Tag> appended_;
};

bool isRegularFile(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

QByteArray sniffedImageType(const TagLib::ByteVector& data) {
    if (data.startsWith(TagLib::ByteVector("\x89PNG", 4)))
        return "image/png";
    if (data.startsWith(TagLib::ByteVector("\xFF\xD8\xFF", 3)))
        return "image/jpeg";
    if (data.startsWith("GIF8"))
        return "image/gif";
    return {};
}

std::optional<EmbeddedPicture> pictureOf(const TagLib::ID3v2::Tag* tag) {
    if (!tag)
        return std::nullopt;
    const TagLib::ID3v2::AttachedPictureFrame* first = nullptr;
    for (const TagLib::ID3v2::Frame* frame : tag->frameListMap()["APIC"]) {
        const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame);
        if (!picture || picture->picture().isEmpty())
            continue;
        if (!first)
            first = picture;
        if (picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover) {
            first = picture;
            break;
        }
    }
    if (!first)
        return std::nullopt;
    const TagLib::ByteVector& data = first->picture();
    QByteArray type = sniffedImageType(data);
    if (type.isEmpty())
        type = QByteArray::fromStdString(first->mimeType().to8Bit());
    return EmbeddedPicture{QByteArray(data.data(), int(data.size())), type};
}

// APE keeps a picture as a binary item: a file name, a zero byte, the image.
std::optional<EmbeddedPicture> pictureOf(const TagLib::APE::Tag* tag) {
    if (!tag)
        return std::nullopt;
    const TagLib::APE::ItemListMap& items = tag->itemListMap();
    std::optional<EmbeddedPicture> first;
    for (const auto& [key, item] : items) {
        if (item.type() != TagLib::APE::Item::Binary || !key.startsWith("COVER ART"))
            continue;
        const TagLib::ByteVector value = item.binaryData();
        const int zero = value.find('\0');
        if (zero < 0)
            continue;
        const TagLib::ByteVector data = value.mid(zero + 1);
        EmbeddedPicture picture{QByteArray(data.data(), int(data.size())), sniffedImageType(data)};
        if (picture.data.isEmpty())
            continue;
        if (key == "COVER ART (FRONT)")
            return picture;
        if (!first)
            first = picture;
    }
    return first;
}

} // namespace

bool TagInfo::hasText() const {
    return !(title.isEmpty() && artist.isEmpty() && album.isEmpty() && year.isEmpty() &&
             genre.isEmpty() && comment.isEmpty());
}

namespace {

// Runs read on the file's tags; nothing for a file that is not a regular one.
template <typename Read>
auto withTags(int fd, Read read) -> decltype(read(std::declval<TaggedFile&>())) {
    if (!isRegularFile(fd))
        return std::nullopt;
    useLegacyCodePageText();
    TaggedFile file(fd);
    if (!file.isOpen())
        return std::nullopt;
    return read(file);
}

} // namespace

std::optional<TagInfo> ReadOtherTags(int fd) {
    return withTags(fd, [](TaggedFile& file) -> std::optional<TagInfo> {
        for (const TagLib::ID3v2::Tag* tag : {file.id3v2AtStart(), file.id3v2AtEnd()}) {
            if (tag) {
                const TagInfo info = fieldsOf(*tag);
                if (info.hasText())
                    return info;
            }
        }
        if (const TagLib::APE::Tag* tag = file.ape()) {
            const TagInfo info = fieldsOf(*tag);
            if (info.hasText())
                return info;
        }
        return std::nullopt;
    });
}

std::optional<EmbeddedPicture> ReadEmbeddedPicture(int fd) {
    return withTags(fd, [](TaggedFile& file) -> std::optional<EmbeddedPicture> {
        if (auto picture = pictureOf(file.id3v2AtStart()))
            return picture;
        if (auto picture = pictureOf(file.id3v2AtEnd()))
            return picture;
        return pictureOf(file.ape());
    });
}
