/*
 * Click handlers of the form: two show a message box with fixed Russian text, and two pass an
 * address built from the AuthorSettings constants, a site or a mailto, to openAddress.
 */
#include "app/unit1.h"

#include "authorsettings.h"
#include "platform/controls/messagebox.h"
#include "platform/system/shell.h"

#include <QUrl>

void TForm1::N1Click() {
    ShowMessage(
        QString::fromUtf8("Программа Tarvoli является простейшим проигрывателем mp3-файлов"));
}

void TForm1::N2Click() {
    ShowMessage(QString::fromUtf8("Автор этой программы - ") +
                QString::fromUtf8(AuthorSettings::Name));
}

void TForm1::N3Click() {
    openAddress(QUrl(QString::fromUtf8(AuthorSettings::Site)));
}

void TForm1::N4Click() {
    openAddress(QUrl(QStringLiteral("mailto:") + QString::fromUtf8(AuthorSettings::Email)));
}
