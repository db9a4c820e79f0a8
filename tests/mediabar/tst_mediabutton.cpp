// The media bar's glyphs under light and dark palettes: enabled glyphs stand out against
// their face at WCAG's 3:1 for graphics with the design's hues, and disabled ones stand out
// less than any enabled one.
#include "platform/controls/contrast.h"
#include "platform/mediabar/mediabutton.h"
#include "support/testmain.h"

#include <QApplication>
#include <QHash>
#include <QImage>
#include <QStyle>
#include <QStyleFactory>

namespace {

// What look() reads off a drawn button. Both colours come from pixels, not from the palette, so
// the test judges what the user would see.
struct Seen {
    QColor face;  // the commonest colour of the button's middle
    QColor glyph; // the colour there that stands out most against it
};

// Draws the button into an image, counts the colours of its middle, takes the commonest as the
// face and the one with the highest contrast to it as the glyph.
Seen look(MediaButton& button) {
    const QImage image = button.grab().toImage();
    // Cuts off the border so that frame colours are not taken for the glyph: at one pixel per unit
    // a 28 by 20 button leaves 16 by 12.
    const QRect middle = QRect(QPoint(0, 0), image.size()).adjusted(6, 4, -6, -4);
    QHash<QRgb, int> counts;
    for (int y = middle.top(); y <= middle.bottom(); ++y)
        for (int x = middle.left(); x <= middle.right(); ++x)
            ++counts[image.pixel(x, y)];
    Seen seen;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            seen.face = QColor(it.key());
        }
    }
    // Starting from the face means a ratio of 1, so a button that draws no glyph comes out as 1:1
    // and fails the 3:1 check.
    seen.glyph = seen.face;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (contrastRatio(QColor(it.key()), seen.face) > contrastRatio(seen.glyph, seen.face))
            seen.glyph = QColor(it.key());
    }
    return seen;
}

QPalette palette(const QColor& face, const QColor& text, const QColor& disabledText,
                 const QColor& light) {
    // The order matters: setColor without a group writes the role for the disabled group too, so
    // the disabled colours must be set after the general ones.
    QPalette p(face);
    for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        p.setColor(role, text);
    for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Light, light);
    return p;
}

} // namespace

class TestMediaButton : public QObject {
    Q_OBJECT
private slots:
    void glyphsStandOutAndDisabledOnesLess_data();
    void glyphsStandOutAndDisabledOnesLess();
};

void TestMediaButton::glyphsStandOutAndDisabledOnesLess_data() {
    QTest::addColumn<QPalette>("palette");
    std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
    QTest::newRow("Fusion's light palette") << fusion->standardPalette();
    // What Qt's GTK platform theme gives under GTK_THEME=Adwaita:dark.
    QTest::newRow("Adwaita dark") << palette(QColor("#323232"), QColor("#f0f0f0"),
                                             QColor("#828282"), QColor("#4b4b4b"));
    QTest::newRow("mid grey face")
        << palette(QColor("#808080"), QColor("#000000"), QColor("#404040"), QColor("#c0c0c0"));
    // Here the palette gives disabled text the full contrast of enabled text, so the button itself
    // has to make the disabled glyph dimmer.
    QTest::newRow("black face, white disabled text")
        << palette(QColor("#000000"), QColor("#ffffff"), QColor("#ffffff"), QColor("#ffffff"));
}

void TestMediaButton::glyphsStandOutAndDisabledOnesLess() {
    QFETCH(QPalette, palette);
    // Fixes the style for the whole application, so the pixels do not depend on the desktop the
    // test runs under.
    QApplication::setStyle("Fusion");
    // The design's hues (green Play, red Stop, blue Next and Previous), in degrees.
    const QHash<TMPBtnType, int> hues{{TMPBtnType::btPlay, 120},
                                      {TMPBtnType::btStop, 0},
                                      {TMPBtnType::btNext, 240},
                                      {TMPBtnType::btPrev, 240}};
    QWidget bar;
    // The buttons below are children of bar and inherit this palette.
    bar.setPalette(palette);
    // Contrast ratios run from 1 to 21, so each start value gives way to the first real
    // measurement.
    double dimmestEnabled = 21, brightestDisabled = 1;
    // Counts from 0 to btEject; a kind numbered after btEject would go unmeasured.
    for (int k = 0; k <= int(TMPBtnType::btEject); ++k) {
        const auto kind = static_cast<TMPBtnType>(k);
        for (bool colored : {true, false}) {
            MediaButton button(kind, &bar);
            button.resize(28, 20);
            button.setColored(colored);
            const QString name =
                QString("%1%2").arg(buttonObjectName(kind), colored ? "" : " plain");
            const Seen enabled = look(button);
            const double on = contrastRatio(enabled.glyph, enabled.face);
            QVERIFY2(on >= 3.0, qPrintable(QString("%1: %2:1").arg(name).arg(on, 0, 'f', 2)));
            if (colored && hues.contains(kind)) {
                const int hue = enabled.glyph.hslHue();
                // Hue is a circle, so the shorter way round counts: for Stop at 0 a glyph of hue
                // 355 is off by min(355, 5) = 5 and passes.
                const int off = std::min(qAbs(hue - hues[kind]), 360 - qAbs(hue - hues[kind]));
                QVERIFY2(off <= 10, qPrintable(QString("%1: hue %2").arg(name).arg(hue)));
            }
            dimmestEnabled = std::min(dimmestEnabled, on);
            button.setEnabled(false);
            const Seen disabled = look(button);
            brightestDisabled =
                std::max(brightestDisabled, contrastRatio(disabled.glyph, disabled.face));
        }
    }
    // Compares the extremes over both colourings of the measured kinds, so a disabled glyph may
    // not outshine even the faintest enabled one of another button.
    QVERIFY2(brightestDisabled < dimmestEnabled, qPrintable(QString("disabled %1:1, enabled %2:1")
                                                                .arg(brightestDisabled, 0, 'f', 2)
                                                                .arg(dimmestEnabled, 0, 'f', 2)));
}

SORVELIN_TEST_MAIN(TestMediaButton)
#include "tst_mediabutton.moc"
