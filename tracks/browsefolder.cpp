#include "tracks/browsefolder.h"

#include "app/unit1.h"
#include "platform/controls/listbox.h"
#include "platform/controls/statictext.h"
#include "platform/system/shell.h"
#include "tracks/fillmp3list.h"

#include <QString>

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
    txtFolder->setCaption(folder);
    FillMp3List(folder, mp3List->items(), folderCovers);
}
