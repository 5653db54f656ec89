#pragma once
// How the program opens the Accounts preference pane (a bundle it loads,
// never links): the preferences window selects the pane by its identifier,
// and a notice asks the pane to begin a new account. Used by the main
// window's empty state and the Accounts menu item. Main thread only.

#include <QString>
#include <memory>

class ZAccount;

// "com.pellwick.Ostrel.Accounts".
extern const QString ZAccountsPaneIdentifier;
// Posted after the pane was selected: it begins a new account. No object.
extern const QString ZAccountsPaneShouldAddAccountNotification;
// Posted after the pane was selected: it shows the account whose identifier
// is under ZAccountsPaneAccountIdentifierKey in the user information.
extern const QString ZAccountsPaneShouldSelectAccountNotification;
extern const QString ZAccountsPaneAccountIdentifierKey;

namespace ostrel {

enum class ZAccountsPaneStart { ShowList, AddAccount };

// Shows the preferences window on the Accounts pane, on the account with the
// identifier when one is given (the list's start otherwise); false (logged by
// the window) when the pane is not installed or the shown pane may not be left.
bool showAccountsPane(ZAccountsPaneStart start = ZAccountsPaneStart::ShowList, const QString &accountIdentifier = {});

// Shows the preferences window on the Accounts pane, then asks the pane by
// name to select the account (selectAccount) and open its editor
// (editClicked). False when the pane is not installed or the shown pane may
// not be left; a pane that does not answer is logged.
bool editAccountInPane(const std::shared_ptr<ZAccount> &account);

} // namespace ostrel
