// Any bytes as a file through the device's open-and-decode path, without a sound server:
// open, decode to the end, seek back into the middle and decode a little more.
#include "fuzzfile.h"
#include "platform/audio/mp3decoder.h"
#include "platform/system/error.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzFile file(data, size);
    try {
        Mp3Decoder decoder(file.path());
        if (decoder.rate() <= 0 || decoder.channels() <= 0 || decoder.lengthSamples() < 0)
            __builtin_trap();
        std::vector<unsigned char> buffer(16384);
        std::size_t total = 0;
        // Bounded as the device is: a read that gives nothing many times over ends the play.
        int idle = 0;
        for (int i = 0; i < 512 && idle <= 16; ++i) {
            std::size_t done = 0;
            const Mp3Decoder::Read r = decoder.read(buffer.data(), buffer.size(), &done);
            if (done > buffer.size() || done % decoder.frameBytes() != 0)
                __builtin_trap();
            total += done;
            idle = done == 0 ? idle + 1 : 0;
            if (r != Mp3Decoder::Read::Ok)
                break;
        }
        decoder.seek(decoder.lengthSamples() / 2);
        std::size_t done = 0;
        decoder.read(buffer.data(), buffer.size(), &done);
        decoder.seek(0);
        (void)total;
    } catch (const PlatformError&) {
        // Not MPEG audio: the player shows the error box.
    }
    return 0;
}
