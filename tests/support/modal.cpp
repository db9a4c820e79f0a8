/*
 * Answers a modal widget while the code that opened it is still blocked: a 10 ms timer, served by
 * the dialog's own event loop, finds the widget and passes it to the handler. answerMessageBox
 * adds a handler that copies what the box shows.
 */
#include "support/modal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>

void answerModal(const std::function<void()>& action, const std::function<void(QWidget*)>& handle) {
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            // Stopped first, so that an event loop run by handle cannot bring the same widget here
            // again.
            poll.stop();
            handle(modal);
        }
    });
    poll.start();
    action();
    poll.stop();
}

SeenBox answerMessageBox(const std::function<void()>& action) {
    SeenBox seen;
    answerModal(action, [&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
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
    });
    return seen;
}
