/*
 * Draws one button of the bar by hand and supplies its names. A static table, indexed by the
 * button's kind, holds the names and the glyph colour. Painting goes in layers: the style's bevel,
 * the glyph adjusted in contrast to the palette's button face, then the focus frame. A change of
 * colouring only sets a flag and asks for a repaint, so the look is worked out afresh at each
 * paint.
 */
#include "platform/mediabar/mediabutton.h"

#include "platform/controls/contrast.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>

namespace {

// The contrast of an enabled glyph against the palette's face, at least: WCAG's 3:1 and a
// margin for the style's shading of the face.
constexpr double EnabledLeast = 3.2;
constexpr double DisabledMost = 1.8; // of a disabled one, at most

struct ButtonInfo {
    const char* objectName;
    const char* spokenName;
    QColor color;
};

const ButtonInfo& info(TMPBtnType kind) {
    // Indexed by the enum's value, so the rows must keep the order of TMPBtnType; a row out of
    // place would give a button another's names and colour.
    static const ButtonInfo table[] = {
        {"btPlay", "Play", QColor(0, 128, 0)},     {"btPause", "Pause", QColor(128, 128, 0)},
        {"btStop", "Stop", QColor(192, 0, 0)},     {"btNext", "Next", QColor(0, 0, 160)},
        {"btPrev", "Previous", QColor(0, 0, 160)}, {"btStep", "Step", QColor(0, 96, 160)},
        {"btBack", "Back", QColor(0, 96, 160)},    {"btRecord", "Record", QColor(192, 0, 0)},
        {"btEject", "Eject", QColor(0, 0, 0)},
    };
    return table[static_cast<int>(kind)];
}

QPolygonF triangleRight(qreal x, qreal y, qreal w, qreal h) {
    return QPolygonF({QPointF(x, y), QPointF(x + w, y + h / 2), QPointF(x, y + h)});
}

QPolygonF triangleLeft(qreal x, qreal y, qreal w, qreal h) {
    return QPolygonF({QPointF(x + w, y), QPointF(x, y + h / 2), QPointF(x + w, y + h)});
}

// Fixed-size shapes placed from the centre of r, so a glyph does not grow with its button. In a 28
// by 20 rectangle the centre is (14, 10), and Play spans 10 to 18 across and 5 to 15 down. The
// caller sets brush and pen beforehand.
void drawGlyph(QPainter& p, TMPBtnType kind, const QRectF& r) {
    const qreal cx = r.center().x(), cy = r.center().y();
    switch (kind) {
    case TMPBtnType::btPlay:
        p.drawPolygon(triangleRight(cx - 4, cy - 5, 8, 10));
        break;
    case TMPBtnType::btPause:
        p.drawRect(QRectF(cx - 5, cy - 5, 3.5, 10));
        p.drawRect(QRectF(cx + 1.5, cy - 5, 3.5, 10));
        break;
    case TMPBtnType::btStop:
        p.drawRect(QRectF(cx - 4.5, cy - 4.5, 9, 9));
        break;
    case TMPBtnType::btNext:
        p.drawPolygon(triangleRight(cx - 5, cy - 5, 7, 10));
        p.drawRect(QRectF(cx + 3, cy - 5, 2.5, 10));
        break;
    case TMPBtnType::btPrev:
        p.drawRect(QRectF(cx - 5.5, cy - 5, 2.5, 10));
        p.drawPolygon(triangleLeft(cx - 2, cy - 5, 7, 10));
        break;
    case TMPBtnType::btStep:
        p.drawPolygon(triangleRight(cx - 6, cy - 4, 6, 8));
        p.drawPolygon(triangleRight(cx, cy - 4, 6, 8));
        break;
    case TMPBtnType::btBack:
        p.drawPolygon(triangleLeft(cx - 6, cy - 4, 6, 8));
        p.drawPolygon(triangleLeft(cx, cy - 4, 6, 8));
        break;
    case TMPBtnType::btRecord:
        p.drawEllipse(QPointF(cx, cy), 4.5, 4.5);
        break;
    case TMPBtnType::btEject:
        p.drawPolygon(
            QPolygonF({QPointF(cx - 5, cy + 1), QPointF(cx, cy - 5), QPointF(cx + 5, cy + 1)}));
        // The triangle's base lies at cy + 1, which leaves a gap of 2 above this bar.
        p.drawRect(QRectF(cx - 5, cy + 3, 10, 2.5));
        break;
    }
}

} // namespace

const char* buttonObjectName(TMPBtnType kind) {
    return info(kind).objectName;
}

const char* buttonSpokenName(TMPBtnType kind) {
    return info(kind).spokenName;
}

MediaButton::MediaButton(TMPBtnType kind, QWidget* parent) : QAbstractButton(parent), kind_(kind) {
    setObjectName(buttonObjectName(kind));
    setAccessibleName(buttonSpokenName(kind));
    setAccessibleDescription(buttonObjectName(kind));
    setToolTip(buttonSpokenName(kind));
    // Tab reaches the button, but a mouse click does not take the focus from where it is.
    setFocusPolicy(Qt::TabFocus);
}

void MediaButton::setColored(bool colored) {
    colored_ = colored;
    update();
}

void MediaButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QStyleOptionButton option;
    option.initFrom(this);
    option.state |= isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
    style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &option, &p, this);

    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QRectF r = rect();
    // The glyph shifts by one pixel down and right, so it appears pressed in with the bevel.
    if (isDown())
        r.translate(1, 1);
    // The bar is drawn on the palette's button face, light or dark. Enabled glyphs keep their
    // hue and stand out at least as much as graphics must (WCAG's 3:1); disabled ones are
    // embossed grey, held well below that, so that they never outshine the enabled ones.
    const QColor face = palette().color(QPalette::Button);
    // The light copy goes first, one pixel down and right, so that the grey one drawn after it
    // covers all but an edge.
    if (!isEnabled()) {
        p.setBrush(heldBelow(palette().color(QPalette::Light), face, DisabledMost));
        drawGlyph(p, kind_, r.translated(1, 1));
        p.setBrush(heldBelow(palette().color(QPalette::Disabled, QPalette::WindowText).lighter(130),
                             face, DisabledMost));
    } else {
        p.setBrush(
            readableOn(colored_ ? info(kind_).color : QColor(Qt::black), face, EnabledLeast));
    }
    drawGlyph(p, kind_, r);

    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(3, 3, -3, -3);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
    }
}

void MediaButton::keyPressEvent(QKeyEvent* event) {
    // A held key sends repeats; these go to the base class instead, so holding Return gives one
    // click.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !event->isAutoRepeat()) {
        animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}
