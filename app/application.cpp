#include "app/application.h"

#include "appid.h"
#include "platform/controls/messagebox.h"
#include "platform/controls/progressbar.h"

#include <QSettings>
#include <exception>

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName("sorvelin");
    setApplicationDisplayName("Sorvelin");
    // Ties the window to its launcher entry (Wayland's app id), so docks show its icon.
    setDesktopFileName(SorvelinAppId);
    // The player keeps nothing between runs: Qt's own dialogs would save their history and
    // view in the home folder and restore them at the next start. Settings there lead nowhere,
    // so that neither happens.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("/dev/null"));
    TProgressBar::installAccessibility();
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowErrorBox(QString::fromUtf8(error.what()));
    } catch (...) {
        ShowErrorBox(QStringLiteral("Unknown error"));
    }
    return false;
}
