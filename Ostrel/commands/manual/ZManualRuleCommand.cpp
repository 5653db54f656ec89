/*
 * Applies one given rule, or without one the rules of the ManualAll types, to the chosen messages
 * in turn. For each message doInvoke lets loadMessageIfOnline fetch the contents where the loader
 * wants it, runs the rule manager and then drops the cached contents. Folder updates queued on
 * this thread meanwhile are flushed once at the end.
 */
#include "Ostrel/commands/manual/ZManualRuleCommand.h"

#include "Ostrel/commands/base/ZCommandFamilies.h"
#include "Ostrel/commands/imap/ZIMAPRoad.h"
#include "Ostrel/commands/message/ZMessageLoading.h"
#include "Ostrel/mirror/store/ZOLocalMessage.h"
#include "Ostrel/rules/manager/ZRuleManager.h"
#include "Ostrel/rules/model/ZRule.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZLocal/store/ZLocalMessage.h"
#include "ZMessage/store/ZFolderNames.h"

Z_DEFINE_CLASS(ZManualRuleCommand, ZMessageCommand, 0) {}

ZManualRuleCommand::ZManualRuleCommand(const ZMessageList &messages, const ZFolderList &folders,
                                       std::shared_ptr<ZRule> rule)
    : ZMessageCommand(messages, folders), _rule(std::move(rule))
{
}

QString ZManualRuleCommand::errorTitle() const
{
    return ZLocalizedString("Command", "Error occurred while applying rules to messages.");
}

ZCommandScope ZManualRuleCommand::commandScope() const
{
    return {ZCommandFamily::ManualRule, nullptr, QString()};
}

bool ZManualRuleCommand::isEqual(const ZObject &other) const
{
    if (!ZMessageCommand::isEqual(other))
        return false;
    const auto *command = dynamic_cast<const ZManualRuleCommand *>(&other);
    if (!command)
        return false;
    const auto &theirs = command->_rule;
    // Pointer equality also covers two commands without a rule; one with a rule and one without
    // differ.
    return _rule == theirs || (_rule && theirs && _rule->isEqual(*theirs));
}

void ZManualRuleCommand::loadMessageIfOnline(const std::shared_ptr<ZMessage> &message)
{
    const auto loader = ZMessageLoading::sharedLoader();
    bool isOnline = false;
    // Loading needs a loader, its consent and an online answer; otherwise the rules run on what
    // the message already has.
    if (!loader || !loader->shouldLoadMessage(message, &isOnline) || !isOnline)
        return;
    // Through the base, so that an abort cancels the download.
    loadMessages({message});
}

void ZManualRuleCommand::doInvoke()
{
    const ZMessageList &all = messages();
    const auto manager = ZRuleManager::sharedRuleManager();
    for (qsizetype i = 0; i < all.size() && !hasAborted(); ++i) {
        const std::shared_ptr<ZMessage> &message = all.at(i);
        notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Applying rules to messages (%lu/%lu)..."),
                                        quint64(i + 1), quint64(all.size()));
        // The try sits inside the loop so that a message removed midway costs only its own turn;
        // any other exception ends the run before the flush below.
        try {
            loadMessageIfOnline(message);
            if (_rule)
                manager->applyRule(_rule, message);
            else
                manager->applyRulesOfTypes(ZRule::ManualAll, message);
            // The loaded contents go again: a long run must not keep every
            // message it saw in memory.
            if (auto mirrored = std::dynamic_pointer_cast<ZOLocalMessage>(message))
                mirrored->flushCache();
            else if (auto local = std::dynamic_pointer_cast<ZLocalMessage>(message))
                local->flushCache();
        } catch (const ZException &e) {
            // A rule may have moved or deleted it.
            if (!zb::isName(e, ZMessageRemovedException))
                throw;
        }
    }
    // Flushing after the loop lets many messages share one update, as the queue keeps at most one
    // per account and folder. After an abort the queue is left to the flush at the thread's end.
    if (!hasAborted())
        ZIMAPRoad::flushQueuedUpdateMessagesCommands();
}
