// The ADD button: the folder chooser, cancelling it, and the list it refills.
#include "app/unit1.h"
#include "platform/controls/listbox.h"
#include "platform/controls/statictext.h"
#include "platform/mediabar/mediaplayer.h"
#include "support/fixtures.h"
#include "support/modal.h"
#include "support/testmain.h"
#include "tracks/browsefolder.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs action and answers the folder dialog it opens: choose folder, or cancel when empty.
void answerFolderDialog(const std::function<void()>& action, const QString& folder,
                        QString* caption = nullptr) {
    answerModal(action, [&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(dialog);
        if (caption)
            *caption = dialog->windowTitle();
        QVERIFY(dialog->testOption(QFileDialog::ShowDirsOnly));
        if (folder.isEmpty()) {
            dialog->reject();
            return;
        }
        // Typed as a user would: the dialog's view fills in asynchronously.
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        QVERIFY(name);
        name->setText(folder);
        static_cast<QDialog*>(dialog)->accept();
    });
}

// A dialog that hands the chosen folder back as text only, as a desktop's dialog does through
// Qt: the name is typed as the dialog shows it (U+FFFD for bytes that are not UTF-8) and
// accepted without the Qt dialog's own check, which looks the text up as a path. A message box
// that follows is read and closed; one that is expected is waited for.
enum class Box { Expected, NotExpected };
SeenBox answerWithFolderText(const std::function<void()>& action, const QString& text, Box box) {
    SeenBox seen;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            dialog->findChild<QLineEdit*>("fileNameEdit")->setText(text);
            dialog->QDialog::accept();
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            seen.shown = true;
            seen.text = box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    poll.start();
    bool ran = false;
    QTimer::singleShot(0, [&] {
        const auto done = qScopeGuard([&] { ran = true; }); // also when the action raises
        action();
    });
    if (!QTest::qWaitFor([&] { return ran; }, BoxTimeoutMs))
        qWarning("the action did not return within 10 s");
    if (box == Box::Expected) {
        (void)QTest::qWaitFor([&] { return seen.shown; }, BoxTimeoutMs);
    } else {
        // An error is shown by the application's handler right after the handler that raised
        // it, before the event loop takes the next event.
        bool past = false;
        QTimer::singleShot(0, [&] { past = true; });
        (void)QTest::qWaitFor([&] { return past; }, BoxTimeoutMs);
    }
    return seen;
}

QStringList listed(TForm1& form) {
    QStringList out;
    for (int i = 0; i < form.mp3List->items().count(); ++i)
        out << QFile::decodeName(form.mp3List->items().item(i));
    return out;
}

} // namespace

class TestBrowseFolder : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void choosingAFolderListsItsTracks();
    void cancelChangesNothing();
    void rootKeepsSingleSlash();
    void choosingTheSameFolderRereadsIt();
    void folderNameThatIsNotUtf8KeepsItsBytes();
    void folderNameThatCannotBeToldShowsAMessage();
    void theDialogWritesNothingIntoTheHomeFolder_data();
    void theDialogWritesNothingIntoTheHomeFolder();

private:
    QTemporaryDir home;
};

// The dialog opens at the home folder and Qt finds its settings there once, at their first
// use: a home folder of the suite's own from the start, so that no test reaches the user's.
void TestBrowseFolder::initTestCase() {
    QVERIFY(home.isValid());
    qputenv("HOME", QFile::encodeName(home.path()));
    qunsetenv("XDG_CONFIG_HOME");
}

void TestBrowseFolder::choosingAFolderListsItsTracks() {
    QTemporaryDir dir;
    QVERIFY(fixtures::writeFile(dir.filePath("x.mp3"), "x"));
    TForm1 form;
    QString caption;
    answerFolderDialog([&] { form.btnOpenFolder->click(); }, dir.path(), &caption);
    QCOMPARE(caption, QString("Choose a folder with mp3 files"));
    QCOMPARE(form.txtFolder->caption(), QFile::encodeName(dir.path()) + '/');
    QCOMPARE(form.txtFolder->text(), dir.path() + '/');
    QCOMPARE(listed(form), QStringList{"x.mp3"});
}

void TestBrowseFolder::cancelChangesNothing() {
    TForm1 form;
    const QByteArray folder = form.txtFolder->caption();
    const QStringList before = listed(form);
    answerFolderDialog([&] { form.btnOpenFolder->click(); }, QString());
    QCOMPARE(form.txtFolder->caption(), folder);
    QCOMPARE(listed(form), before);
}

void TestBrowseFolder::rootKeepsSingleSlash() {
    QByteArray chosen;
    answerFolderDialog([&] { chosen = BrowseFolder("Pick", BIF_RETURNONLYFSDIRS); }, "/");
    QCOMPARE(chosen, QByteArray("/"));
}

void TestBrowseFolder::choosingTheSameFolderRereadsIt() {
    QTemporaryDir dir;
    QVERIFY(fixtures::writeFile(dir.filePath("a.mp3"), "a"));
    TForm1 form;
    answerFolderDialog([&] { form.btnOpenFolder->click(); }, dir.path());
    QCOMPARE(form.txtFolder->text(), dir.path() + "/");
    QCOMPARE(listed(form), QStringList{"a.mp3"});
    QVERIFY(fixtures::writeFile(dir.filePath("b.mp3"), "b"));
    answerFolderDialog([&] { form.btnOpenFolder->click(); }, dir.path());
    QCOMPARE(listed(form), (QStringList{"a.mp3", "b.mp3"}));
}

// The dialog gives the folder back as text, with U+FFFD for bytes that are not UTF-8: the
// folder's real bytes are found again, so its tracks are listed and their tags read.
void TestBrowseFolder::folderNameThatIsNotUtf8KeepsItsBytes() {
    QTemporaryDir dir;
    const QByteArray parent = QFile::encodeName(dir.path()) + '/';
    const QByteArray legacy("\xcf\xf0\xe8\xe2\xe5\xf2 \xe4\xe8\xf1\xea"); // 1251 "Привет диск"
    QVERIFY(::mkdir((parent + legacy).constData(), 0755) == 0);
    QVERIFY(
        fixtures::makeMp3(dir.filePath("t.mp3"), {440, 0.5}, {"--id3v1-only", "--tt", "Inside"}));
    QVERIFY(::rename((parent + "t.mp3").constData(), (parent + legacy + "/t.mp3").constData()) ==
            0);
    const auto removeFolder = qScopeGuard([&] {
        ::unlink((parent + legacy + "/t.mp3").constData());
        ::rmdir((parent + legacy).constData());
    });

    TForm1 form;
    const SeenBox box =
        answerWithFolderText([&] { form.btnOpenFolder->click(); },
                             dir.path() + '/' + QFile::decodeName(legacy), Box::NotExpected);
    QVERIFY2(!box.shown, qPrintable(box.text));
    QCOMPARE(form.txtFolder->caption(), parent + legacy + '/');
    QCOMPARE(listed(form), QStringList{"t.mp3"});
    form.mp3List->setItemIndex(0);
    QCOMPARE(form.edTitle->text(), QString("Inside"));
}

// Two names whose bytes both show as the same text: which one was chosen cannot be told, and
// the player says so rather than listing nothing.
void TestBrowseFolder::folderNameThatCannotBeToldShowsAMessage() {
    QTemporaryDir dir;
    const QByteArray parent = QFile::encodeName(dir.path()) + '/';
    for (const QByteArray name : {QByteArray("a\xff"), QByteArray("a\xfe")})
        QVERIFY(::mkdir((parent + name).constData(), 0755) == 0);
    const auto removeFolders = qScopeGuard([&] {
        ::rmdir((parent + "a\xff").constData());
        ::rmdir((parent + "a\xfe").constData());
    });
    TForm1 form;
    const QByteArray folder = form.txtFolder->caption();
    const QStringList before = listed(form);
    const SeenBox box = answerWithFolderText([&] { form.btnOpenFolder->click(); },
                                             dir.path() + "/a\uFFFD", Box::Expected);
    QVERIFY(box.shown);
    QVERIFY2(box.text.contains("Cannot open folder"), qPrintable(box.text));
    QCOMPARE(form.txtFolder->caption(), folder);
    QCOMPARE(listed(form), before);
}

void TestBrowseFolder::theDialogWritesNothingIntoTheHomeFolder_data() {
    QTest::addColumn<bool>("choose");
    QTest::newRow("a folder chosen") << true;
    QTest::newRow("cancelled") << false;
}

// Qt's own dialog keeps its history and view in the home folder's settings, unless told not
// to: nothing is made in the home folder, by this test's dialogs or any before them.
void TestBrowseFolder::theDialogWritesNothingIntoTheHomeFolder() {
    QFETCH(bool, choose);
    QTemporaryDir music;
    QVERIFY(fixtures::writeFile(music.filePath("x.mp3"), "x"));
    TForm1 form;
    for (int start = 0; start < 2; ++start) {
        answerFolderDialog([&] { form.btnOpenFolder->click(); }, choose ? music.path() : QString());
        QCOMPARE(form.txtFolder->caption() == QFile::encodeName(music.path()) + '/', choose);
    }
    QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

SORVELIN_TEST_MAIN(TestBrowseFolder)
#include "tst_browsefolder.moc"
