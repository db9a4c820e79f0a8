#include "platform/controls/progressbar.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <algorithm>
#include <cmath>

namespace {

// Around a moved end, what the style may draw differently: the end's edge and its shading.
constexpr int EdgeMargin = 8;

// What a screen reader knows of the bar: a progress bar, its value and range, and the value's
// text.
class ProgressBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ProgressBarAccessible(TProgressBar* bar)
        : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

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
    QVariant currentValue() const override { return bar()->value(); }
    void setCurrentValue(const QVariant&) override {} // read-only, as a progress bar is
    QVariant maximumValue() const override { return bar()->maximum(); }
    QVariant minimumValue() const override { return bar()->minimum(); }
    QVariant minimumStepSize() const override { return 0; }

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

QString TProgressBar::text() const {
    const qint64 percent = qRound(qreal(position_) * 100.0 / maximum());
    return QLocale().toString(percent) + QLatin1Char('%');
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
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, position_);
        QAccessible::updateAccessibility(&event);
    }
}

void TProgressBar::setPosition(int position) {
    if (dragging_)
        return; // the pointer places the bar until the button is let go
    moveTo(position);
}

// Moves the end, repainting the strip it crossed once it has crossed a device pixel.
void TProgressBar::moveTo(int position) {
    position = std::clamp(position, 0, max_);
    if (position == position_)
        return; // ten ticks a second while stopped or paused: nothing to do
    const qreal from = endAt(position_), to = endAt(position);
    position_ = position;
    if (std::floor(from) != std::floor(to)) {
        const qreal ratio = devicePixelRatioF();
        const int left = int(std::floor(std::min(from, to) / ratio)) - EdgeMargin;
        const int right = int(std::ceil(std::max(from, to) / ratio)) + EdgeMargin;
        update(QRect(left, 0, right - left, height()));
    }
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, position_);
        QAccessible::updateAccessibility(&event);
    }
}

QRect TProgressBar::contents() const {
    if (contents_.isNull()) {
        QStyleOptionProgressBar option;
        initStyleOption(&option);
        contents_ = style()->subElementRect(QStyle::SE_ProgressBarContents, &option, this);
    }
    return contents_;
}

qreal TProgressBar::endAt(int position) const {
    if (max_ == 0)
        return 0;
    const QRect c = contents();
    const qreal ratio = devicePixelRatioF();
    return ratio * (c.left() + qreal(c.width()) * position / max_);
}

void TProgressBar::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Opaque: what shows behind the groove's rounded corners is the window's colour, painted
    // here, so that nothing behind the bar is painted with it.
    painter.fillRect(event->rect(), palette().color(QPalette::Window));
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    style()->drawControl(QStyle::CE_ProgressBar, &option, &painter, this);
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
