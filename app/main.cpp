#include "app/application.h"
#include "app/commandline.h"
#include "app/unit1.h"
#include "appid.h"
#include "mpris/handover.h"
#include "mpris/mprisservice.h"
#include "platform/controls/activation.h"
#include "platform/system/codepage.h"
#include "platform/system/quitsignals.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// The buffer integration asked of Qt's Wayland client where the user asks for none: no plugin
// has this name, so the window keeps to shared memory.
constexpr const char* NoBufferIntegration = "sorvelin-shm";

// Qt's own handler, to which the filter below passes what it does not drop.
QtMessageHandler qtsHandler = nullptr;

// Qt says twice that it did not find the integration asked of it; that is the point.
void withoutBufferNotes(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (context.category && std::strcmp(context.category, "qt.qpa.wayland") == 0 &&
        (message.startsWith(QLatin1String("Failed to load client buffer integration: \"") +
                            QLatin1String(NoBufferIntegration)) ||
         message.startsWith(QLatin1String("Available client buffer integrations"))))
        return;
    if (qtsHandler)
        qtsHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

// Until the application object stands: Qt's fatal message that no display can be reached is
// told as such, and the process ends with status 1 instead of aborting.
void beforeTheApplication(QtMsgType type, const QMessageLogContext&, const QString& message) {
    // The bus for a hand-over is made before the application object, on purpose.
    if (message.startsWith(QLatin1String("QDBusConnection: session D-Bus connection created")))
        return;
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "sorvelin: cannot connect to a display: %s\n",
                     qPrintable(message.simplified()));
        std::fflush(stderr);
        ::_exit(1);
    }
    std::fprintf(stderr, "%s\n", qPrintable(message));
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
    const QtMessageHandler qtsOwn = qInstallMessageHandler(&beforeTheApplication);
    // One window: what a second start is given goes to the player already running, and a
    // start without arguments brings that player to the front, before any display is needed
    // (the session bus is what it needs). The connection is kept for MPRIS.
    switch (handOverToRunningPlayer(QDBusConnection::sessionBus(), line.paths, launchActivation())) {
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
    // On X, images go to the server as plain requests rather than through shared memory: the
    // window's repaints are small strips, and with shared memory every repaint of the moving
    // bar waited for the server to finish reading the one before. The user's setting holds.
    if (qEnvironmentVariableIsEmpty("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    // On Wayland the window draws every pixel with the CPU into shared memory: Qt's EGL buffer
    // integration would load Mesa's GL (some 47 MB with its software renderer) for nothing. A
    // name that is no plugin keeps it out; the user's own setting holds.
    const bool ownBuffers = qEnvironmentVariableIsEmpty("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION");
    if (ownBuffers)
        qputenv("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION", NoBufferIntegration);
    TApplication app(argc, argv);
    qInstallMessageHandler(qtsOwn);
    if (ownBuffers) {
        qtsHandler = qtsOwn;
        qInstallMessageHandler(&withoutBufferNotes);
    }
    TForm1 Form1;
    MprisService mpris(Form1, QDBusConnection::sessionBus());
    QuitSignals endedBySignal([&Form1] { Form1.quit(); }, &app);
    Form1.show();
    activateFirstShown(Form1);
    // Qt has chosen the window's buffers once it is shown; the programs the player starts (the
    // browser, the mail program) choose their own.
    if (ownBuffers)
        qunsetenv("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION");
    if (!line.paths.empty()) // from the event loop, where an error shows in the error box
        QMetaObject::invokeMethod(
            &Form1, [&] { Form1.openPaths(line.paths); }, Qt::QueuedConnection);
    return app.exec();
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
