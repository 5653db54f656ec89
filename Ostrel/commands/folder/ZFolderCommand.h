#pragma once
// ZFolderCommand: the base of the commands bound to one folder. It watches
// the folder's store from construction to destruction and aborts itself
// when the folder is deleted, when it or a folder above it is renamed, or
// when the store's connection closes; the next hasAborted test ends the work
// quietly. The notices come on whatever thread changed the store and only
// set the abort flag.
//
// Owned through std::shared_ptr; the watched folder is set on the poster's
// thread and not changed while the command runs.

#include "Ostrel/commands/base/ZCommand.h"
#include "ZMessage/store/ZFolder.h"

class ZFolderCommand : public ZCommand {
    Z_OBJECT(ZFolderCommand)
public:
    explicit ZFolderCommand(const std::shared_ptr<ZFolder> &folder);
    ~ZFolderCommand() override;

    const std::shared_ptr<ZFolder> &folder() const { return _folder; }
    // Same object; or one of this class or a subclass (asked of the other)
    // whose folder is the same or equal.
    bool isEqual(const ZObject &other) const override;
    size_t hash() const override;

    // Drops the cached header data of a message read for a scan (mirror,
    // local and IMAP messages keep it).
    static void flushMessageCache(const std::shared_ptr<ZMessage> &message);

protected:
    // Replaces the watched folder (null: none). The registrations are
    // owned by this object's address; a subclass that watches more under it
    // removes them in its own destructor, before its members go.
    void setFolder(const std::shared_ptr<ZFolder> &folder);

private:
    std::shared_ptr<ZFolder> _folder;
};
