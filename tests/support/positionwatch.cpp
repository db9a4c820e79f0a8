/*
 * Samples a position callback and keeps the longest time without a change and the first step back.
 * untilMs is a reading of the caller's clock, not a duration from the call.
 */
#include "support/positionwatch.h"

#include <QTest>
#include <algorithm>

PositionWatch watchPosition(const std::function<int()>& position, const QElapsedTimer& clock,
                            qint64 untilMs) {
    PositionWatch w;
    w.last = position();
    qint64 moved = clock.elapsed();
    while (clock.elapsed() < untilMs) {
        QTest::qWait(5);
        const int now = position();
        if (now < w.last && !w.wentBack) {
            w.wentBack = true;
            w.backFrom = w.last;
            w.backTo = now;
        }
        if (now != w.last) {
            w.longestStillMs = std::max(w.longestStillMs, clock.elapsed() - moved);
            moved = clock.elapsed();
            w.last = now;
        }
    }
    w.elapsedMs = clock.elapsed();
    // Counts the still stretch that was under way when time ran out.
    w.longestStillMs = std::max(w.longestStillMs, w.elapsedMs - moved);
    return w;
}
