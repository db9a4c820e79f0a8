// Any bytes as a whole file through the tag reader as a selection uses it (ID3v1, else ID3v2
// and APE, with the embedded picture, from one open), then shown, under four locales' code
// pages.
#include "fuzzfile.h"
#include "tags/showtaginfo.h"

#include <QObject>
#include <QVariant>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const char* const locales[] = {"ru_RU.UTF-8", "pl_PL", "en_US.UTF-8", "el_GR"};
    setenv("LC_ALL", locales[size ? data[0] % 4 : 0], 1);
    FuzzFile file(data, size);
    const int fd = ::open(file.path().constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        __builtin_trap(); // an in-memory file always opens
    const TrackTags tags = ReadTrackTags(fd, true);
    ::close(fd);
    if (tags.picture && tags.picture->data.isEmpty())
        __builtin_trap(); // an empty picture is none
    QObject targets[6];
    ShowTags(tags.info, &targets[0], &targets[1], &targets[2], &targets[3], &targets[4],
             &targets[5]);
    for (QObject& t : targets) {
        if (!t.property("text").isValid())
            __builtin_trap();
    }
    return 0;
}
