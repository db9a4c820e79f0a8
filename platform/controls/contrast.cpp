#include "platform/controls/contrast.h"

#include <algorithm>
#include <cmath>

namespace {

double linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& c) {
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

QColor atLightness(const QColor& hue, double lightness) {
    return QColor::fromHslF(std::max(hue.hslHueF(), 0.0f), hue.hslSaturationF(), float(lightness));
}

// The lightness between from and to (to the far end) nearest from that reaches ratio, if any.
bool search(const QColor& hue, const QColor& face, double ratio, double from, double to,
            QColor* found) {
    if (contrastRatio(atLightness(hue, to), face) < ratio)
        return false;
    for (int i = 0; i < 24; ++i) { // contrast grows steadily from from to to
        const double mid = (from + to) / 2;
        (contrastRatio(atLightness(hue, mid), face) >= ratio ? to : from) = mid;
    }
    *found = atLightness(hue, to);
    return true;
}

} // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor& hue, const QColor& face, double ratio) {
    if (contrastRatio(hue, face) >= ratio)
        return hue;
    // Away from the face first: lighter on a dark face, darker on a light one. Below this
    // luminance white stands out more than black.
    const bool darkFace = luminance(face) < 0.179;
    const double own = hue.lightnessF();
    QColor found;
    if (search(hue, face, ratio, own, darkFace ? 1.0 : 0.0, &found) ||
        search(hue, face, ratio, own, darkFace ? 0.0 : 1.0, &found))
        return found;
    return darkFace ? QColor(Qt::white) : QColor(Qt::black);
}

QColor heldBelow(const QColor& ink, const QColor& face, double ratio) {
    if (contrastRatio(ink, face) <= ratio)
        return ink;
    double from = 0.0, to = 1.0; // the share of ink
    for (int i = 0; i < 24; ++i) {
        const double mid = (from + to) / 2;
        (contrastRatio(blend(face, ink, mid), face) <= ratio ? from : to) = mid;
    }
    return blend(face, ink, from);
}

QColor blend(const QColor& face, const QColor& ink, double share) {
    const auto mix = [share](double a, double b) { return a + (b - a) * share; };
    return QColor::fromRgbF(float(mix(face.redF(), ink.redF())),
                            float(mix(face.greenF(), ink.greenF())),
                            float(mix(face.blueF(), ink.blueF())));
}
