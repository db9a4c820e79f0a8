#include "tracks/browsefolder.h"

#include "app/unit1.h"
#include "platform/controls/listbox.h"
#include "platform/controls/statictext.h"
#include "platform/system/diskreads.h"
#include "platform/system/shell.h"
#include "tracks/folderreads.h"

#include <QFile>
#include <QString>
#include <memory>

QByteArray BrowseFolder(const QString& Title, std::uint32_t Flags) {
    // Our chooser only ever offers file-system folders, which is all that Flags can ask for.
    (void)Flags;
    QByteArray path = chooseFolder(Title);
    if (path.isEmpty())
        return path;
    if (!path.endsWith('/'))
        path += '/';
    return path;
}

void TForm1::btnOpenFolderClick() {
    const QByteArray folder = BrowseFolder("Choose a folder with mp3 files", BIF_RETURNONLYFSDIRS);
    if (folder.isEmpty())
        return;
    // Its bytes are told and it is listed off the window's thread: its disk may not answer.
    auto read = std::make_shared<PathRead>();
    read->given = folder;
    folderReads_->run(
        "Cannot open folder \"" + QFile::decodeName(folder).toStdString() +
            "\": its disk does not answer",
        [read](const std::atomic<bool>&) { readChosenFolder(*read); },
        [this, read] {
            if (read->error)
                std::rethrow_exception(read->error);
            showFolder(*read);
        });
}
