#pragma once
// ZIMAPUpdateSubfoldersCommand: brings the mirror's folder list below one
// folder up to date with the server's (the empty name: the whole account),
// after making sure the Inbox and the reserved folders exist
// (ZIMAPFolderTreeSync). A modified account is saved on the main thread.
// Job admission refuses one while a waiting or running update covers it.

#include "Ostrel/commands/base/ZCommandFamilies.h"

class ZIMAPUpdateSubfoldersCommand : public ZIMAPAccountCommand {
    Z_OBJECT(ZIMAPUpdateSubfoldersCommand)
public:
    ZIMAPUpdateSubfoldersCommand(std::shared_ptr<ZObject> account, const QString &folderName);

    const QString &folderName() const { return _fullName; }
    QString errorTitle() const override;

    // The account commands' equality and the same folder name.
    bool isEqual(const ZObject &other) const override;
    // The IMAP account commands' scope, its family's bit and the folder name.
    ZCommandScope commandScope() const override;
    // True when the other is an update of this command's class or a
    // subclass whose scope this one's covers (ostrel::coversFolderList).
    bool coversWorkScopeOf(const ZObject &other) const;

protected:
    void doInvoke() override;

private:
    const QString _fullName;
};
