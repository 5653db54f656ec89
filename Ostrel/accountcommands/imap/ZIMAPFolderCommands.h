#pragma once
// The IMAP commands that change or read an account's folder list on the
// server, each over folders named by their mirror names:
// - ZIMAPCreateFolderCommand makes a folder under a parent folder;
// - ZIMAPRenameFolderCommand renames (or moves) a folder;
// - ZIMAPSubscribeCommand subscribes to or unsubscribes from a folder;
// - ZIMAPDeleteFolderCommand deletes one folder (never its subfolders);
// - ZIMAPGetSubscriptionsCommand lists the server's folders and the
//   subscribed ones (the subscription panel keeps it to read the results).
// They change the server only: the folder commands of commands/folder/
// run the first four inline through the IMAP road and change the mirror
// themselves. Each borrows a connection from the account's pool and works
// in the frame of ZIMAPCommandFrame; server folders are always made from
// the mapped name, never taken from the folder selected on the
// connection. Refusals read as the user should see them ("The folder with
// the name "Foo" already exists.", "IMAP Protocol Error: <the server's
// text>", ...).
//
// On the command's job thread (or inline on its caller's), one run at a
// time; the list's results are read after invoke.

#include <QString>
#include <memory>

#include "Ostrel/commands/base/ZCommandFamilies.h"
#include "ZMessage/store/ZFolder.h"

// The most DELETE rounds for one folder: a server that keeps listing a
// folder it said it deleted is not asked for ever.
inline constexpr int ZIMAPMaxDeleteRounds = 3;

class ZIMAPCreateFolderCommand : public ZIMAPAccountCommand {
    Z_OBJECT(ZIMAPCreateFolderCommand)
public:
    // parentFullName: the parent's mirror name, empty for the top level;
    // name: the new folder's own name; type: ZFolder type bits.
    ZIMAPCreateFolderCommand(std::shared_ptr<ZObject> account, const QString &parentFullName, const QString &name,
                             quint64 type = ZFolder::HoldsMessages);

    QString errorTitle() const override;
    bool isEqual(const ZObject &other) const override;

protected:
    // A name holding "/" or the server's delimiter is refused before
    // CREATE goes out ("The name ... holds the separator ..."): it would
    // make other folders than the one asked for. The new folder is not
    // subscribed here.
    void doInvoke() override;

private:
    const QString _parentFullName;
    const QString _name;
    const quint64 _type;
};

class ZIMAPRenameFolderCommand : public ZIMAPAccountCommand {
    Z_OBJECT(ZIMAPRenameFolderCommand)
public:
    ZIMAPRenameFolderCommand(std::shared_ptr<ZObject> account, const QString &fullName, const QString &newFullName);

    QString folderNameToSelect() const override { return _fullName + u'/'; }
    QString errorTitle() const override;
    bool isEqual(const ZObject &other) const override;

protected:
    void doInvoke() override;

private:
    const QString _fullName;
    const QString _newFullName;
};

class ZIMAPSubscribeCommand : public ZIMAPAccountCommand {
    Z_OBJECT(ZIMAPSubscribeCommand)
public:
    ZIMAPSubscribeCommand(std::shared_ptr<ZObject> account, const QString &fullName, bool subscribed);

    QString folderNameToSelect() const override { return _fullName + u'/'; }
    QString errorTitle() const override;
    bool isEqual(const ZObject &other) const override;

protected:
    // A refusal is raised with the server's text (reworded once).
    void doInvoke() override;

private:
    const QString _fullName;
    const bool _subscribed;
};

class ZIMAPDeleteFolderCommand : public ZIMAPAccountCommand {
    Z_OBJECT(ZIMAPDeleteFolderCommand)
public:
    ZIMAPDeleteFolderCommand(std::shared_ptr<ZObject> account, const QString &fullName);

    QString folderNameToSelect() const override { return _fullName + u'/'; }
    QString errorTitle() const override;
    bool isEqual(const ZObject &other) const override;

protected:
    // A folder that does not exist counts as deleted. A folder the server
    // keeps as a folder-only entry without subfolders after DELETE is
    // deleted again, at most ZIMAPMaxDeleteRounds times in all; still
    // listed then, the command fails naming the folder.
    void doInvoke() override;

private:
    const QString _fullName;
};

class ZIMAPGetSubscriptionsCommand : public ZIMAPAccountCommand {
    Z_OBJECT(ZIMAPGetSubscriptionsCommand)
public:
    explicit ZIMAPGetSubscriptionsCommand(std::shared_ptr<ZObject> account);

    // After invoke: the server folder the lists were taken under (the
    // account's path prefix, else the store's root), every folder below it
    // and the subscribed ones; the Inbox in front of each when the server
    // has it (subscribed, for the second) but lists it elsewhere. Null and
    // empty before.
    std::shared_ptr<ZFolder> defaultFolder() const { return _defaultFolder; }
    ZFolderList folders() const { return _folders; }
    ZFolderList subscribedFolders() const { return _subscribedFolders; }
    QString errorTitle() const override;

protected:
    void doInvoke() override;

private:
    std::shared_ptr<ZFolder> _defaultFolder;
    ZFolderList _folders;
    ZFolderList _subscribedFolders;
};
