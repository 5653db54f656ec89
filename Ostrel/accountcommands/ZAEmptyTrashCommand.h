#pragma once
// ZAEmptyTrashCommand: empties one account's Trash: every folder below it
// is deleted (depth first), then its messages; the Trash itself stays.
// How a message or a folder goes depends on the kind of account:
// - local: the local store's folders and messages are deleted;
// - POP3: the deleted messages' UIDs are recorded as deleted from the
//   Trash (the next mail check removes them from the server as the
//   account's settings say); the Remote folder's messages are not, since
//   they mirror the server;
// - IMAP: messages through the IMAP road (on the server when online, into
//   the offline log when not); each subfolder is unsubscribed (a refusal
//   is logged) and deleted on the server before its mirror folder. While
//   the account is offline nothing reaches the server: the messages go to
//   the offline log and the subfolders are kept, which the command reports
//   as its failure once the messages are done.
// A folder that vanished meanwhile counts as deleted. An abort is tested
// before each subfolder, before each folder's own deletion and before the
// Trash's messages.
//
// Runs on its job thread; its inline IMAP commands run on the same thread.

#include "Ostrel/commands/base/ZCommandFamilies.h"
#include "ZMessage/store/ZFolder.h"

class ZAEmptyTrashCommand : public ZAccountCommand {
    Z_OBJECT(ZAEmptyTrashCommand)
public:
    using ZAccountCommand::ZAccountCommand;

    QString errorTitle() const override;

protected:
    void doInvoke() override;

private:
    void deleteMessagesInFolder(const std::shared_ptr<ZFolder> &folder);
    void deleteFolderRecursively(const std::shared_ptr<ZFolder> &folder);
};
