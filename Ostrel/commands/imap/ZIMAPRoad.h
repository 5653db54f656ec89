#pragma once
// ZIMAPRoad: the two roads every change of an IMAP account's folders and
// messages takes. Online, the change is made on the server by an inline
// command run as the calling command's subcommand, then mirrored where the
// server change does not bring the mirror along, and the target folder gets
// a queued update; offline, it goes to the account's offline command cache,
// which changes the mirror at once and logs the change for replay.
//
// The operations take the calling command first: the command base lies
// below the mirror and the accounts' commands, so these are not members of
// ZCommand. Message operations and the folder update hold the account's
// online status (waiting while a change of status is in progress, until
// the change releases its lock or the command is aborted) and give it back
// also when they raise; the folder operations run their inline command directly. A
// failed or cancelled server step raises (a cancel as ZUserAbortException)
// before the mirror is touched. After an online copy, move or append the
// target's flag caches remember the flags it may not keep (ZIMAPFlagCaches:
// by the UIDs of the server's COPYUID or APPENDUID answer, else, and for
// appended messages the answer pairs with no UID, by message key).
//
// Folders are mirror folders of the account (their full name is the
// server's); messages are their mirror messages (UID -1 for a message made
// offline), except for append, which takes any messages. Runs on the
// calling command's thread.

#include <QString>
#include <memory>
#include <optional>

#include "ZMessage/store/ZFolder.h"

class ZCommand;
class ZFlags;
class ZIMAPAccount;
class ZIMAPRoadServices;
class ZMutableSequenceSet;

class ZIMAPRoad {
public:
    using Account = std::shared_ptr<ZIMAPAccount>;
    using Folder = std::shared_ptr<ZFolder>;

    // The account commands the road uses; null: none (every operation then
    // raises NSInternalInconsistencyException).
    static void setServices(std::shared_ptr<ZIMAPRoadServices> services);
    static std::shared_ptr<ZIMAPRoadServices> services();

    static void createFolder(ZCommand &command, const Folder &parent, const QString &name, quint64 type,
                             const Account &account);
    static void renameFolder(ZCommand &command, const Folder &folder, const Folder &toFolder, const Account &account);
    static void deleteFolder(ZCommand &command, const Folder &folder, const Account &account);
    static void subscribeToFolder(ZCommand &command, const Folder &folder, const Account &account);
    static void unsubscribeFromFolder(ZCommand &command, const Folder &folder, const Account &account);
    static void takeAccountOnlineTemporarily(ZCommand &command, const Account &account);

    // Takes the online-status hold, waiting while it is refused: the
    // release of the status lock and the command's abort both wake the wait.
    // Raises ZUserAbortException "Aborted" when the command aborts meanwhile.
    static void disableOnlineStatusChange(ZCommand &command, const Account &account);
    static void enableOnlineStatusChange(const Account &account);

    static void addFlags(ZCommand &command, const std::shared_ptr<ZFlags> &flagsToAdd,
                         const std::shared_ptr<ZFlags> &flagsToRemove, const ZMessageList &messages,
                         const Folder &folder, const Account &account);
    // The plain forms, for server messages (a ZIMAPMessage of the folder a
    // mail check holds open): the server is changed at once over that
    // folder, with no online hold and no offline road (the messages exist
    // only while the folder is open, so the account is online). The copy
    // and move remember the flags the target may not keep and queue its
    // update, as the mirror forms do; the move is the copy, then the delete.
    static void addFlagsToServerMessages(ZCommand &command, const std::shared_ptr<ZFlags> &flagsToAdd,
                                         const std::shared_ptr<ZFlags> &flagsToRemove, const ZMessageList &messages,
                                         const Folder &folder, const Account &account);
    static void copyServerMessages(ZCommand &command, const ZMessageList &messages, const Folder &from,
                                   const Folder &to, const Account &account);
    static void moveServerMessages(ZCommand &command, const ZMessageList &messages, const Folder &from,
                                   const Folder &to, const Account &account);
    static void deleteServerMessages(ZCommand &command, const ZMessageList &messages, const Folder &from,
                                     const Account &account);

    static void copyUIDMessages(ZCommand &command, const ZMessageList &messages, const Folder &from, const Folder &to,
                                const Account &account);
    static void moveUIDMessages(ZCommand &command, const ZMessageList &messages, const Folder &from, const Folder &to,
                                const Account &account);
    static void deleteUIDMessages(ZCommand &command, const ZMessageList &messages, const Folder &from,
                                  const Account &account);
    static void appendMessages(ZCommand &command, const ZMessageList &messages, const Folder &to, bool create,
                               const Account &account);
    static void updateMessagesInFolder(ZCommand &command, const Folder &folder, const Account &account);
    static void flushQueuedUpdateMessagesCommands();

    // The UIDs (0 or more) of the messages in their order; null for null
    // messages. Messages without UID go to *withoutUID when given (made at
    // the first one; stays null without any). Coalescing sorts and merges.
    static std::shared_ptr<ZMutableSequenceSet> splitMessagesByUID(const ZMessageList *messages, bool coalesce,
                                                                   std::optional<ZMessageList> *withoutUID);
};
