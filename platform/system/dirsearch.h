#pragma once

#include <QByteArray>
#include <vector>

// Names of the entries of Folder whose names end with Extension (".mp3") in any letter case,
// of any kind (files, folders, links, hidden names), in the order an NTFS volume lists them:
// by name, ignoring letter case. A folder that cannot be read gives no names.
std::vector<QByteArray> findEntries(const QByteArray& folder, const QByteArray& extension);
// The same, noting as well, from the same listing, the entries named as one of wanted (lower
// case; names compared in any letter case), in the listing's order.
std::vector<QByteArray> findEntries(const QByteArray& folder, const QByteArray& extension,
                                    const std::vector<QByteArray>& wanted,
                                    std::vector<QByteArray>* found);
