#pragma once
// What the rule actions share (ZRuleActionPerformer's files): the message
// guard, the applying command, the message's account, the body download
// and the flag change by account kind. Job thread of the applying command.

#include <QString>
#include <memory>

class ZAccount;
class ZCommand;
class ZFlags;
class ZFolder;
class ZMessage;
class ZMessageAction;
class ZRuleAction;

namespace ostrel::actions {

// False for a null or expunged message and one marked Deleted: those are
// left alone.
bool passesMessageGuard(const std::shared_ptr<ZMessage> &message);
// The command whose job runs on this thread (the one applying the rules),
// so that an abort of it reaches the inline server steps; a command of its
// own when the rules run outside a command's job.
std::shared_ptr<ZCommand> applyingCommand();
// Runs the step inline as the command's subcommand and gives the command
// back the subcommand it was running (rules act in the middle of a step of
// the applying command, whose abort must still reach that step after).
void runInline(ZCommand &command, const std::shared_ptr<ZCommand> &step);
// The account of the message's folder, else of its session; null without.
std::shared_ptr<ZAccount> accountOfMessage(const std::shared_ptr<ZMessage> &message);
std::shared_ptr<ZAccount> accountOfFolder(const std::shared_ptr<ZFolder> &folder);
bool sameAccount(const std::shared_ptr<ZAccount> &a, const std::shared_ptr<ZAccount> &b);
// Fetches a missing IMAP body; raises NSGenericException "Some messages
// have not been downloaded ..." when its account is offline.
void loadMessage(const std::shared_ptr<ZMessage> &message);
// Removes, then adds, on the server and in the mirror or offline cache as
// the account's kind says; either set may be null.
void changeFlags(const std::shared_ptr<ZMessage> &message, const std::shared_ptr<ZFlags> &flagsToAdd,
                 const std::shared_ptr<ZFlags> &flagsToRemove);
// The target folder as it is now; null (logged once per target) when it is
// gone or its account is.
std::shared_ptr<ZFolder> targetFolder(const ZMessageAction &action);
// The action's name for log lines ("-[ZCopyAction copyMessage:]").
QString logName(const ZRuleAction &action, const char *operation);

} // namespace ostrel::actions
