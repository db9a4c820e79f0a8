// The progress bar: drawn as the style draws a QProgressBar (Fusion, light and dark, right to
// left, and the Windows style, whose chunks it cannot put together from looks drawn once), moving
// by every device pixel at any scale, moved by repainting a narrow strip of its own and nothing
// behind it and without waking Qt's thread pool, and read by screen readers as a progress bar
// with a value. Run alone at the scales 1.5 and 2 too.
#include "platform/controls/progressbar.h"
#include "support/testmain.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QProgressBar>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionProgressBar>
#include <QThread>
#include <cmath>
#include <map>
#include <memory>
#include <set>

Q_DECLARE_METATYPE(QPalette)

namespace {

// Records what a widget is asked to paint.
class PaintSpy : public QObject {
public:
    QRegion painted;
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(event)->region();
            ++paints;
        }
        return false;
    }
};

QPalette darkPalette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    p.setColor(QPalette::Button, QColor(0x3c, 0x3c, 0x3c));
    p.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
    return p;
}

QImage lookOf(QWidget& widget) {
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The rightmost device column where a bar differs from its empty look: its end, give or take
// the end's shading.
int endOf(const QImage& bar, const QImage& empty) {
    for (int x = bar.width() - 1; x >= 0; --x)
        for (int y = 0; y < bar.height(); ++y)
            if (bar.pixel(x, y) != empty.pixel(x, y))
                return x;
    return -1;
}

// The form's bar, 297 by 16, shown in a window of its own.
struct ShownBar {
    QWidget window;
    TProgressBar bar{&window};
    explicit ShownBar(int max) {
        window.resize(320, 40);
        bar.setGeometry(0, 0, 297, 16);
        bar.setMax(max);
        window.show();
    }
};

// CPU time, in ns, of each of the process's threads but this one, by thread id.
std::map<QString, qint64> otherThreadTimes() {
    std::map<QString, qint64> times;
    const QDir tasks("/proc/self/task");
    const QString self = QString::number(QCoreApplication::applicationPid());
    for (const QString& id : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile sched(tasks.filePath(id + "/schedstat"));
        if (id != self && sched.open(QIODevice::ReadOnly))
            times[id] = sched.readAll().split(' ').value(0).toLongLong();
    }
    return times;
}

// The same, once they are at rest: a pool thread that has done its part of a fill runs on a
// moment after the painter has gone on, the longer the busier the machine.
std::map<QString, qint64> restingThreadTimes() {
    auto times = otherThreadTimes();
    for (int tries = 0; tries < 50; ++tries) {
        QThread::msleep(20);
        auto now = otherThreadTimes();
        if (now == times)
            break;
        times = std::move(now);
    }
    return times;
}

// Wakes Qt's painting pool with a fill of many spans, as the raster engine hands those out,
// and gives the threads that took part in it: Qt starts its pool only when first needed, and
// names its threads as it likes.
std::set<QString> wakeQtsPool() {
    const auto before = restingThreadTimes();
    QImage canvas(2048, 2048, QImage::Format_ARGB32_Premultiplied);
    for (int turn = 0; turn < 20; ++turn) {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(20 + turn, 90, 200, 180));
        painter.drawEllipse(QRectF(3.5, 2.5, 2040.0, 2041.0));
    }
    std::set<QString> pool;
    for (const auto& [id, time] : restingThreadTimes()) {
        const auto was = before.find(id);
        if (was == before.end() || was->second != time)
            pool.insert(id);
    }
    return pool;
}

} // namespace

class TestProgressBar : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void itLooksAsTheStylesProgressBar_data();
    void itLooksAsTheStylesProgressBar();
    void itMovesByEveryDevicePixel();
    void aMoveRepaintsANarrowStripAndNothingBehind();
    void movingWakesNoThreadOfQtsPool();
    void screenReadersSeeASliderThatSeeks();
    void itsValueIsToldNoMoreOftenThanItMoves();
};

void TestProgressBar::initTestCase() {
    QApplication::setStyle(QStyleFactory::create("Fusion"));
}

void TestProgressBar::itLooksAsTheStylesProgressBar_data() {
    QTest::addColumn<QString>("style");
    QTest::addColumn<QPalette>("palette");
    QTest::addColumn<Qt::LayoutDirection>("direction");
    const QPalette light = QApplication::style()->standardPalette();
    QTest::newRow("Fusion, light") << "Fusion" << light << Qt::LeftToRight;
    QTest::newRow("Fusion, dark") << "Fusion" << darkPalette() << Qt::LeftToRight;
    QTest::newRow("Fusion, right to left") << "Fusion" << light << Qt::RightToLeft;
    QTest::newRow("Windows") << "Windows" << light << Qt::LeftToRight;
}

void TestProgressBar::itLooksAsTheStylesProgressBar() {
    QFETCH(QString, style);
    QFETCH(QPalette, palette);
    QFETCH(Qt::LayoutDirection, direction);
    std::unique_ptr<QStyle> drawing(QStyleFactory::create(style));
    QVERIFY(drawing);
    QWidget window;
    window.setPalette(palette);
    window.setLayoutDirection(direction);
    window.resize(320, 40);
    TProgressBar ours(&window);
    ours.setGeometry(0, 0, 297, 16);
    ours.setStyle(drawing.get());
    QProgressBar theirs(&window);
    theirs.setGeometry(0, 20, 297, 16);
    theirs.setTextVisible(false);
    theirs.setStyle(drawing.get());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const int max = 3000;
    ours.setMax(max);
    theirs.setRange(0, max);
    for (int position = 0; position <= max; ++position) {
        ours.setPosition(position);
        theirs.setValue(position);
        if (lookOf(ours) != lookOf(theirs))
            QFAIL(qPrintable(QString("differs at %1 of %2").arg(position).arg(max)));
    }
    // Nothing loaded: an empty bar, where a QProgressBar of no range shows a busy one.
    ours.setMax(0);
    theirs.setRange(0, 1);
    theirs.setValue(0);
    QCOMPARE(lookOf(ours), lookOf(theirs));
}

// Fusion fills whole logical pixels, so at a scale of 2 its end moves two device pixels at a
// time and at 1.5 it falls between two every other step. The bar moves by one, in Fusion's
// look: wherever the two ends meet, the two bars are alike.
void TestProgressBar::itMovesByEveryDevicePixel() {
    QWidget window;
    window.resize(320, 40);
    TProgressBar ours(&window);
    ours.setGeometry(0, 0, 297, 16);
    QProgressBar theirs(&window);
    theirs.setGeometry(0, 20, 297, 16);
    theirs.setTextVisible(false);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const int max = 3000;
    ours.setMax(max);
    theirs.setRange(0, max);
    const QImage empty = lookOf(ours);
    QStyleOptionProgressBar option;
    ours.initStyleOption(&option);
    const QRect contents =
        ours.style()->subElementRect(QStyle::SE_ProgressBarContents, &option, &ours);
    const qreal ratio = ours.devicePixelRatioF();
    // Away from the rounded sides, where the style's own drawing is shown.
    const int middleFrom = int(ratio * contents.width() / 10);
    const int middleTo = int(ratio * contents.width() * 9 / 10);
    int compared = 0, moves = 0, end = -1;
    for (int position = 1; position < max; ++position) {
        ours.setPosition(position);
        theirs.setValue(position);
        const QImage look = lookOf(ours);
        // Ours ends at the device pixel where the position falls, Fusion's at the logical
        // pixel.
        const int oursEnd = int(std::floor(
            ratio * (contents.left() + qreal(position) * contents.width() / max) + 1e-9));
        const qreal styleEnd =
            ratio * (contents.left() + qint64(position) * contents.width() / max);
        if (std::abs(styleEnd - oursEnd) < 1e-9) {
            ++compared;
            if (look != lookOf(theirs))
                QFAIL(qPrintable(QString("differs from Fusion's at %1").arg(position)));
        }
        const int now = endOf(look, empty);
        if (end >= middleFrom && now <= middleTo && now != end) {
            if (now != end + 1)
                QFAIL(qPrintable(QString("moved from %1 to %2").arg(end).arg(now)));
            ++moves;
        }
        end = now;
    }
    QVERIFY(compared > max / 4);
    QVERIFY2(moves >= middleTo - middleFrom - 2, qPrintable(QString::number(moves)));
}

void TestProgressBar::aMoveRepaintsANarrowStripAndNothingBehind() {
    const int max = 297 * 10;
    ShownBar shown(max);
    QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
    QWidget& window = shown.window;
    TProgressBar& bar = shown.bar;
    PaintSpy onBar, behind;
    bar.installEventFilter(&onBar);
    window.installEventFilter(&behind);
    // From empty to full, the sides included, where the style's rounded ends meet the end.
    for (int position = 0; position <= max; position = std::min(position + 37, max)) {
        onBar.painted = QRegion();
        bar.setPosition(position);
        QCoreApplication::processEvents();
        // The first move draws the bar whole, and its looks with it.
        QVERIFY2(position == 37 || onBar.painted.boundingRect().width() < 40,
                 qPrintable(QString("painted %1 px at %2")
                                .arg(onBar.painted.boundingRect().width())
                                .arg(position)));
        // What the strips left on the screen is the bar drawn whole.
        const QImage shown = window.screen()
                                 ->grabWindow(window.winId(), 0, 0, bar.width(), bar.height())
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
        if (shown != lookOf(bar))
            QFAIL(qPrintable(QString("the screen differs at %1").arg(position)));
        if (position == max)
            break;
    }
    QVERIFY(onBar.paints > 0);
    QCOMPARE(behind.paints, 0);
    // An unchanged position, as ten ticks a second give while paused, paints nothing.
    const int paints = onBar.paints;
    bar.setPosition(bar.position());
    QCoreApplication::processEvents();
    QCOMPARE(onBar.paints, paints);
}

// Qt's raster engine hands fills of many spans to its thread pool; the looks are drawn so that
// none wakes, when they are made or as the end reaches the sides.
void TestProgressBar::movingWakesNoThreadOfQtsPool() {
    const int max = 297 * 4;
    ShownBar shown(max);
    QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
    TProgressBar& bar = shown.bar;
    QCoreApplication::processEvents();
    const std::set<QString> pool = wakeQtsPool();
    QVERIFY2(!pool.empty(), "no thread of Qt's pool took part in a fill of many spans");
    const auto before = restingThreadTimes();
    for (int position = 1; position <= max; ++position) {
        bar.setPosition(position);
        QCoreApplication::processEvents();
    }
    for (const auto& [id, time] : otherThreadTimes()) {
        const auto was = before.find(id);
        QVERIFY2(was != before.end(), qPrintable("a thread started: " + id));
        QVERIFY2(!pool.count(id) || was->second == time, qPrintable("a pool thread woke: " + id));
    }
}

// Assistive technology sees a slider of whole seconds that seeks as a click does; its value's
// text is the position and the length.
void TestProgressBar::screenReadersSeeASliderThatSeeks() {
    TProgressBar bar;
    QSignalSpy seeks(&bar, &TProgressBar::seekRequested);
    bar.setMax(245000); // 4:05
    bar.setPosition(83400);
    QAccessibleInterface* seen = QAccessible::queryAccessibleInterface(&bar);
    QVERIFY(seen);
    QCOMPARE(seen->role(), QAccessible::Slider);
    QAccessibleValueInterface* value = seen->valueInterface();
    QVERIFY(value);
    QCOMPARE(value->currentValue().toInt(), 83);
    QCOMPARE(value->minimumValue().toInt(), 0);
    QCOMPARE(value->maximumValue().toInt(), 245);
    QCOMPARE(seen->text(QAccessible::Value), QString("1:23 of 4:05"));
    value->setCurrentValue(100);
    QCOMPARE(seeks.count(), 1);
    QCOMPARE(seeks.takeFirst().at(0).toInt(), 100000);
    value->setCurrentValue(9999); // held to the track
    QCOMPARE(seeks.takeFirst().at(0).toInt(), 245000);
    value->setCurrentValue(-5);
    QCOMPARE(seeks.takeFirst().at(0).toInt(), 0);
    bar.setMax(3723000);
    bar.setPosition(3600000);
    QCOMPARE(seen->text(QAccessible::Value), QString("1:00:00 of 1:02:03"));
    // No track: a maximum of 0, as the window's own bar has, not the 0..1 it is drawn with;
    // and nothing to seek.
    bar.setMax(0);
    QCOMPARE(value->currentValue().toInt(), 0);
    QCOMPARE(value->maximumValue().toInt(), 0);
    QCOMPARE(seen->text(QAccessible::Value), QString("0:00 of 0:00"));
    value->setCurrentValue(10);
    QCOMPARE(seeks.count(), 0);
}

namespace {
QList<int> toldValues;
void noteValues(QAccessibleEvent* event) {
    if (event->type() == QAccessible::ValueChanged)
        toldValues << static_cast<QAccessibleValueChangeEvent*>(event)->value().toInt();
}
} // namespace

// Its value is told when its whole seconds change and the bar has moved on the screen: ten
// ticks a second tell no more than that, on a short track or on one whose bar moves a pixel in
// many seconds.
void TestProgressBar::itsValueIsToldNoMoreOftenThanItMoves() {
    ShownBar shown(0);
    QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
    TProgressBar& bar = shown.bar;
    PaintSpy onBar;
    bar.installEventFilter(&onBar);
    // Told only where a bridge is on: on X11 with an accessibility bus (the AT-SPI check).
    if (!QAccessible::isActive())
        QSKIP("no accessibility bridge is on here: the AT-SPI check runs this");
    QAccessible::installUpdateHandler(&noteValues);
    const auto restore = qScopeGuard([] { QAccessible::installUpdateHandler(nullptr); });
    for (int length : {20000, 3600000}) { // 20 s; an hour, a pixel every twelve seconds
        bar.setMax(0);
        bar.setMax(length);
        QCoreApplication::processEvents();
        toldValues.clear();
        const int paints = onBar.paints;
        for (int at = 100; at <= 20000; at += 100) { // the timer's ticks over 20 s
            bar.setPosition(at);
            QCoreApplication::processEvents();
        }
        const int moves = onBar.paints - paints;
        qInfo("%d ms: %d told, %d moves", length, int(toldValues.size()), moves);
        QVERIFY2(toldValues.size() <= std::min(moves, 20),
                 qPrintable(QString("%1 told, %2 moves").arg(toldValues.size()).arg(moves)));
        for (int i = 1; i < toldValues.size(); ++i)
            QVERIFY(toldValues[i] > toldValues[i - 1]);
        if (length == 20000)
            QCOMPARE(toldValues.value(toldValues.size() - 1), 20);
    }
}

SORVELIN_TEST_MAIN(TestProgressBar)
#include "tst_progressbar.moc"
