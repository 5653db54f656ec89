#pragma once
// The user's folder management: ZFolderCreateCommand, ZFolderRenameCommand,
// ZFolderMoveCommand (one rename per folder, run inline) and
// ZFolderDeleteCommand (whole subtrees, deepest first). The folders are
// those of an account's local store: an IMAP account's mirror, where the
// server changes first through the IMAP road (with the subscription), or a
// POP3 or local account's directory store. A POP3 account's Remote folder
// takes no subfolders. A server change whose local step then fails stays
// on the server (logged) until the next folder update.
//
// Made on the poster's thread, run on one job thread; the move and delete
// test the abort before each folder, the delete also before each subfolder
// and before the folder itself.

#include <QString>

#include "Ostrel/commands/base/ZCommand.h"
#include "ZMessage/store/ZFolder.h"

class ZFolderCreateCommand : public ZCommand {
    Z_OBJECT(ZFolderCreateCommand)
public:
    ZFolderCreateCommand(const std::shared_ptr<ZFolder> &parentFolder, const QString &name,
                         quint64 type = ZFolder::HoldsMessages);
    QString errorTitle() const override;
    bool isEqual(const ZObject &other) const override;

protected:
    void doInvoke() override;

private:
    const std::shared_ptr<ZFolder> _parentFolder;
    const QString _name;
    const quint64 _type;
};

class ZFolderRenameCommand : public ZCommand {
    Z_OBJECT(ZFolderRenameCommand)
public:
    // The new name is relative to the parent, or a full name from the
    // store's root when it begins with "/". The parent defaults to the
    // folder's own; the index is its place among the parent's children.
    ZFolderRenameCommand(const std::shared_ptr<ZFolder> &folder, const QString &name, quint64 index,
                         const std::shared_ptr<ZFolder> &parentFolder = nullptr);
    QString errorTitle() const override;
    // Folders, names and parents equal; the index is not compared.
    bool isEqual(const ZObject &other) const override;

protected:
    void doInvoke() override;

private:
    const std::shared_ptr<ZFolder> _folder;
    const QString _name;
    const quint64 _index;
    const std::shared_ptr<ZFolder> _parentFolder;
};

class ZFolderMoveCommand : public ZCommand {
    Z_OBJECT(ZFolderMoveCommand)
public:
    ZFolderMoveCommand(const ZFolderList &folders, const std::shared_ptr<ZFolder> &toFolder, quint64 index);
    QString errorTitle() const override;
    bool isEqual(const ZObject &other) const override;

protected:
    void doInvoke() override;

private:
    const ZFolderList _folders;
    const std::shared_ptr<ZFolder> _folder;
    const quint64 _index;
};

class ZFolderDeleteCommand : public ZCommand {
    Z_OBJECT(ZFolderDeleteCommand)
public:
    explicit ZFolderDeleteCommand(const ZFolderList &folders);
    QString errorTitle() const override;
    bool isEqual(const ZObject &other) const override;

protected:
    void doInvoke() override;
    void deleteFolderRecursively(const std::shared_ptr<ZFolder> &folder);
    // All messages of a POP3 or local account's folder, their POP3 UIDs
    // marked deleted from the Trash (not for the Remote folder).
    void deleteMessagesInFolder(const std::shared_ptr<ZFolder> &folder);

private:
    const ZFolderList _folders;
};
