#include "app/application.h"
#include "app/unit1.h"
#include "launch/windowentry.h"
#include "mpris/mprisservice.h"
#include "platform/controls/activation.h"
#include "platform/system/quitsignals.h"

#include <QDBusConnection>
#include <cstdio>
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
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "sorvelin: cannot connect to a display: %s\n",
                     qPrintable(message.simplified()));
        std::fflush(stderr);
        ::_exit(1);
    }
    std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

int sorvelinRunWindow(int argc, char** argv, const CommandLine& line) {
    const QtMessageHandler qtsOwn = qInstallMessageHandler(&beforeTheApplication);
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
