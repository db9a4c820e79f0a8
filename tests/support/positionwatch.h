#pragma once

#include <QElapsedTimer>
#include <QtGlobal>
#include <functional>

// A position read every 5 ms, the event loop running in between, until a clock reaches a
// time: how long it stood still at most, where it ended, and its first step back, if any.
struct PositionWatch {
    qint64 longestStillMs = 0;
    int last = 0;
    qint64 elapsedMs = 0;
    bool wentBack = false;
    int backFrom = 0, backTo = 0;
};

PositionWatch watchPosition(const std::function<int()>& position, const QElapsedTimer& clock,
                            qint64 untilMs);
