// The ADD button: the folder chooser, cancelling it, and the list it refills.
#include "app/unit1.h"
#include "platform/listbox.h"
#include "platform/mediaplayer.h"
#include "platform/statictext.h"
#include "support/fixtures.h"
#include "support/modal.h"
#include "support/testmain.h"
#include "tracks/browsefolder.h"

#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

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
    void choosingAFolderListsItsTracks();
    void cancelChangesNothing();
    void rootKeepsSingleSlash();
    void choosingTheSameFolderRereadsIt();
};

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

SORVELIN_TEST_MAIN(TestBrowseFolder)
#include "tst_browsefolder.moc"
