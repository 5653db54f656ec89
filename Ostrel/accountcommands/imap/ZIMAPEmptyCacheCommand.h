#pragma once
// ZIMAPEmptyCacheCommand: empties one folder of an IMAP account's mirror:
// removes its downloaded message files (they are fetched again when
// needed), or, unless only those are asked for, the records of its
// messages that have a UID too (messages made offline stay for the replay).
// Nothing goes to the server, but the command borrows a connection of the
// pool for the folder's name, so that no update or fetch of that folder
// runs meanwhile. A folder that no longer exists is no failure.
//
// On its job thread, one run at a time.

#include <QString>

#include "Ostrel/commands/base/ZCommandFamilies.h"

class ZIMAPEmptyCacheCommand : public ZIMAPAccountCommand {
    Z_OBJECT(ZIMAPEmptyCacheCommand)
public:
    ZIMAPEmptyCacheCommand(std::shared_ptr<ZObject> account, const QString &folderName, bool cachedFilesOnly);

    QString folderNameToSelect() const override { return _fullName; }
    QString errorTitle() const override;
    bool isEqual(const ZObject &other) const override;

protected:
    void doInvoke() override;

private:
    const QString _fullName;
    const bool _cachedFilesOnly;
};
