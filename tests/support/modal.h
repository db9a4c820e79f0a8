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

// Runs action; the first message box it opens is read and closed with OK.
SeenBox answerMessageBox(const std::function<void()>& action);

// Runs action; whatever modal widget it opens is handed to handle, which must close it.
void answerModal(const std::function<void()>& action, const std::function<void(QWidget*)>& handle);
