#include "appid.h"
#include "launch/commandline.h"
#include "launch/handover.h"
#include "launch/windowentry.h"
#include "platform/system/codepage.h"
#include "platform/system/executablepath.h"
#include "platform/system/launchactivation.h"

#include <QDBusConnection>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

namespace {

// Qt's own handler, to which the filter below passes what it does not drop.
QtMessageHandler qtsHandler = nullptr;

// The bus for a hand-over is made before any application object, on purpose.
void withoutEarlyBusNote(QtMsgType type, const QMessageLogContext& context,
                         const QString& message) {
    if (message.startsWith(QLatin1String("QDBusConnection: session D-Bus connection created")))
        return;
    if (qtsHandler)
        qtsHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

// The window's module, from the executable's own folder.
RunWindow loadWindow() {
    const QByteArray module = folderOf(executablePath()) + SORVELIN_WINDOW_MODULE;
    void* handle = ::dlopen(module.constData(), RTLD_LAZY | RTLD_LOCAL);
    void* entry = handle ? ::dlsym(handle, RunWindowName) : nullptr;
    if (!entry) {
        std::fprintf(stderr, "sorvelin: cannot load the window: %s\n", ::dlerror());
        return nullptr;
    }
    return reinterpret_cast<RunWindow>(entry);
}

int run(int argc, char** argv) {
    // Before any window or display: --help and --version work without one.
    const CommandLine line = parseCommandLine(argc, argv);
    switch (line.action) {
    case CommandLine::Action::Help:
        std::fputs(usageText().constData(), stdout);
        return 0;
    case CommandLine::Action::Version:
        std::printf("sorvelin %s\n", SorvelinVersion);
        return 0;
    case CommandLine::Action::BadOption:
        std::fprintf(stderr, "sorvelin: unknown option %s\n%s", line.badOption.constData(),
                     usageText().constData());
        return 2;
    case CommandLine::Action::BadUri:
        std::fprintf(stderr, "sorvelin: %s is not a valid file URI of this machine\n",
                     line.badOption.constData());
        return 2;
    case CommandLine::Action::BadCodePage:
        std::fprintf(stderr, "sorvelin: unknown code page \"%s\"; the code pages are:\n%s",
                     line.badOption.constData(), codePageNames().constData());
        return 2;
    case CommandLine::Action::Run:
        break;
    }
    // For this start only, before any thread reads a tag: the tag readers take it from here.
    if (!line.tagCodePage.isEmpty())
        ::setenv("SORVELIN_TAG_CODEPAGE", line.tagCodePage.constData(), 1);
    // One window: what a second start is given goes to the player already running, and a
    // start without arguments brings that player to the front, before any display is needed
    // (the session bus is what it needs). The connection is kept for MPRIS.
    qtsHandler = qInstallMessageHandler(&withoutEarlyBusNote);
    const HandOver handOver =
        handOverToRunningPlayer(QDBusConnection::sessionBus(), line.paths, launchActivation());
    qInstallMessageHandler(qtsHandler);
    switch (handOver) {
    case HandOver::Taken:
        if (!line.tagCodePage.isEmpty())
            std::fprintf(stderr, "sorvelin: the running player keeps its own code page for "
                                 "tag text; --tag-codepage applies to a new start\n");
        return 0;
    case HandOver::Refused:
        return 1;
    case HandOver::NoPlayer:
        break;
    }
    for (std::size_t i = 1; i < line.paths.size(); ++i)
        std::fprintf(stderr, "sorvelin: not opened: %s (only the first is)\n",
                     line.paths[i].constData());
    const RunWindow runWindow = loadWindow();
    return runWindow ? runWindow(argc, argv, line) : 1;
}

} // namespace

int main(int argc, char** argv) {
    const int code = run(argc, argv);
    // The window and everything it owns are gone. A read left behind on a disk that does not
    // answer may still run: the statics it uses (the C++ library's, Qt's) stay, as the process ends
    // without destroying them.
    std::fflush(nullptr);
    ::_exit(code);
}
