// Any bytes as a whole file through the tag reader (ID3v1, else ID3v2 and APE) and the
// embedded picture's, under four locales' code pages.
#include "fuzzfile.h"
#include "platform/system/error.h"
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
    QObject targets[6];
    try {
        ShowTagInfo(file.path(), &targets[0], &targets[1], &targets[2], &targets[3], &targets[4],
                    &targets[5]);
    } catch (const PlatformError&) {
        __builtin_trap(); // an in-memory file always opens
    }
    for (QObject& t : targets) {
        if (!t.property("text").isValid())
            __builtin_trap();
    }
    const int fd = ::open(file.path().constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        __builtin_trap();
    const std::optional<EmbeddedPicture> picture = ReadEmbeddedPicture(fd);
    if (picture && picture->data.isEmpty())
        __builtin_trap(); // an empty picture is none
    ::close(fd);
    return 0;
}
