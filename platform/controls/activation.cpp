/*
 * Asks the desktop to bring a window forward with what a launcher handed over, by a route that
 * depends on the Qt platform in use. On Wayland the token travels through the process environment,
 * so it has to be there before the activation request. On X11 the startup id serves twice: it ends
 * the launcher's notification, then gives the activation its time. Elsewhere, or with no startup
 * id, Qt's plain request is used.
 */
#include "platform/controls/activation.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>
#include <cstring>
#include <xcb/xcb.h>

namespace {

bool onWayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// Waits for the server's answer and creates an atom that does not exist yet; a failed request
// yields XCB_ATOM_NONE. The reply is the caller's to free.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

// A value of a startup message, quoted where it must be.
QByteArray quoted(const QByteArray& value) {
    // The value a b"c goes out as "a b\"c"; one without a space, quote or backslash is passed
    // unchanged.
    if (!value.contains(' ') && !value.contains('"') && !value.contains('\\'))
        return value;
    QByteArray out = "\"";
    for (char c : value) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

// The startup notification's message to the root window: 20 bytes per client message, the
// first of type _NET_STARTUP_INFO_BEGIN, the rest _NET_STARTUP_INFO, ending with a zero byte.
void sendStartupMessage(xcb_connection_t* c, xcb_window_t root, xcb_window_t from,
                        const QByteArray& text) {
    const xcb_atom_t begin = atom(c, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = atom(c, "_NET_STARTUP_INFO");
    // The zero byte counts in the size and so is sent: 45 bytes of text make 46, split into
    // messages of 20, 20 and 6. Each event starts zeroed, so the unused bytes of the last are
    // zero.
    const QByteArray message = text + '\0';
    for (qsizetype at = 0; at < message.size(); at += 20) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = from;
        event.type = at == 0 ? begin : more;
        std::memcpy(event.data.data8, message.constData() + at,
                    size_t(std::min<qsizetype>(20, message.size() - at)));
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                       reinterpret_cast<const char*>(&event));
    }
}

// The launch's time, from the id's "_TIME<n>" ending; 0 (the current time) without one.
uint32_t launchTime(const QByteArray& startupId) {
    // An id ending in _TIME4567 gives 4567; a number too large for 32 bits gives 0, as a missing
    // ending does.
    static const QRegularExpression time(QStringLiteral("_TIME([0-9]+)$"));
    const QRegularExpressionMatch m = time.match(QString::fromLatin1(startupId));
    return m.hasMatch() ? m.captured(1).toUInt() : 0;
}

void activateOnX11(QWidget& window, const QByteArray& startupId) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) {
        window.activateWindow();
        return;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const auto id = static_cast<xcb_window_t>(window.winId());
    sendStartupMessage(c, root, id, "remove: ID=" + quoted(startupId));
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = id;
    event.type = atom(c, "_NET_ACTIVE_WINDOW");
    event.data.data32[0] = 1; // asked for by an application
    event.data.data32[1] = launchTime(startupId);
    // The window manager holds substructure redirect on the root window, so this mask is what gets
    // the request to it.
    xcb_send_event(c, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
    // xcb buffers what is sent: without a flush the messages could wait here until something else
    // is written.
    xcb_flush(c);
}

} // namespace

void activateFirstShown(QWidget& window) {
    if (qEnvironmentVariableIsEmpty("XDG_ACTIVATION_TOKEN"))
        return;
    if (onWayland())
        window.activateWindow(); // Qt takes the token out of the environment with it
    else
        qunsetenv("XDG_ACTIVATION_TOKEN");
}

void activateWindowWith(QWidget& window, const LaunchActivation& given) {
    window.showNormal();
    window.raise();
    if (onWayland()) {
        if (!given.token.isEmpty())
            qputenv("XDG_ACTIVATION_TOKEN", given.token); // read, and unset, by the request
        window.activateWindow();
    } else if (QGuiApplication::platformName() == QLatin1String("xcb") &&
               !given.startupId.isEmpty()) {
        activateOnX11(window, given.startupId);
    } else {
        window.activateWindow();
    }
}
