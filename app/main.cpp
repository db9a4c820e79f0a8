#include "app/application.h"
#include "app/commandline.h"
#include "app/unit1.h"
#include "appid.h"
#include "mpris/handover.h"
#include "mpris/mprisservice.h"

#include "platform/system/quitsignals.h"

#include <cstdio>
#include <unistd.h>

namespace {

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
    case CommandLine::Action::Run:
        break;
    }
    // On X, images go to the server as plain requests rather than through shared memory: the
    // window's repaints are small strips, and with shared memory every repaint of the moving
    // bar waited for the server to finish reading the one before. The user's setting holds.
    if (qEnvironmentVariableIsEmpty("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    TApplication app(argc, argv);
    // One window: what a second start is given goes to the player already running.
    if (!line.paths.empty() &&
        handOverToRunningPlayer(QDBusConnection::sessionBus(), line.paths[0]))
        return 0;
    TForm1 Form1;
    MprisService mpris(Form1, QDBusConnection::sessionBus());
    QuitSignals endedBySignal([&Form1] { Form1.quit(); }, &app);
    Form1.show();
    if (!line.paths.empty()) // from the event loop, where an error shows in the error box
        QMetaObject::invokeMethod(
            &Form1, [&] { Form1.openPaths(line.paths); }, Qt::QueuedConnection);
    return app.exec();
}

} // namespace

int main(int argc, char** argv) {
    const int code = run(argc, argv);
    // The window and everything it owns are gone. A read left behind on a disk that does not
    // answer may still run: the statics it uses (TagLib's, Qt's) stay, as the process ends
    // without destroying them.
    std::fflush(nullptr);
    ::_exit(code);
}
