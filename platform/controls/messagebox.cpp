/*
 * Both functions show one modal box and return once it is closed, differing in icon and object
 * name.
 */
#include "platform/controls/messagebox.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

static void showBox(QMessageBox::Icon icon, const QString& text) {
    QMessageBox box(icon, QGuiApplication::applicationDisplayName(), text, QMessageBox::Ok);
    // Markup in the text is shown literally.
    box.setTextFormat(Qt::PlainText);
    box.setObjectName(icon == QMessageBox::NoIcon ? "messageBox" : "errorBox");
    // Sized before it is shown, so that the centring works from its real dimensions.
    box.adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = box.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        box.move(frame.topLeft());
    }
    box.exec();
}

void ShowMessage(const QString& text) {
    showBox(QMessageBox::NoIcon, text);
}

void ShowErrorBox(const QString& text) {
    showBox(QMessageBox::Critical, text);
}
