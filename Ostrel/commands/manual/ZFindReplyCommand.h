#pragma once
// ZFindReplyCommand: looks for the replies the user sent to each chosen
// message and opens every reply it finds in a viewer window. A reply is a
// message whose In-Reply-To names the message's Message-ID. The search
// stops at the first place that holds one: the Outbox of the message's own
// account, that of the account the message was addressed to, the Outbox of
// every other mail account (each with its subfolders, searched last to
// first), and last the message's own folder, where only replies from one of
// the user's addresses count. Folders that vanished are passed over;
// finding nothing is no failure.
//
// Made on the poster's thread, run once on a job thread; the viewer windows
// are opened on the main thread while the job thread waits. An abort stops
// before the next message or folder and aborts the running search. Owned
// through std::shared_ptr.

#include "Ostrel/commands/message/ZMessageCommand.h"

class ZSearchTerm;

class ZFindReplyCommand : public ZMessageCommand {
    Z_OBJECT(ZFindReplyCommand)
public:
    using ZMessageCommand::ZMessageCommand;

    // "Error occurred while finding a reply."
    QString errorTitle() const override;

    // Searches the folder (one that holds messages) with the term, opens
    // each match in order and answers whether there was any. Without a
    // match and when recursive, the direct subfolders follow, last first,
    // down the tree, until one finds something. False for a null term or
    // folder and once aborted.
    bool openRepliesWithTerm(const std::shared_ptr<ZSearchTerm> &term, const std::shared_ptr<ZFolder> &folder,
                             bool recursively);

protected:
    void doInvoke() override;

private:
    void findRepliesTo(const std::shared_ptr<ZMessage> &message);
    // The step's folder searched; a folder that is gone counts as nothing
    // found.
    template <typename FolderOf>
    bool searchStep(const std::shared_ptr<ZSearchTerm> &term, bool recursively, const FolderOf &folderOf);
    void open(const std::shared_ptr<ZMessage> &message);
};
