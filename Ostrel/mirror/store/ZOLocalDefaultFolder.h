#pragma once
// ZOLocalDefaultFolder: the root of the mirror: the store's directory, with
// the empty full name, its own FolderInfo.plist and no message cache. It
// cannot be opened (it holds no messages), deleted or renamed; a name
// looked up in it is a full name.

#include <memory>

#include "Ostrel/mirror/store/ZOLocalFolder.h"

class ZOLocalDefaultFolder : public ZOLocalFolder {
    Z_OBJECT(ZOLocalDefaultFolder)
public:
    ZOLocalDefaultFolder(const std::shared_ptr<ZOLocalStore> &store, const std::shared_ptr<ZFile> &root);
    static std::shared_ptr<ZOLocalDefaultFolder> folderWithStore(const std::shared_ptr<ZOLocalStore> &store);

    QString name() const override { return QString(""); }
    std::shared_ptr<ZFolder> parentFolder() override { return nullptr; }
    std::shared_ptr<ZFolder> folderForName(const QString &name) override;
    // Answer false and change nothing.
    bool deleteFolder(bool) override { return false; }
    bool renameTo(const std::shared_ptr<ZFolder> &) override { return false; }
};
