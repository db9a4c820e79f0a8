// The four menu commands: two message boxes and two addresses handed to the desktop.
#include "app/unit1.h"
#include "authorsettings.h"
#include "platform/controls/progressbar.h"
#include "platform/mediabar/mediaplayer.h"
#include "support/modal.h"
#include "support/testmain.h"

#include <QAction>
#include <QDesktopServices>
#include <QUrl>

// Stands in for the user's browser and mail program through Qt's own URL-handler hook.
class AddressCatcher : public QObject {
    Q_OBJECT
public:
    // In order of arrival: the test triggers N3 before N4, so the site is at 0 and the mail
    // address at 1.
    QList<QUrl> opened;
public slots:
    // setUrlHandler looks this up by the name "open", so it must stay a slot that takes one QUrl.
    void open(const QUrl& url) { opened << url; }
};

class TestInfoCommands : public QObject {
    Q_OBJECT
private slots:
    void aboutAndAuthorShowTheirTexts_data();
    void aboutAndAuthorShowTheirTexts();
    void siteAndMailOpenAddresses();
    void failedOpenShowsNothing();
};

void TestInfoCommands::aboutAndAuthorShowTheirTexts_data() {
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("text");
    QTest::newRow("N1") << 1
                        << QString::fromUtf8(
                               "Программа Tarvoli является простейшим проигрывателем mp3-файлов");
    QTest::newRow("N2") << 2
                        << QString::fromUtf8("Автор этой программы - ") +
                               QString::fromUtf8(AuthorSettings::Name);
}

// The box has to be answered from within its own event loop, so the trigger is handed to
// answerMessageBox, which returns what it saw. The last two checks hold that neither command opens
// a track.
void TestInfoCommands::aboutAndAuthorShowTheirTexts() {
    QFETCH(int, item);
    QFETCH(QString, text);
    TForm1 form;
    QAction* action = item == 1 ? form.N1 : form.N2;
    const SeenBox box = answerMessageBox([&] { action->trigger(); });
    QVERIFY(box.shown);
    QCOMPARE(box.text, text);
    QCOMPARE(box.title, QString("Sorvelin"));
    QCOMPARE(box.icon, QMessageBox::NoIcon);
    QCOMPARE(box.buttons, 1);
    QCOMPARE(form.Progress->max(), 0);
    QCOMPARE(form.tarvoli->mode(), TMPModes::NotOpen);
}

void TestInfoCommands::siteAndMailOpenAddresses() {
    AddressCatcher catcher;
    for (const char* scheme : {"http", "https", "mailto"})
        QDesktopServices::setUrlHandler(scheme, &catcher, "open");
    TForm1 form;
    form.N3->trigger();
    form.N4->trigger();
    // The size comes first: a failed QCOMPARE leaves the function, so the indexing below cannot
    // run past the end.
    QCOMPARE(catcher.opened.size(), 2);
    QCOMPARE(catcher.opened[0], QUrl(QString::fromUtf8(AuthorSettings::Site)));
    QVERIFY(catcher.opened[0].scheme().startsWith("http"));
    QCOMPARE(catcher.opened[1].toString(), "mailto:" + QString::fromUtf8(AuthorSettings::Email));
    // Handlers belong to the whole process and point at catcher, which dies with this function;
    // failedOpenShowsNothing also needs them gone.
    for (const char* scheme : {"http", "https", "mailto"})
        QDesktopServices::unsetUrlHandler(scheme);
}

void TestInfoCommands::failedOpenShowsNothing() {
    // No handler and no desktop here: the commands must stay silent.
    TForm1 form;
    int boxes = 0;
    answerModal(
        [&] {
            form.N3->trigger();
            form.N4->trigger();
            // Gives a box that opens late 100 ms of event loop in which to be counted.
            QTest::qWait(100);
        },
        [&](QWidget* modal) {
            ++boxes;
            modal->close();
        });
    QCOMPARE(boxes, 0);
}

SORVELIN_TEST_MAIN(TestInfoCommands)
#include "tst_infocommands.moc"
