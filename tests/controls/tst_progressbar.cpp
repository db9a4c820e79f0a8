// The progress bar: drawn as the style draws a QProgressBar (Fusion, light and dark), moved by
// repainting a narrow strip of its own and nothing behind it, and read by screen readers as a
// progress bar with a value.
#include "platform/controls/progressbar.h"
#include "support/testmain.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QProgressBar>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>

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

} // namespace

class TestProgressBar : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void itLooksAsTheStylesProgressBar_data();
    void itLooksAsTheStylesProgressBar();
    void aMoveRepaintsANarrowStripAndNothingBehind();
    void screenReadersSeeAProgressBarWithItsValue();
};

void TestProgressBar::initTestCase() {
    QApplication::setStyle(QStyleFactory::create("Fusion"));
}

void TestProgressBar::itLooksAsTheStylesProgressBar_data() {
    QTest::addColumn<QPalette>("palette");
    QTest::newRow("light") << QApplication::style()->standardPalette();
    QTest::newRow("dark") << darkPalette();
}

void TestProgressBar::itLooksAsTheStylesProgressBar() {
    QFETCH(QPalette, palette);
    QWidget window;
    window.setPalette(palette);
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
    for (int position = 0; position <= max; position += 7) {
        ours.setPosition(position);
        theirs.setValue(position);
        const QImage a = ours.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage b = theirs.grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (a != b)
            QFAIL(qPrintable(QString("differs at %1 of %2").arg(position).arg(max)));
    }
    // Nothing loaded: an empty bar, where a QProgressBar of no range shows a busy one.
    ours.setMax(0);
    theirs.setRange(0, 1);
    theirs.setValue(0);
    QCOMPARE(ours.grab().toImage().convertToFormat(QImage::Format_RGB32),
             theirs.grab().toImage().convertToFormat(QImage::Format_RGB32));
}

void TestProgressBar::aMoveRepaintsANarrowStripAndNothingBehind() {
    QWidget window;
    window.resize(320, 40);
    TProgressBar bar(&window);
    bar.setGeometry(0, 0, 297, 16);
    bar.setMax(297 * 10);
    bar.setPosition(1000);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PaintSpy onBar, behind;
    bar.installEventFilter(&onBar);
    window.installEventFilter(&behind);
    for (int position = 1037; position < 2000; position += 37) {
        onBar.painted = QRegion();
        bar.setPosition(position);
        QCoreApplication::processEvents();
        QVERIFY2(onBar.painted.boundingRect().width() < 40,
                 qPrintable(QString("painted %1 px at %2")
                                .arg(onBar.painted.boundingRect().width())
                                .arg(position)));
    }
    QVERIFY(onBar.paints > 0);
    QCOMPARE(behind.paints, 0);
    // What the strips left on the screen is the bar drawn whole.
    const QImage shown = window.screen()
                             ->grabWindow(window.winId(), 0, 0, bar.width(), bar.height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown, bar.grab().toImage().convertToFormat(QImage::Format_RGB32));
    // An unchanged position, as ten ticks a second give while paused, paints nothing.
    const int paints = onBar.paints;
    bar.setPosition(bar.position());
    QCoreApplication::processEvents();
    QCOMPARE(onBar.paints, paints);
}

void TestProgressBar::screenReadersSeeAProgressBarWithItsValue() {
    TProgressBar bar;
    bar.setMax(200);
    bar.setPosition(84);
    QAccessibleInterface* seen = QAccessible::queryAccessibleInterface(&bar);
    QVERIFY(seen);
    QCOMPARE(seen->role(), QAccessible::ProgressBar);
    QAccessibleValueInterface* value = seen->valueInterface();
    QVERIFY(value);
    QCOMPARE(value->currentValue().toInt(), 84);
    QCOMPARE(value->minimumValue().toInt(), 0);
    QCOMPARE(value->maximumValue().toInt(), 200);
    QCOMPARE(seen->text(QAccessible::Value), QString("42%"));
}

SORVELIN_TEST_MAIN(TestProgressBar)
#include "tst_progressbar.moc"
