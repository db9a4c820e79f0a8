#include "platform/controls/progressbar.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <algorithm>
#include <cmath>

namespace {

// What assistive technology knows of the bar: a slider, for it seeks as a click does, whose
// value and maximum are whole seconds, and whose value's text is the position and the length
// ("1:23 of 4:05").
class ProgressBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ProgressBarAccessible(TProgressBar* bar)
        : QAccessibleWidget(bar, QAccessible::Slider) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return bar()->text();
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return bar()->seconds(bar()->position()); }
    void setCurrentValue(const QVariant& value) override {
        bool ok = false;
        const double seconds = value.toDouble(&ok);
        if (ok && std::isfinite(seconds))
            bar()->seekToSeconds(seconds);
    }
    // 0 while no track is loaded, as the bar's own maximum; its drawing keeps a range of 0..1.
    QVariant maximumValue() const override { return bar()->seconds(bar()->max()); }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    TProgressBar* bar() const { return static_cast<TProgressBar*>(widget()); }
};

QAccessibleInterface* progressBarAccessible(const QString&, QObject* object) {
    if (auto* bar = qobject_cast<TProgressBar*>(object))
        return new ProgressBarAccessible(bar);
    return nullptr;
}

} // namespace

void TProgressBar::installAccessibility() {
    QAccessible::installFactory(&progressBarAccessible);
}

TProgressBar::TProgressBar(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TProgressBar::initStyleOption(QStyleOptionProgressBar* option) const {
    option->initFrom(this);
    option->state |= QStyle::State_Horizontal;
    option->minimum = minimum();
    option->maximum = maximum();
    option->progress = position_;
    option->textAlignment = Qt::AlignLeft;
    option->textVisible = false;
    option->invertedAppearance = false;
    option->bottomToTop = false;
}

namespace {

// Whole seconds as a clock shows a track's time: "4:05", "1:02:03".
QString clockText(int seconds) {
    const int h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    const QString mmss = QString::number(m).rightJustified(h > 0 ? 2 : 1, QLatin1Char('0')) +
                         QLatin1Char(':') + QString::number(s).rightJustified(2, QLatin1Char('0'));
    return h > 0 ? QString::number(h) + QLatin1Char(':') + mmss : mmss;
}

} // namespace

QString TProgressBar::text() const {
    return clockText(seconds(position_)) + QLatin1String(" of ") + clockText(seconds(max_));
}

int TProgressBar::seconds(int units) {
    return units / UnitsPerSecond;
}

void TProgressBar::seekToSeconds(double seconds) {
    if (max_ == 0)
        return; // nothing loaded
    const double units = std::clamp(seconds * UnitsPerSecond, 0.0, double(max_));
    emit seekRequested(int(std::lround(units)));
}

void TProgressBar::tellValue() {
    if (!QAccessible::isActive() || seconds(position_) == toldSeconds_)
        return;
    toldSeconds_ = seconds(position_);
    QAccessibleValueChangeEvent event(this, toldSeconds_);
    QAccessible::updateAccessibility(&event);
}

QSize TProgressBar::sizeHint() const {
    ensurePolished();
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    const int extent = style()->pixelMetric(QStyle::PM_ProgressBarChunkWidth, &option, this);
    const QSize size(qMax(9, extent) * 7 + fontMetrics().horizontalAdvance(QLatin1Char('0')) * 4,
                     fontMetrics().height() + 8);
    return style()->sizeFromContents(QStyle::CT_ProgressBar, &option, size, this);
}

QSize TProgressBar::minimumSizeHint() const {
    return {sizeHint().width(), fontMetrics().height() + 2};
}

void TProgressBar::setMax(int max) {
    max = std::max(0, max);
    if (max == max_ && position_ <= max)
        return;
    max_ = max;
    position_ = std::min(position_, max_);
    update();
    toldSeconds_ = -1; // a new track: its value is told whatever it is
    tellValue();
}

void TProgressBar::setPosition(int position) {
    if (dragging_)
        return; // the pointer places the bar until the button is let go
    moveTo(position);
}

// Moves the end, repainting what changed once it has crossed a device pixel.
void TProgressBar::moveTo(int position) {
    position = std::clamp(position, 0, max_);
    if (position == position_)
        return; // ten ticks a second while stopped or paused: nothing to do
    const int from = position_;
    position_ = position;
    const QRect changed = changedBy(from, position);
    if (changed.isEmpty())
        return; // not moved on the screen: nothing new is told either
    update(changed);
    tellValue();
}

QRect TProgressBar::changedBy(int from, int to) const {
    if (max_ == 0 || (endColumn(from) == endColumn(to) && (from == 0) == (to == 0) &&
                      (from == max_) == (to == max_)))
        return {}; // the same look
    if (!looks_.made())
        return rect(); // a style whose bar is drawn whole each time
    // Left of both spans both looks are the full bar, right of them the empty one.
    const auto before = spanOf(from), after = spanOf(to);
    const qreal ratio = devicePixelRatioF();
    const int left = int(std::floor(std::min(before.first, after.first) / ratio));
    const int right = int(std::ceil(std::max(before.second, after.second) / ratio));
    return QRect(left, 0, right - left, height());
}

ProgressLooks::Span TProgressBar::spanOf(int position) const {
    if (position == 0)
        return looks_.emptySpan();
    if (position == max_)
        return looks_.fullSpan();
    return looks_.spanAt(endColumn(position));
}

QRect TProgressBar::contents() const {
    if (contents_.isNull()) {
        QStyleOptionProgressBar option;
        initStyleOption(&option);
        contents_ = style()->subElementRect(QStyle::SE_ProgressBarContents, &option, this);
    }
    return contents_;
}

int TProgressBar::endColumn(int position) const {
    const QRect c = contents();
    const qreal ratio = devicePixelRatioF();
    if (ratio == std::floor(ratio)) { // whole numbers, as the style counts at a scale of one
        const qint64 r = qint64(ratio);
        return int(r * c.left() + r * c.width() * position / max_);
    }
    return int(std::floor(ratio * (c.left() + qreal(c.width()) * position / max_) + 1e-9));
}

void TProgressBar::drawWhole(QPainter& painter, const QStyleOptionProgressBar& option) const {
    // Opaque: what shows behind the groove's rounded corners is the window's colour, painted
    // here, so that nothing behind the bar is painted with it. At a fractional scale the last
    // device column and row are partly the bar's: they get the colour too.
    painter.fillRect(rect().adjusted(0, 0, 1, 1), palette().color(QPalette::Window));
    style()->drawControl(QStyle::CE_ProgressBar, &option, &painter, this);
}

void TProgressBar::updateLooks(const QStyleOptionProgressBar& option) {
    const LooksFor now{size(),       devicePixelRatioF(), style(), option.palette.cacheKey(),
                       option.state, option.direction};
    if (now == looksFor_)
        return;
    if (max_ == 0 || position_ == 0 || position_ == max_) {
        // Not moving: drawn whole, and the looks wait for a move, so that the window's first
        // paint does not draw them.
        looks_.clear();
        looksFor_ = LooksFor{};
        return;
    }
    looksFor_ = now;
    const QRect c = contents();
    looks_.make(size(), now.ratio, c.left(), c.width(),
                [this, option](QPainter& painter, int progress, int maximum) {
                    QStyleOptionProgressBar drawn = option;
                    drawn.minimum = 0;
                    drawn.maximum = maximum;
                    drawn.progress = progress;
                    drawWhole(painter, drawn);
                });
}

bool TProgressBar::paintFromLooks(QPainter& painter, const QRect& clip) {
    if (!looks_.made())
        return false;
    if (max_ == 0 || position_ == 0)
        looks_.paintEmpty(painter, clip);
    else if (position_ == max_)
        looks_.paintFull(painter, clip);
    else if (!looks_.paintAt(painter, endColumn(position_), clip))
        return false;
    return true;
}

void TProgressBar::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    updateLooks(option);
    const bool hadLooks = looks_.made();
    if (paintFromLooks(painter, event->rect()))
        return;
    drawWhole(painter, option);
    if (hadLooks)
        update(); // the looks were given up: what the strip left out is drawn next
}

void TProgressBar::changeEvent(QEvent* event) {
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange ||
        event->type() == QEvent::PaletteChange)
        contents_ = QRect();
    QWidget::changeEvent(event);
}

void TProgressBar::resizeEvent(QResizeEvent* event) {
    contents_ = QRect();
    QWidget::resizeEvent(event);
}

QRect TProgressBar::groove() const {
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    return style()->subElementRect(QStyle::SE_ProgressBarGroove, &option, this);
}

void TProgressBar::follow(const QMouseEvent* event) {
    const QRect g = groove();
    const qint64 x = std::clamp<qint64>(qRound(event->position().x()) - g.left(), 0, g.width());
    moveTo(static_cast<int>(g.width() > 0 ? x * max_ / g.width() : 0));
}

void TProgressBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || max_ == 0) {
        QWidget::mousePressEvent(event);
        return;
    }
    dragging_ = true;
    follow(event);
}

void TProgressBar::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_)
        follow(event);
}

void TProgressBar::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragging_ || event->button() != Qt::LeftButton)
        return;
    follow(event);
    dragging_ = false;
    emit seekRequested(position_);
}
