#pragma once

#include "platform/system/uniquefd.h"

#include <QByteArray>

// The player's own folder for the covers it saves, $XDG_RUNTIME_DIR/sorvelin-PID. Made on
// first use and used only through its descriptor, so that nothing planted at its name (a
// symbolic link, another user's folder) is written through. It is locked while the player
// runs: a folder of the same name that passes the checks and is not locked was left by a player
// that is gone (PIDs repeat, across containers too) and is cleared and used. Removed, with
// what it holds, when this goes. When it is first made, the folders that killed players left
// beside it (named alike for a PID that no process has, not locked, the user's alone) go.
class CoverFolder {
public:
    // runtimeDir: $XDG_RUNTIME_DIR; name: the folder's name in it.
    CoverFolder(QByteArray runtimeDir, QByteArray name);
    ~CoverFolder();
    CoverFolder(const CoverFolder&) = delete;
    CoverFolder& operator=(const CoverFolder&) = delete;

    // Whether the folder can be written: made and checked on the first call, which says on
    // standard error why not.
    bool usable();
    QByteArray path() const { return runtimeDir_ + '/' + name_; }

    // Writes a new file of data (at most once under a name); false on failure, with nothing
    // left behind.
    bool write(const QByteArray& file, const QByteArray& data);
    void remove(const QByteArray& file);

private:
    bool open();
    void clear();

    const QByteArray runtimeDir_;
    const QByteArray name_;
    bool tried_ = false;
    UniqueFd folder_;
};
