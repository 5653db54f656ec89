#pragma once
// ZMboxStore: a directory of mbox files as a store: each folder is a file
// (or a directory of them) named by its path relative to the root
// directory; the root directory itself is the default folder. It connects
// to nothing. Used by one thread at a time.

#include <QString>
#include <memory>

#include "ZMessage/store/ZStore.h"

class ZMboxStore : public ZStore {
    Z_OBJECT(ZMboxStore)
public:
    explicit ZMboxStore(const QString &rootPath = QString());
    static std::shared_ptr<ZMboxStore> storeWithRootPath(const QString &rootPath);

    // The directory the full names are relative to.
    const QString &rootPath() const { return _rootPath; }

    // The root directory.
    std::shared_ptr<ZFolder> defaultFolder() override;
    // A ZMboxFolder over rootPath/fullName (the root for an empty name).
    std::shared_ptr<ZFolder> folderForName(const QString &fullName) override;

private:
    QString _rootPath;
};
