#pragma once

#include "platform/audio/mediatypes.h"

#include <QByteArray>
#include <QList>

class QSignalSpy;
class TListBox;

// The row of the list that holds name, or -1.
int rowOfTrack(const TListBox& list, const QByteArray& name);
// The notify values that a spy on TMediaPlayer::notified caught, in order.
QList<TMPNotifyValues> notifyValues(const QSignalSpy& spy);
