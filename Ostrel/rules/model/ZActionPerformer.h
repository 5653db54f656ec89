#pragma once
// ZActionPerformer: what a stored rule action does when its rule fires. The
// action classes here only hold what the rules file stores; the work
// (flags through the IMAP road or the offline cache, moving mail, notices,
// redirects, saved attachments, user programs) needs the accounts, the
// commands and the application above this floor, so ZRuleAction hands
// itself and the message to the one performer the program installs at
// start. Without one, performing raises NSInternalInconsistencyException:
// a rule must never look as if it acted when nothing happened.
//
// Called on the job thread of the command applying the rules, with no lock
// of the rule manager held. The shared slot has its own lock, released
// before the performer is called.

#include <memory>

class ZMessage;
class ZRuleAction;

class ZActionPerformer {
public:
    virtual ~ZActionPerformer();
    // Does the action to the message (null when the rule gave none: the
    // notice, sound and program actions still act). Raises what the work
    // raises; the rule manager logs it and ends that rule's actions.
    virtual void performAction(const ZRuleAction &action, const std::shared_ptr<ZMessage> &message) = 0;

    static std::shared_ptr<ZActionPerformer> sharedPerformer();
    static void setSharedPerformer(std::shared_ptr<ZActionPerformer> performer);
};
