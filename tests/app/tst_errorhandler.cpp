// The application's default error handler: an exception leaving a handler is shown in the
// error box, and the event loop goes on.
#include "platform/system/error.h"
#include "support/modal.h"
#include "support/testmain.h"

#include <QTimer>

// Both tests throw from a zero-delay timer callback, so the exception leaves a handler run by the
// event loop and not the test body itself. The modal helpers run the given lambda and hand back
// what they saw as a SeenBox, which is checked afterwards.
class TestErrorHandler : public QObject {
    Q_OBJECT
private slots:
    void exceptionFromHandlerShowsErrorBoxAndLoopGoesOn();
    void unknownExceptionIsShownToo();
};

void TestErrorHandler::exceptionFromHandlerShowsErrorBoxAndLoopGoesOn() {
    bool later = false;
    const SeenBox box = answerMessageBox([&] {
        QTimer::singleShot(0, qApp, [] { throw PlatformError("Cannot open file \"/x\". Gone"); });
        QTimer::singleShot(30, qApp, [&] { later = true; });
        // On a timeout this returns from the lambda only, so the test checks the flag again below.
        QTRY_VERIFY(later);
    });
    QVERIFY(box.shown);
    QCOMPARE(box.text, QString("Cannot open file \"/x\". Gone"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.title, QString("Sorvelin"));
    QCOMPARE(box.buttons, 1);
    QVERIFY(later);
}

void TestErrorHandler::unknownExceptionIsShownToo() {
    const SeenBox box = expectMessageBox([&] { QTimer::singleShot(0, qApp, [] { throw 42; }); });
    QVERIFY(box.shown);
    QCOMPARE(box.icon, QMessageBox::Critical);
}

SORVELIN_TEST_MAIN(TestErrorHandler)
#include "tst_errorhandler.moc"
