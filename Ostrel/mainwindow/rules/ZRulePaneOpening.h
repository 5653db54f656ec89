#pragma once
// How the program opens the Rules and Filters preference panes (bundles it
// loads, never links) for a message: the preferences window selects the
// pane by its identifier, then the pane is sent createNewRuleWithMessage
// (createNewFilterWithMessage) with the message, a slot taking a
// std::shared_ptr<ZMessage>, and opens its sheet for a new rule (filter)
// made for the message. Main thread only.

#include <QString>
#include <memory>

class ZMessage;

// "com.pellwick.Ostrel.Rules" and "com.pellwick.Ostrel.Filters".
extern const QString ZRulesPaneIdentifier;
extern const QString ZFiltersPaneIdentifier;

namespace ostrel {

// Shows the preferences window on the pane and asks it for a new rule
// (filter) made for the message (may be null); false (logged by the window)
// when the pane is not installed or the shown pane may not be left.
bool createNewRuleWithMessage(const std::shared_ptr<ZMessage> &message);
bool createNewFilterWithMessage(const std::shared_ptr<ZMessage> &message);

} // namespace ostrel
