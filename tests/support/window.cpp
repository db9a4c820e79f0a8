/*
 * Lets tests look up a list row by its exact text, the first of equal ones, and unpack a spy's
 * recorded signal arguments.
 */
#include "support/window.h"

#include "platform/controls/listbox.h"

#include <QSignalSpy>

int rowOfTrack(const TListBox& list, const QByteArray& name) {
    for (int i = 0; i < list.items().count(); ++i)
        if (list.items().item(i) == name)
            return i;
    return -1;
}

QList<TMPNotifyValues> notifyValues(const QSignalSpy& spy) {
    QList<TMPNotifyValues> out;
    for (const QList<QVariant>& args : spy)
        out << args.at(0).value<TMPNotifyValues>();
    return out;
}
