#pragma once
// ZLocalDefaultFolder: the root folder of a local store: the root directory
// itself, with the empty full name and name, its own FolderInfo.plist and
// no messages (opening it fails as for any folder without messages). It
// cannot be deleted or renamed. Made anew on every lookup.

#include <memory>

#include "ZLocal/store/ZLocalFolder.h"

class ZLocalDefaultFolder : public ZLocalFolder {
    Z_OBJECT(ZLocalDefaultFolder)
public:
    explicit ZLocalDefaultFolder(const std::shared_ptr<ZLocalStore> &store);
    static std::shared_ptr<ZLocalDefaultFolder> folderWithStore(const std::shared_ptr<ZLocalStore> &store);

    QString name() const override { return QString(""); }
    QString fullName() const override { return QString(""); }
    std::shared_ptr<ZFolder> parentFolder() override { return nullptr; }
    // Do nothing and answer false.
    bool deleteFolder(bool) override { return false; }
    bool renameTo(const std::shared_ptr<ZFolder> &) override { return false; }
};
