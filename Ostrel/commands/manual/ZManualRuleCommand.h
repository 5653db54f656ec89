#pragma once
// ZManualRuleCommand: applies one rule, or every rule marked "manual on
// all", to the messages the user chose, one message after the other. A body
// an IMAP mirror has not got yet is downloaded first when the account is
// online; offline the rules see the message as the mirror holds it. Rules
// act through the rule manager, which works on a copy of its list; a
// message a rule moved or deleted meanwhile is passed over. Its family
// (ZCommandFamily::ManualRule) keeps job admission from running two at once.
//
// Made on the poster's thread, run once on a job thread, aborted from any
// (the abort is seen before the next message and cancels a download under
// way). Owned through std::shared_ptr.

#include "Ostrel/commands/message/ZMessageCommand.h"

class ZRule;

class ZManualRuleCommand : public ZMessageCommand {
    Z_OBJECT(ZManualRuleCommand)
public:
    // A null rule applies every active rule of the "manual on all" type.
    ZManualRuleCommand(const ZMessageList &messages, const ZFolderList &folders, std::shared_ptr<ZRule> rule);

    const std::shared_ptr<ZRule> &rule() const { return _rule; }
    // "Error occurred while applying rules to messages."
    QString errorTitle() const override;
    // The manual-rule family; no account, no folder.
    ZCommandScope commandScope() const override;
    // The message commands' test, and the same or an equal rule (null
    // equals only null).
    bool isEqual(const ZObject &other) const override;

    // Downloads the message's missing body only when its account is online;
    // raises the download's failure.
    void loadMessageIfOnline(const std::shared_ptr<ZMessage> &message);

protected:
    void doInvoke() override;

private:
    const std::shared_ptr<ZRule> _rule;
};
