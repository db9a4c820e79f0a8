#include "tags/id3v2frames.h"

#include <array>
#include <cstring>
#include <utility>
#include <vector>
#include <zlib.h>

namespace {

constexpr std::int64_t MaxDecodedTag = 8 << 20; // of a tag unsynchronised as a whole
constexpr std::int64_t ScanBudget = 1 << 20;    // bytes searched past damage, in all
constexpr int MaxFrames = 20000;                // a tag of chapters has some thousands

// Seven bits count in each byte, so the result stays below 2^28: 00 00 02 01 gives 2 * 128 + 1 =
// 257. Top bits are masked off, not reported; a caller that cares must test them first.
std::uint32_t synchsafe(const unsigned char* p) {
    return std::uint32_t(p[0] & 0x7F) << 21 | std::uint32_t(p[1] & 0x7F) << 14 |
           std::uint32_t(p[2] & 0x7F) << 7 | std::uint32_t(p[3] & 0x7F);
}

std::uint32_t bigEndian(const unsigned char* p, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | p[i];
    return v;
}

const unsigned char* bytesOf(const QByteArray& b) {
    return reinterpret_cast<const unsigned char*>(b.constData());
}

// Unsynchronisation undone in place: every 0x00 that follows an 0xFF goes.
void resynchronise(QByteArray& bytes) {
    char* p = bytes.data();
    const qsizetype size = bytes.size();
    qsizetype n = 0;
    for (qsizetype i = 0; i < size; ++i) {
        p[n++] = p[i];
        // The zero is stepped over together with its 0xFF, so only one goes: FF 00 00 becomes FF
        // 00. The output never gets ahead of the input, which is what makes working in place
        // possible.
        if (static_cast<unsigned char>(p[i]) == 0xFF && i + 1 < size && p[i + 1] == 0)
            ++i;
    }
    bytes.truncate(n);
}

constexpr std::int64_t PieceBytes = 64 * 1024; // a compressed frame read from its file

// Fills out with the next piece of a frame's stored bytes, at most room: their count, 0 at the
// end, -1 where they cannot be read.
using NextPiece = std::function<std::int64_t(char* out, std::int64_t room)>;

// zlib data inflated, taken piece by piece into one buffer, so that what is stored is never
// held whole beside what it inflates to. Nothing when it is damaged or inflates past maxBytes.
// stated: the size the frame says it inflates to, or -1; room for it is made at once, within
// the bound, so that the output is not copied as it grows.
std::optional<QByteArray> inflated(const NextPiece& nextPiece, std::int64_t maxBytes,
                                   std::int64_t stated) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return std::nullopt;
    QByteArray out;
    std::vector<char> piece(PieceBytes);
    if (stated > 0)
        out.reserve(qsizetype(std::min(stated, maxBytes) + 1));
    bool lastPiece = false;
    int result = Z_OK;
    while (result == Z_OK) {
        if (z.avail_in == 0 && !lastPiece) {
            const std::int64_t got = nextPiece(piece.data(), PieceBytes);
            if (got < 0) {
                result = Z_DATA_ERROR;
                break;
            }
            lastPiece = got == 0;
            z.next_in = reinterpret_cast<Bytef*>(piece.data());
            z.avail_in = uInt(got);
        }
        const qsizetype had = out.size();
        const qsizetype step = std::min<qsizetype>(std::max<qsizetype>(had, 4096), 1 << 20);
        if (had >= maxBytes + 1)
            break;
        out.resize(std::min<qsizetype>(had + step, qsizetype(maxBytes + 1)));
        z.next_out = reinterpret_cast<Bytef*>(out.data() + had);
        z.avail_out = uInt(out.size() - had);
        result = inflate(&z, Z_NO_FLUSH);
        out.resize(out.size() - qsizetype(z.avail_out));
        if (result == Z_BUF_ERROR && z.avail_in == 0 && !lastPiece)
            result = Z_OK; // it wants the next piece
        else if (result == Z_BUF_ERROR && z.avail_in == 0)
            break; // the data ends without an end: what came out stands
    }
    inflateEnd(&z);
    if (out.size() > maxBytes || (result != Z_STREAM_END && result != Z_BUF_ERROR))
        return std::nullopt;
    return out;
}

// Hands out data in pieces, then the end.
NextPiece piecesOf(const QByteArray& data) {
    return [&data, at = qsizetype(0)](char* out, std::int64_t room) mutable -> std::int64_t {
        const qsizetype n = std::min<qsizetype>(qsizetype(room), data.size() - at);
        std::memcpy(out, data.constData() + at, std::size_t(n));
        at += n;
        return n;
    };
}

// Gives 2.2 frames the ids of later versions, so that callers compare against one set. An id not
// in the table comes back unchanged.
QByteArray laterId(const QByteArray& id) {
    static constexpr std::array<std::pair<const char*, const char*>, 11> ids{{
        {"TT2", "TIT2"},
        {"TP1", "TPE1"},
        {"TAL", "TALB"},
        {"TYE", "TYER"},
        {"TCO", "TCON"},
        {"COM", "COMM"},
        {"TXX", "TXXX"},
        {"PIC", "APIC"},
        {"TOR", "TORY"},
        {"TRD", "TRDA"},
        {"TDA", "TDAT"},
    }};
    for (const auto& [old, later] : ids) {
        if (id == old)
            return later;
    }
    return id;
}

} // namespace

std::optional<Id3v2Header> parseId3v2Header(const QByteArray& ten) {
    const unsigned char* p = bytesOf(ten);
    if (ten.size() < 10 || std::memcmp(p, "ID3", 3) != 0 || p[3] < 2 || p[3] > 4 || p[4] == 0xFF)
        return std::nullopt;
    // Size bytes use seven bits, so a set top bit means this is no real header, and synchsafe
    // would hide it.
    for (int i = 6; i < 10; ++i) {
        if (p[i] & 0x80)
            return std::nullopt;
    }
    return Id3v2Header{p[3], p[5], synchsafe(p + 6)};
}

Id3v2Frames::Id3v2Frames(int fd, std::int64_t tagAt, std::int64_t fileSize,
                         const Id3v2Header& header)
    : header_(header) {
    const std::int64_t length =
        std::min(header.size, std::max<std::int64_t>(0, fileSize - tagAt - 10));
    if (header.version == 2 && (header.flags & 0x40))
        return; // 2.2's compression of the whole tag, which nobody defined
    if (header.version < 4 && (header.flags & 0x80)) {
        std::optional<QByteArray> raw = readFileAt(fd, tagAt + 10, std::min(length, MaxDecodedTag));
        if (!raw)
            return;
        resynchronise(*raw);
        region_.emplace(std::move(*raw));
    } else {
        region_.emplace(fd, tagAt + 10, length);
        fileAfterTag_ = std::max<std::int64_t>(0, fileSize - tagAt - 10 - length);
    }
    if (header.version >= 3 && (header.flags & 0x40)) {
        const std::optional<QByteArray> size = region_->read(0, 4);
        if (size) {
            const std::int64_t extended = header.version == 3
                                              ? 4 + std::int64_t(bigEndian(bytesOf(*size), 4))
                                              : std::int64_t(synchsafe(bytesOf(*size)));
            // One that does not fit leaves the frames to be found past it.
            if (extended >= 6 && extended < region_->size())
                framesAt_ = extended;
        }
    }
}

// The size field follows the id and is as long as it. For 2.4, plain chooses between two readings:
// 00 00 02 01 is 257 as synchsafe, 513 as a plain number. Other versions ignore plain. Returns -1
// when the field cannot be read.
std::int64_t Id3v2Frames::sizeAt(std::int64_t pos, bool plain) const {
    const int idLength = header_.version == 2 ? 3 : 4;
    unsigned char b[4];
    if (!region_->copy(pos + idLength, idLength, b))
        return -1;
    if (header_.version == 2)
        return bigEndian(b, 3);
    if (header_.version == 3 || plain)
        return bigEndian(b, 4);
    return synchsafe(b);
}

std::optional<Id3v2Frame> Id3v2Frames::frameAt(std::int64_t pos, std::int64_t size) const {
    const int idLength = header_.version == 2 ? 3 : 4;
    // The id first, byte by byte: a search past damage asks at every position.
    int letters = 0;
    for (; letters < idLength; ++letters) {
        const int c = region_->byteAt(pos + letters);
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            break;
    }
    unsigned char head[10];
    if (letters < 3 || !region_->copy(pos, headerSize(), head))
        return std::nullopt;
    QByteArray id(reinterpret_cast<const char*>(head), letters);
    // Some iTunes versions wrote 2.2's three-letter ids, a zero after them, into 2.3 tags: read
    // by their 2.2 meaning.
    if (letters < idLength) {
        const QByteArray later = laterId(id);
        if (head[3] != 0 || later == id)
            return std::nullopt;
        id = later;
    }
    Id3v2Frame frame;
    if (size == -2)
        return frame; // only whether one is there
    frame.id = laterId(id);
    if (header_.version > 2)
        frame.flags = quint16(bigEndian(head + 8, 2));
    frame.at = pos + headerSize();
    frame.size = size < 0 ? sizeAt(pos, false) : size;
    return frame;
}

// Tests the id and whether the body stays in the region, with either size reading for 2.4. It does
// not look at what follows the body, so endsWell checks one header ahead and no chain of them.
bool Id3v2Frames::soundHeaderAt(std::int64_t pos) const {
    if (!frameAt(pos, -2))
        return false;
    for (bool plain : {false, true}) {
        const std::int64_t size = sizeAt(pos, plain);
        if (size > 0 && pos + headerSize() + size <= region_->size())
            return true;
        if (header_.version != 4)
            break;
    }
    return false;
}

bool Id3v2Frames::endsWell(std::int64_t pos) const {
    return pos == region_->size() || region_->byteAt(pos) == 0 || soundHeaderAt(pos);
}

std::int64_t Id3v2Frames::nextSoundHeader(std::int64_t from, std::int64_t* budget) const {
    for (std::int64_t p = from;
         p + headerSize() <= region_->size() && !region_->failed() && (*budget)-- > 0; ++p) {
        if (soundHeaderAt(p))
            return p;
    }
    return -1;
}

std::int64_t Id3v2Frames::cutAtTheEnd(std::int64_t pos) const {
    const std::optional<Id3v2Frame> frame = frameAt(pos);
    const std::int64_t inTag = region_->size() - pos - headerSize();
    if (!frame || inTag <= 0 || frame->id == "APIC")
        return -1; // a picture cut short is no picture
    for (bool plain : {false, true}) {
        const std::int64_t size = sizeAt(pos, plain);
        if (size > inTag && size - inTag <= fileAfterTag_)
            return inTag;
        if (header_.version != 4)
            break;
    }
    return -1;
}

void Id3v2Frames::walk(const std::function<bool(const Id3v2Frame&)>& visit) const {
    if (!region_)
        return;
    const std::int64_t end = region_->size();
    std::int64_t budget = ScanBudget;
    std::int64_t pos = framesAt_;
    for (int frames = 0; pos + headerSize() <= end && frames < MaxFrames; ++frames) {
        if (region_->byteAt(pos) <= 0)
            break; // padding, or nothing more to read
        std::int64_t fits = -1;
        if (frameAt(pos, -2)) {
            // A size after which the next frame follows, else one that stays in the tag.
            for (bool mustEndWell : {true, false}) {
                for (bool plain : {false, true}) {
                    const std::int64_t size = sizeAt(pos, plain);
                    if (size > 0 && pos + headerSize() + size <= end &&
                        (!mustEndWell || endsWell(pos + headerSize() + size))) {
                        fits = size;
                        break;
                    }
                    if (header_.version != 4)
                        break;
                }
                if (fits >= 0)
                    break;
            }
        }
        if (fits < 0)
            fits = cutAtTheEnd(pos);
        if (fits < 0) {
            // Damaged: that frame is lost, the walk goes on at the next sound header.
            pos = nextSoundHeader(pos + 1, &budget);
            if (pos < 0)
                break;
            continue;
        }
        const std::optional<Id3v2Frame> frame = frameAt(pos, fits);
        if (!frame)
            break; // the file could not be read there
        pos += headerSize() + fits;
        // Chapters and tables of contents hold frames of their own: none is shown.
        if (frame->id == "CHAP" || frame->id == "CTOC")
            continue;
        if (!visit(*frame))
            return;
    }
}

std::optional<QByteArray> Id3v2Frames::content(const Id3v2Frame& frame,
                                               std::int64_t maxBytes) const {
    if (!region_ || frame.size > maxBytes + 16)
        return std::nullopt;

    qsizetype skip = 0;
    bool compressed = false, unsynchronised = false;
    if (header_.version == 3) {
        compressed = frame.flags & 0x0080;
        if (frame.flags & 0x0040)
            return std::nullopt; // encrypted
        skip = (compressed ? 4 : 0) + ((frame.flags & 0x0020) ? 1 : 0);
    } else if (header_.version == 4) {
        if (frame.flags & 0x0004)
            return std::nullopt; // encrypted
        compressed = frame.flags & 0x0008;
        unsynchronised = (frame.flags & 0x0002) || (header_.flags & 0x80);
        skip = ((frame.flags & 0x0040) ? 1 : 0) + ((frame.flags & 0x0001) ? 4 : 0);
    }
    if (skip > frame.size)
        return std::nullopt;
    // What the frame says it inflates to: 2.3 puts it first, 2.4 in its data length.
    std::int64_t stated = -1;
    if (compressed && (header_.version == 3 || (frame.flags & 0x0001))) {
        unsigned char size[4];
        const std::int64_t at = frame.at + (header_.version == 4 && (frame.flags & 0x0040) ? 1 : 0);
        if (frame.size >= at - frame.at + 4 && region_->copy(at, 4, size))
            stated = header_.version == 3 ? bigEndian(size, 4) : synchsafe(size);
    }
    if (compressed && !unsynchronised) {
        // Inflated as it is read: the bound is on the picture or text it holds.
        std::int64_t at = frame.at + skip;
        const std::int64_t end = frame.at + frame.size;
        return inflated(
            [&](char* out, std::int64_t room) -> std::int64_t {
                const std::int64_t n = std::min(room, end - at);
                if (n > 0 && !region_->readInto(at, n, out))
                    return -1;
                at += n;
                return n;
            },
            maxBytes, stated);
    }
    std::optional<QByteArray> body = region_->read(frame.at, frame.size);
    if (!body)
        return std::nullopt;
    QByteArray data = std::move(*body);
    data.remove(0, skip); // in place: a picture is not held twice
    if (unsynchronised)
        resynchronise(data);
    if (compressed)
        return inflated(piecesOf(data), maxBytes, stated);
    if (data.size() > maxBytes)
        return std::nullopt;
    return data;
}
