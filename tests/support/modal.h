#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

// What a modal message box showed.
struct SeenBox {
    bool shown = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
};

// How long a box that a test expects may take to open on a slow machine.
constexpr int BoxTimeoutMs = 10000;

// Runs action; the first message box it opens while it runs is read and closed with OK. For an
// action after which a box may or may not open: none is waited for once it returns.
SeenBox answerMessageBox(const std::function<void()>& action);

// Runs action, then waits until a message box has opened, for at most timeoutMs; it is read and
// closed with OK. shown is false when none opened.
SeenBox expectMessageBox(const std::function<void()>& action, int timeoutMs = BoxTimeoutMs);

// Runs action, then waits until a message box has opened or done() holds, for at most
// timeoutMs: for an action whose end without a box can be seen.
SeenBox answerMessageBoxUntil(const std::function<void()>& action,
                              const std::function<bool()>& done, int timeoutMs = BoxTimeoutMs);

// Runs action; whatever modal widget it opens while it runs is handed to handle, which must
// close it.
void answerModal(const std::function<void()>& action, const std::function<void(QWidget*)>& handle);

// As answerModal, then waits until a modal widget has been handed to handle, for at most
// timeoutMs; false when none opened.
bool awaitModal(const std::function<void()>& action, const std::function<void(QWidget*)>& handle,
                int timeoutMs = BoxTimeoutMs);
