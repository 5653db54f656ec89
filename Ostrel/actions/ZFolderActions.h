#pragma once
// The rule actions that move mail between folders: move, copy and extract
// to a target folder of any account, and delete (to the account's Trash,
// or at once). Folder messages go through the message commands' own steps
// for each kind of account (ZMessageMoveCommand, ZMessageCopyCommand,
// ZMessageDeleteCommand), run inline as subcommands of the applying
// command; an IMAP server message of a mail check through the road's plain
// forms; a message in no folder is appended and marked Deleted; a message
// still on a POP3 server (a download's) is appended and marked Deleted in
// the server folder, which the download then deletes there. A target that
// vanishes mid-way ends the action quietly (logged once); a message that
// left its folder meanwhile is passed over. Everything else raises.

#include <memory>

class ZDeleteAction;
class ZMessage;
class ZMessageAction;

namespace ostrel::actions {

void performFolderAction(const ZMessageAction &action, const std::shared_ptr<ZMessage> &message);
void deleteMessage(const ZDeleteAction &action, const std::shared_ptr<ZMessage> &message, bool deletesImmediately);

} // namespace ostrel::actions
