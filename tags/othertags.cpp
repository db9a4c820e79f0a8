#include "tags/othertags.h"

#include "tags/apetag.h"
#include "tags/genrenames.h"
#include "tags/id3v2frames.h"
#include "tags/id3v2text.h"
#include "tags/taglayout.h"

#include <QByteArray>
#include <QStringList>
#include <fcntl.h>
#include <map>

namespace {

// What one file may cost, however it was built: a text frame or item is read up to this much
// and left out beyond it; a picture larger than MaxPictureBytes is neither read nor offered.
constexpr std::int64_t MaxTextBytes = 64 * 1024;
constexpr std::int64_t MaxPictureBytes = 16 << 20;
// Frames of one id read in search of one with text: a tag of thousands of empty or oversized
// comments costs no more than a few.
constexpr int MaxTriesPerId = 16;

// One genre value: a number, or ID3v2.3's references "(13)", "(13)Pop", "(RX)", "(CR)", named
// from the ID3v1 table; text as it is.
QStringList genreNames(QString value) {
    QStringList out;
    bool ok = false;
    const int number = value.toInt(&ok);
    if (ok && number >= 0 && number < 256)
        return {genreText(static_cast<unsigned char>(number))};
    if (value == "RX") // ID3v2.3's "(RX)" and "(CR)", by their names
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

QByteArray sniffedImageType(const QByteArray& data) {
    if (data.startsWith("\x89PNG"))
        return "image/png";
    if (data.startsWith("\xFF\xD8\xFF"))
        return "image/jpeg";
    if (data.startsWith("GIF8"))
        return "image/gif";
    return {};
}

// The fields of one ID3v2 tag, gathered as its frames go by: of each field the first frame
// with text.
class Id3v2Fields {
public:
    Id3v2Fields(const Id3v2Frames& frames, bool wantText, bool wantPicture)
        : frames_(frames), wantText_(wantText), wantPicture_(wantPicture) {}

    bool take(const Id3v2Frame& frame) {
        const QByteArray& id = frame.id;
        if (id == "APIC") {
            if (wantPicture_ && !frontCover_ && tried(id))
                takePicture(frame);
            return wantText_ || !frontCover_;
        }
        if (!wantText_ || !isRead(id) || !tried(id))
            return true;
        if (id == "TIT2" || id == "TPE1" || id == "TALB") {
            QString& field = id == "TIT2" ? title_ : id == "TPE1" ? artist_ : album_;
            if (field.isEmpty())
                field = textOf(frame).join(" / ");
        } else if (id == "TDRC" || id == "TYER" || id == "TDRL" || id == "TDOR" || id == "TORY") {
            QString& date = dates_[id];
            if (date.isEmpty())
                date = textOf(frame).value(0);
        } else if (id == "TCON") {
            if (genres_.isEmpty()) {
                for (const QString& value : textOf(frame)) {
                    for (const QString& name : genreNames(value)) {
                        if (!name.isEmpty() && !genres_.contains(name))
                            genres_ << name;
                    }
                }
            }
        } else if (id == "COMM") {
            if (comment_.isEmpty())
                takeComment(frame);
        } else if (id == "TXXX") {
            if (userComment_.isEmpty()) {
                const auto user = userTextFrame(contentOf(frame));
                if (user && user->description.compare("comment", Qt::CaseInsensitive) == 0)
                    userComment_ = user->values.join(" / ");
            }
        }
        return true;
    }

    TagInfo info() const {
        // The recording date's year, else the year's, the release date's, the original's.
        QString year;
        for (const char* id : {"TDRC", "TYER", "TDRL", "TDOR", "TORY"}) {
            const auto it = dates_.find(id);
            if (it != dates_.end() && !it->second.isEmpty()) {
                year = it->second.left(4);
                break;
            }
        }
        // The first comment without a description, else the first that is not iTunes' machine
        // data, else a user text described as "comment" (ffmpeg writes that).
        const QString comment = !comment_.isEmpty()        ? comment_
                                : !otherComment_.isEmpty() ? otherComment_
                                                           : userComment_;
        return {TagSource::Id3v2, title_, artist_, album_, year, genres_.join(" / "), comment};
    }

    // The front cover, else the first picture.
    std::optional<EmbeddedPicture> picture() const {
        const std::optional<Id3v2Frame>& chosen = frontCover_ ? frontCover_ : firstPicture_;
        if (!chosen)
            return std::nullopt;
        std::optional<QByteArray> content = frames_.content(*chosen, MaxPictureBytes);
        if (!content)
            return std::nullopt;
        std::optional<AttachedPicture> p =
            pictureFrame(std::move(*content), frames_.version() == 2);
        if (!p)
            return std::nullopt;
        QByteArray type = sniffedImageType(p->data);
        return EmbeddedPicture{std::move(p->data), type.isEmpty() ? p->mimeType : type};
    }

private:
    static bool isRead(const QByteArray& id) {
        return id == "TIT2" || id == "TPE1" || id == "TALB" || id == "TDRC" || id == "TYER" ||
               id == "TDRL" || id == "TDOR" || id == "TORY" || id == "TCON" || id == "COMM" ||
               id == "TXXX";
    }
    // Counts a frame of id read; false once MaxTriesPerId were.
    bool tried(const QByteArray& id) { return ++tries_[id] <= MaxTriesPerId; }

    QByteArray contentOf(const Id3v2Frame& frame) const {
        return frames_.content(frame, MaxTextBytes).value_or(QByteArray());
    }
    QStringList textOf(const Id3v2Frame& frame) const { return textFrameValues(contentOf(frame)); }

    void takeComment(const Id3v2Frame& frame) {
        const auto c = commentFrame(contentOf(frame));
        if (!c || c->text.isEmpty())
            return;
        if (c->description.isEmpty())
            comment_ = c->text;
        else if (otherComment_.isEmpty() && !c->description.startsWith("iTun"))
            otherComment_ = c->text;
    }

    // Only the picture's place is noted here: the one chosen is read once, at the end.
    void takePicture(const Id3v2Frame& frame) {
        // Its type: after the encoding and the format (three letters in 2.2, else a name).
        const std::optional<QByteArray> head = frames_.content(
            Id3v2Frame{frame.id, frame.flags, frame.at, std::min<std::int64_t>(frame.size, 256)},
            256);
        if (!head || frame.size < 4)
            return;
        int type = -1;
        if (frames_.version() == 2) {
            type = head->size() > 4 ? static_cast<unsigned char>((*head)[4]) : -1;
        } else {
            const qsizetype end = head->indexOf('\0', 1);
            type = end > 0 && end + 1 < head->size() ? static_cast<unsigned char>((*head)[end + 1])
                                                     : -1;
        }
        if (type == 3)
            frontCover_ = frame;
        else if (!firstPicture_)
            firstPicture_ = frame;
    }

    const Id3v2Frames& frames_;
    const bool wantText_;
    const bool wantPicture_;
    QString title_, artist_, album_;
    std::map<QByteArray, QString> dates_;
    QStringList genres_;
    QString comment_, otherComment_, userComment_;
    std::optional<Id3v2Frame> frontCover_, firstPicture_;
    std::map<QByteArray, int> tries_;
};

TagInfo fieldsOf(int fd, const std::vector<ApeItem>& items) {
    const auto item = [&](const char* key) {
        for (const ApeItem& i : items) {
            if (!i.binary && i.key == key) {
                const std::optional<QByteArray> value = readApeValue(fd, i, MaxTextBytes);
                return value ? apeValues(*value).join(" / ") : QString();
            }
        }
        return QString();
    };
    return {TagSource::Ape,       item("TITLE"), item("ARTIST"), item("ALBUM"),
            item("YEAR").left(4), item("GENRE"), item("COMMENT")};
}

// APE keeps a picture as a binary item: a file name, a zero byte, the image.
std::optional<EmbeddedPicture> pictureOf(int fd, const std::vector<ApeItem>& items) {
    const ApeItem* chosen = nullptr;
    for (const ApeItem& i : items) {
        if (!i.binary || !i.key.startsWith("COVER ART") || i.valueSize > MaxPictureBytes)
            continue;
        if (i.key == "COVER ART (FRONT)") {
            chosen = &i;
            break;
        }
        if (!chosen)
            chosen = &i;
    }
    if (!chosen)
        return std::nullopt;
    std::optional<QByteArray> value = readApeValue(fd, *chosen, MaxPictureBytes);
    if (!value)
        return std::nullopt;
    const qsizetype zero = value->indexOf('\0');
    if (zero < 0 || zero + 1 >= value->size())
        return std::nullopt;
    value->remove(0, zero + 1);
    QByteArray type = sniffedImageType(*value);
    return EmbeddedPicture{std::move(*value), type};
}

// The tags of one file, each looked at when first asked for.
class FileTags {
public:
    FileTags(int fd, const TagLayout& layout)
        : fd_(fd), size_(layout.size), ape_(layout.ape), appendedAt_(layout.appendedId3v2At) {}

    // Of the tag at the start, then the appended one: what visit makes of each.
    template <typename Use> void eachId3v2(Use use) const {
        for (const std::int64_t at : {std::int64_t(0), appendedAt_}) {
            if (at < 0)
                continue;
            const std::optional<QByteArray> head = readFileAt(fd_, at, 10);
            const std::optional<Id3v2Header> header = head ? parseId3v2Header(*head) : std::nullopt;
            if (!header)
                continue;
            const Id3v2Frames frames(fd_, at, size_, *header);
            if (!use(frames))
                return;
        }
    }

    std::vector<ApeItem> apeItems() const {
        return ape_ ? readApeItems(fd_, *ape_) : std::vector<ApeItem>();
    }

private:
    int fd_;
    std::int64_t size_ = 0;
    std::optional<ApeLocation> ape_;
    std::int64_t appendedAt_ = -1;
};

} // namespace

bool TagInfo::hasText() const {
    return !(title.isEmpty() && artist.isEmpty() && album.isEmpty() && year.isEmpty() &&
             genre.isEmpty() && comment.isEmpty());
}

OtherTags ReadOtherTags(int fd, const TagLayout& layout, bool withPicture,
                        const std::atomic<bool>* unwanted) {
    OtherTags out;
    if (!layout.regular)
        return out;
    const FileTags file(fd, layout);
    const auto wantPicture = [&] {
        return withPicture && !out.picture && !(unwanted && *unwanted);
    };
    // One walk of each tag: its text, and its picture until one is found.
    file.eachId3v2([&](const Id3v2Frames& frames) {
        Id3v2Fields fields(frames, !out.info, wantPicture());
        frames.walk([&](const Id3v2Frame& frame) { return fields.take(frame); });
        if (!out.info) {
            const TagInfo info = fields.info();
            if (info.hasText())
                out.info = info;
        }
        if (wantPicture())
            out.picture = fields.picture();
        return !out.info || wantPicture();
    });
    if (!out.info || wantPicture()) {
        const std::vector<ApeItem> items = file.apeItems();
        if (!out.info) {
            const TagInfo ape = fieldsOf(fd, items);
            if (ape.hasText())
                out.info = ape;
        }
        if (wantPicture())
            out.picture = pictureOf(fd, items);
    }
    return out;
}
