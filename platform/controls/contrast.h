#pragma once

#include <QColor>

// Contrast of two colours as WCAG defines it: 1 (the same) to 21 (black on white).
double contrastRatio(const QColor& a, const QColor& b);

// The colour of hue's hue and saturation, at the lightness nearest to hue's own that stands at
// least ratio against face: hue itself where it already does.
QColor readableOn(const QColor& hue, const QColor& face, double ratio);

// ink, or where it stands out more than ratio against face, the colour between the two that
// stands at ratio.
QColor heldBelow(const QColor& ink, const QColor& face, double ratio);

// A colour between face and ink, at the given share of ink (0 to 1).
QColor blend(const QColor& face, const QColor& ink, double share);
