// The clock labels, under a pinned locale and time zone.
#include "app/unit1.h"
#include "platform/system/timeformat.h"
#include "support/testmain.h"

#include <QLabel>
#include <QRegularExpression>
#include <clocale>

// The cases share the process's time zone: initTestCase sets UTC, and the two that move to Tokyo
// set it back at their end for those that follow.
class TestClock : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        qputenv("TZ", "UTC");
        tzset();
        // The expected dates are in the C locale's order, month/day/year.
        std::setlocale(LC_ALL, "C");
    }
    void formatsTimeAndDate_data();
    void formatsTimeAndDate();
    void followsTheTimeZone();
    void labelsAreEmptyUntilTheFirstTick();
    void clockTextsFollowTheSecondAndTheTimeZone();
};

// Qt Test calls this before formatsTimeAndDate, which then runs once for each row. QFETCH finds a
// column by its name, so names and types must match there.
void TestClock::formatsTimeAndDate_data() {
    QTest::addColumn<qint64>("when");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("date");
    // 2026-12-22 23:59:59 UTC, and the next second: midnight turns the date.
    QTest::newRow("before midnight") << qint64(1797983999) << "23:59:59"
                                     << "12/22/26";
    QTest::newRow("midnight") << qint64(1797984000) << "00:00:00"
                              << "12/23/26";
    // This is 32584 seconds after midnight, 9 h 3 min 4 s, and so checks the leading zeros.
    QTest::newRow("morning") << qint64(1798016584) << "09:03:04"
                             << "12/23/26";
}

void TestClock::formatsTimeAndDate() {
    QFETCH(qint64, when);
    QFETCH(QString, time);
    QFETCH(QString, date);
    QCOMPARE(longTimeText(std::time_t(when)), time);
    QCOMPARE(shortDateText(std::time_t(when)), date);
}

void TestClock::followsTheTimeZone() {
    qputenv("TZ", "Asia/Tokyo");
    // Tokyo is nine hours ahead, so 23:59:59 UTC is 08:59:59 on the next day. The test itself
    // calls no tzset() after changing TZ, so the functions must pick up the new zone.
    QCOMPARE(longTimeText(std::time_t(1797983999)), QString("08:59:59"));
    QCOMPARE(shortDateText(std::time_t(1797983999)), QString("12/23/26"));
    qputenv("TZ", "UTC");
}

void TestClock::labelsAreEmptyUntilTheFirstTick() {
    TForm1 form;
    // No event loop has run since the form was built, so no timer can have fired yet. The QTRY
    // macro below processes events and lets the first tick come.
    QCOMPARE(form.Label7->text(), QString());
    QCOMPARE(form.Label8->text(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!form.Label7->text().isEmpty(), 1000);
    // The labels show the real time, so only their shape can be checked.
    const QRegularExpression time("^\\d\\d:\\d\\d:\\d\\d$"), date("^\\d\\d/\\d\\d/\\d\\d$");
    QVERIFY2(time.match(form.Label7->text()).hasMatch(), qPrintable(form.Label7->text()));
    QVERIFY2(date.match(form.Label8->text()).hasMatch(), qPrintable(form.Label8->text()));
    const QString before = longTimeText(std::time(nullptr));
    QTRY_VERIFY_WITH_TIMEOUT(form.Label7->text() != before, 2500); // it keeps ticking
}

// The clock formats once a second; a new second shows the new time, and a time zone changed
// meanwhile shows with it.
void TestClock::clockTextsFollowTheSecondAndTheTimeZone() {
    ClockTexts clock;
    clock.update(std::time_t(1797983999));
    QCOMPARE(clock.time(), QString("23:59:59"));
    QCOMPARE(clock.date(), QString("12/22/26"));
    qputenv("TZ", "Asia/Tokyo");
    clock.update(std::time_t(1797983999)); // the same second: the same texts
    QCOMPARE(clock.time(), QString("23:59:59"));
    // The next second makes both texts anew: midnight UTC plus nine hours is 09:00:00 in Tokyo.
    clock.update(std::time_t(1797984000));
    QCOMPARE(clock.time(), QString("09:00:00"));
    QCOMPARE(clock.date(), QString("12/23/26"));
    qputenv("TZ", "UTC");
}

SORVELIN_TEST_MAIN(TestClock)
#include "tst_clock.moc"
