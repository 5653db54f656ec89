#pragma once
// ZStandInIMAPRoadServices: stands in for the IMAP account commands the
// road needs (ZIMAPRoadServices) until they land. Each inline command is a
// ZStandInIMAPServerCommand that borrows a store from the account's pool and
// does its one server step with the store's ZIMAPFolder: CREATE, RENAME,
// DELETE, (UN)SUBSCRIBE. The message commands (flags, copy, move, delete,
// append), the folder update and the offline command cache are the account
// commands' own (ZIMAPCommandServices).
//
// Any thread.

#include <QHash>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>

#include "Ostrel/commands/base/ZCommandFamilies.h"
#include "Ostrel/accountcommands/imap/ZIMAPCommandServices.h"

class ZIMAPStore;

class ZStandInIMAPServerCommand : public ZIMAPAccountCommand {
    Z_OBJECT(ZStandInIMAPServerCommand)
public:
    // The step gets the lent, connected store; null for a step that needs
    // none.
    using Step = std::function<void(ZStandInIMAPServerCommand &command, ZIMAPStore *store)>;
    ZStandInIMAPServerCommand(std::shared_ptr<ZObject> account, QString folderNameToSelect, bool needsStore,
                              Step step);

    QString folderNameToSelect() const override { return _folderNameToSelect; }

protected:
    void doInvoke() override;

private:
    const QString _folderNameToSelect;
    const bool _needsStore;
    const Step _step;
};

class ZStandInIMAPRoadServices : public ZIMAPCommandServices {
public:
    ZStandInIMAPRoadServices();
    ~ZStandInIMAPRoadServices() override;

    std::shared_ptr<ZCommand> createFolderCommand(const Account &account, const QString &parentName,
                                                  const QString &name, quint64 type) override;
    std::shared_ptr<ZCommand> renameFolderCommand(const Account &account, const QString &folderName,
                                                  const QString &newFolderName) override;
    std::shared_ptr<ZCommand> deleteFolderCommand(const Account &account, const QString &folderName) override;
    std::shared_ptr<ZCommand> subscribeCommand(const Account &account, const QString &folderName,
                                               bool subscribed) override;
};
