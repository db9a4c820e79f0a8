#include "platform/audio/mp3decoder.h"

#include "platform/system/error.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <mpg123.h>
#include <sys/stat.h>
#include <unistd.h>

void Mp3Decoder::HandleDeleter::operator()(mpg123_handle_struct* h) const {
    mpg123_close(h);
    mpg123_delete(h);
}

namespace {

std::uint32_t bigEndian32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Whether the Xing/Info header's byte count and the file's audio bytes (between an ID3v2 tag
// in front and an ID3v1 tag at the end) differ by more than 1 %: a truncated download, or files
// joined together, whose header's length is then wrong. libmpg123 only warns of it.
bool headerDisagreesWithFile(int fd, off_t fileSize) {
    unsigned char head[10];
    off_t audioStart = 0;
    if (pread(fd, head, sizeof head, 0) == ssize_t(sizeof head) &&
        std::memcmp(head, "ID3", 3) == 0) {
        off_t size = 0;
        for (int i = 6; i < 10; ++i)
            size = (size << 7) | (head[i] & 0x7F);
        audioStart = 10 + size + ((head[5] & 0x10) ? 10 : 0);
    }
    unsigned char frame[4096];
    const ssize_t got = pread(fd, frame, sizeof frame, audioStart);
    if (got < 16)
        return false;
    unsigned char tail[3] = {};
    const bool id3v1 = fileSize >= 128 && pread(fd, tail, 3, fileSize - 128) == 3 &&
                       std::memcmp(tail, "TAG", 3) == 0;
    const off_t audioBytes = fileSize - audioStart - (id3v1 ? 128 : 0);
    for (ssize_t i = 0; i + 16 <= got; ++i) {
        if (std::memcmp(frame + i, "Xing", 4) != 0 && std::memcmp(frame + i, "Info", 4) != 0)
            continue;
        const std::uint32_t flags = bigEndian32(frame + i + 4);
        if (!(flags & 2))
            return false; // no byte count to compare
        const std::uint32_t bytes = bigEndian32(frame + i + ((flags & 1) ? 12 : 8));
        const double off = double(bytes) - double(audioBytes);
        return std::abs(off) > 0.01 * double(audioBytes);
    }
    return false;
}

const char* const NoAudio = "the file holds no MP3 audio that can be played";

} // namespace

Mp3Decoder::Mp3Decoder(const QByteArray& path)
    // O_NONBLOCK: a FIFO in place of a file must not hang the open.
    : Mp3Decoder(UniqueFd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)), path) {}

Mp3Decoder::Mp3Decoder(UniqueFd fd, const QByteArray& path) : fd_(std::move(fd)) {
    const std::string name = QFile::decodeName(path).toStdString();
    const std::string shown = "Cannot open file \"" + name + "\". ";
    // What libmpg123 says of a file it cannot decode, with the file named.
    const std::string unplayable = "Cannot play \"" + name + "\": ";
    if (!fd_.valid())
        raisePlatformError(shown + std::strerror(errno));
    struct stat st {};
    if (fstat(fd_.get(), &st) != 0)
        raisePlatformError(shown + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        raisePlatformError(shown + std::strerror(S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
    // A regular file never blocks; plain blocking reads keep the decoder's reads simple.
    fcntl(fd_.get(), F_SETFL, fcntl(fd_.get(), F_GETFL) & ~O_NONBLOCK);

    // The tags are the tag reader's: libmpg123 would read a whole ID3v2 tag into memory (up
    // to 256 MB) on every open, pictures and all, only to skip it.
    int err = MPG123_OK;
    handle_.reset(mpg123_new(nullptr, &err));
    if (!handle_)
        raisePlatformError(unplayable + mpg123_plain_strerror(err));
    mpg123_handle* mh = handle_.get();
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET | MPG123_SKIP_ID3V2, 0.);
    mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_NO_RESYNC, 0.);
    mpg123_format_none(mh);
    const long* rates = nullptr;
    std::size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (std::size_t i = 0; i < rateCount; ++i)
        mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    reader_ = std::make_unique<BufferedReader>(fd_.get());
    if (mpg123_replace_reader_handle(
            mh,
            [](void* r, void* out, size_t n) -> mpg123_ssize_t {
                return static_cast<BufferedReader*>(r)->read(out, n);
            },
            [](void* r, off_t offset, int whence) {
                return static_cast<BufferedReader*>(r)->seek(offset, whence);
            },
            nullptr) != MPG123_OK ||
        mpg123_open_handle(mh, reader_.get()) != MPG123_OK)
        raisePlatformError(unplayable + mpg123_strerror(mh));

    int encoding = 0;
    // An empty file or one without MPEG frames fails only here: told in words, unless the
    // disk failed the read.
    if (mpg123_getformat(mh, &rate_, &channels_, &encoding) != MPG123_OK || rate_ <= 0 ||
        channels_ <= 0)
        raisePlatformError(unplayable +
                           (reader_->failure() ? std::strerror(reader_->failure()) : NoAudio));
    // One output format for the whole file; a frame of another rate is resampled to it.
    mpg123_format_none(mh);
    mpg123_format(mh, rate_, channels_, MPG123_ENC_SIGNED_16);

    // A LAME/Info header gives the exact length and the gapless trim at once; without one,
    // count the frames, as a guess from the file size is wrong for VBR. A header that claims
    // more than the file could hold at the lowest MPEG bit rate (8 kbit/s) is damaged: trusting
    // it would make a seek to its "end" read on for minutes.
    long encoderDelay = -1;
    const bool header =
        mpg123_getstate(mh, MPG123_ENC_DELAY, &encoderDelay, nullptr) == MPG123_OK &&
        encoderDelay >= 0;
    const double mostSeconds = double(st.st_size) * 8.0 / 8000.0 + 1.0;
    if (!header || double(mpg123_length(mh)) / double(rate_) > mostSeconds ||
        headerDisagreesWithFile(fd_.get(), st.st_size)) {
        if (header)
            countFramesKeepingTheDelay(encoderDelay, unplayable);
        else
            mpg123_scan(mh);
    }
    const off_t length = mpg123_length(mh);
    length_ = length > skip_ ? static_cast<std::int64_t>(length) - skip_ : 0;
    seek(0);
}

// The header's delay holds for a file cut short, its padding does not: that belongs to the
// end of the whole file. libmpg123 trims both or, once its count comes short of the header's,
// neither. So the frames are counted untrimmed; a file that holds all the header's frames (the
// bytes differ by a tag or junk at the end, or files joined) is trimmed by libmpg123 as the
// header says, and one that holds fewer has only the delay skipped, here.
void Mp3Decoder::countFramesKeepingTheDelay(long encoderDelay, const std::string& unplayable) {
    // libmpg123's own decoder delay, which its gapless trim adds to the encoder's.
    constexpr std::int64_t DecoderDelay = 529;
    mpg123_handle* mh = handle_.get();
    long padding = 0;
    mpg123_getstate(mh, MPG123_ENC_PADDING, &padding, nullptr);
    const std::int64_t headerFrames = std::int64_t(mpg123_length(mh)) + encoderDelay + padding;
    reopen(false, unplayable);
    mpg123_scan(mh);
    if (std::int64_t(mpg123_length(mh)) >= headerFrames) {
        reopen(true, unplayable);
        mpg123_scan(mh);
    } else {
        skip_ = encoderDelay + DecoderDelay;
    }
}

void Mp3Decoder::reopen(bool gapless, const std::string& unplayable) {
    mpg123_handle* mh = handle_.get();
    mpg123_close(mh);
    mpg123_param(mh, gapless ? MPG123_ADD_FLAGS : MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.);
    int encoding = 0;
    if (reader_->seek(0, SEEK_SET) != 0 || mpg123_open_handle(mh, reader_.get()) != MPG123_OK ||
        mpg123_getformat(mh, &rate_, &channels_, &encoding) != MPG123_OK)
        raisePlatformError(unplayable + mpg123_strerror(mh));
    mpg123_format_none(mh);
    mpg123_format(mh, rate_, channels_, MPG123_ENC_SIGNED_16);
}

Mp3Decoder::~Mp3Decoder() = default;

Mp3Decoder::Read Mp3Decoder::read(void* buffer, std::size_t bytes, std::size_t* done) {
    bytes -= bytes % frameBytes();
    *done = 0;
    const int r = mpg123_read(handle_.get(), static_cast<unsigned char*>(buffer), bytes, done);
    *done -= *done % frameBytes();
    if (r == MPG123_OK || r == MPG123_NEW_FORMAT)
        return Read::Ok;
    return r == MPG123_DONE ? Read::Done : Read::Error;
}

std::int64_t Mp3Decoder::seek(std::int64_t sample) {
    const off_t at = mpg123_seek(handle_.get(), static_cast<off_t>(sample + skip_), SEEK_SET);
    return at >= 0 ? std::max<std::int64_t>(static_cast<std::int64_t>(at) - skip_, 0) : sample;
}
