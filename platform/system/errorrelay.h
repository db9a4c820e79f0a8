#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <exception>

// Runs a handler that a widget's own code calls (a button's clicked signal). Qt's widget code
// cannot be unwound by an exception: one that leaves the handler is caught here and raised
// again from the event loop at once, where the application's error handler shows it.
template <typename Handler> void relayErrors(Handler&& handler) {
    try {
        handler();
    } catch (...) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [error = std::current_exception()] { std::rethrow_exception(error); },
            Qt::QueuedConnection);
    }
}
