/*
 * Lets a test run code that blocks in a modal dialog. A timer fires inside the dialog's own event
 * loop, finds the active modal widget and passes it to a handler, which has to close it before the
 * action can return. The public functions differ in their handler and in how long they keep
 * waiting once the action is back.
 */
#include "support/modal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QTimer>

namespace {

// Polls for a modal widget while action runs and, with a limit, until one has been handled or
// done() holds.
bool handleModal(
    const std::function<void()>& action, const std::function<void(QWidget*)>& handle, int timeoutMs,
    const std::function<bool()>& done = [] { return false; }) {
    bool handled = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            // Stopped before handle runs, so an event loop inside the handler cannot hand it the
            // same widget again. Only the first modal widget is dealt with; a second one from the
            // same action stays open.
            poll.stop();
            handled = true;
            handle(modal);
        }
    });
    poll.start();
    action();
    // Reached only after action returns, for a box that opens later from the event loop. A timeout
    // of 0 skips the wait.
    if (timeoutMs > 0 && !handled)
        (void)QTest::qWaitFor([&] { return handled || done(); }, timeoutMs);
    poll.stop();
    return handled;
}

void readAndClose(QWidget* modal, SeenBox& seen) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    // Other modal widgets are closed unread and leave shown false.
    if (!box) {
        modal->close();
        return;
    }
    seen.shown = true;
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.icon = box->icon();
    seen.buttons = static_cast<int>(box->buttons().size());
    box->button(QMessageBox::Ok)->click();
}

} // namespace

void answerModal(const std::function<void()>& action, const std::function<void(QWidget*)>& handle) {
    handleModal(action, handle, 0);
}

bool awaitModal(const std::function<void()>& action, const std::function<void(QWidget*)>& handle,
                int timeoutMs) {
    return handleModal(action, handle, timeoutMs);
}

SeenBox answerMessageBox(const std::function<void()>& action) {
    SeenBox seen;
    handleModal(
        action, [&](QWidget* modal) { readAndClose(modal, seen); }, 0);
    return seen;
}

SeenBox expectMessageBox(const std::function<void()>& action, int timeoutMs) {
    SeenBox seen;
    handleModal(
        action, [&](QWidget* modal) { readAndClose(modal, seen); }, timeoutMs);
    return seen;
}

SeenBox answerMessageBoxUntil(const std::function<void()>& action,
                              const std::function<bool()>& done, int timeoutMs) {
    SeenBox seen;
    handleModal(
        action, [&](QWidget* modal) { readAndClose(modal, seen); }, timeoutMs, done);
    return seen;
}
