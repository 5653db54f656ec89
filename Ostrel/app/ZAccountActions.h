#pragma once
// ZAccountActions: the account actions of the menus and the automatic mail
// checks. Each action builds an account command (ZAccountCommandFactory) and
// posts it through the application controller; none does network work
// itself.
// - Actions: send and receive for every included mail account or for one,
//   synchronize every IMAP account or one, empty every Trash, show, hide and
//   update a POP3 account's Remote folder, send given or queued messages,
//   take every mail account online or offline. Offline accounts are asked
//   about ("Allow this", "Online", and "Ignore" or "Cancel").
// - Automatic checks: one repeating timer per distinct check interval
//   (accounts with equal intervals share it; a timer no account uses any
//   more stops), and the start-up check once the main loop is first idle.
//   Both are skipped, and the timers keep running, when the settings say so
//   with no network address (ZNetworkProbe) or on battery power
//   (ZWorkspace::providingPowerSourceType); those are asked only then.
// The timers follow the account list and each account's receiving settings
// through their notifications.
//
// Main thread only. Owned by the application's launch pieces; tests make
// their own with a timer maker they fire by hand.

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

#include "Ostrel/app/ZCheckTimer.h"
#include "Ostrel/core/ZSystemAlert.h"

class ZAccount;
class ZMailAccount;
class ZMessage;
class ZNotification;

class ZAccountActions {
public:
    explicit ZAccountActions(ZCheckTimer::Maker timerMaker = &ZCheckTimer::scheduledTimer);
    ~ZAccountActions();
    ZAccountActions(const ZAccountActions &) = delete;
    ZAccountActions &operator=(const ZAccountActions &) = delete;

    // The idle launch step: timers for the accounts that check
    // automatically, the start-up checks, and from then on the account list
    // and settings followed.
    void sendAndReceiveOnStartUp();
    // Follows the account list from now on: timers for accounts added, and
    // the account-list hook. The start-up check starts it too; the menus
    // start it when they are built, so that they never miss an account.
    void observeAccountManager();

    // Whether automatic checks may run now.
    static bool automaticChecksAllowed();

    void sendAndReceiveAll();
    // The mail account at that index of the account list; nothing for
    // another account or an index out of range.
    void sendAndReceive(qint64 accountIndex);
    // Null account: the default mail account. True when posted.
    bool sendMessages(const QList<std::shared_ptr<ZMessage>> &messages, std::shared_ptr<ZMailAccount> account);
    // Posts a send of the queued messages when the queue folder holds any.
    void sendQueuedMessagesWithAccount(const std::shared_ptr<ZMailAccount> &account, bool progressPanelToFront = true);
    // Posts a POP3 or IMAP mail check; nothing for other accounts.
    void receiveMessagesWithAccount(const std::shared_ptr<ZAccount> &account, bool progressPanelToFront = true);

    void synchronizeAll();
    void synchronize(qint64 accountIndex);
    void synchronizeAccount(const std::shared_ptr<ZMailAccount> &account);

    void emptyAllTrash();
    // Closes the Trash folders of those accounts in the main windows' folder
    // trees (hook set by the main windows); then lets the trees redraw.
    void collapseTrashesInAccounts(const QList<std::shared_ptr<ZAccount>> &accounts);
    void collapseAllTrashes();
    using TrashCollapser = std::function<bool(const QList<std::shared_ptr<ZAccount>> &accounts)>;
    void setTrashCollapser(TrashCollapser collapser) { m_trashCollapser = std::move(collapser); }

    bool showsRemoteFolderWithAccount(const std::shared_ptr<ZAccount> &account);
    void setShowsRemoteFolder(bool shows, const std::shared_ptr<ZAccount> &account);
    // The menu item of the account at that index, checked or not.
    void toggleRemoteFolderShown(qint64 accountIndex, bool itemIsOn);
    void updateRemoteFolderWithAccount(const std::shared_ptr<ZAccount> &account);

    // Tag 1: every mail account online; else every one offline.
    void toggleAllAccountsOnline(qint64 tag);
    // Every mail account online (or offline); the accounts are saved when one changed.
    static void setAllMailAccountsOnline(bool online);

    void _addTickingTimerWithAccount(const std::shared_ptr<ZMailAccount> &account);
    void _removeTickingTimerWithAccount(const std::shared_ptr<ZMailAccount> &account);
    // A receiving-settings holder changed.
    void _checkTickingTimer(const ZNotification &notification);
    void _timerTicked(ZCheckTimer &timer);
    void _accountManagerDidChange(const ZNotification &notification);
    // The quit: every timer stopped and forgotten.
    void invalidateAllTimers();

    // Account identifier to its timer.
    const QHash<QString, std::shared_ptr<ZCheckTimer>> &tickingTimers() const { return _tickingTimers; }

    // Called after the account list changed (the menus rebuild their
    // account items); set by the menus.
    void setAccountListDidChange(std::function<void()> hook) { m_accountListDidChange = std::move(hook); }

    enum class OfflineChoice { Allow, Online, Ignore };
    // The question about one offline account ("Allow this", "Online",
    // "Cancel"); Ignore for "Cancel". It changes nothing: the caller takes
    // the account online. The main windows' account actions ask it too.
    static OfflineChoice askAboutOfflineAccount(const ZAccount &account);

private:
    // The question about several offline accounts.
    static OfflineChoice askAboutOfflineAccounts();
    static OfflineChoice offlineChoice(ZSystemAlert::Response response);
    // The accounts `include` picks; when some are offline the user chooses
    // between taking them anyway, taking them online first, or leaving them out.
    // One account the same way: false when the user leaves it out.
    static bool mayTakeAccount(const std::shared_ptr<ZMailAccount> &account);
    static QList<std::shared_ptr<ZMailAccount>> accountsToTake(const std::function<bool(const ZMailAccount &)> &include);
    void observeAccount(const std::shared_ptr<ZMailAccount> &account);
    void stopObservingAccount(const std::shared_ptr<ZMailAccount> &account);
    bool post(const std::shared_ptr<class ZCommand> &command, const QString &account, const QString &text);
    void showProgressPanel(bool front);
    bool timerIsUsed(const std::shared_ptr<ZCheckTimer> &timer) const;

    ZCheckTimer::Maker m_timerMaker;
    QHash<QString, std::shared_ptr<ZCheckTimer>> _tickingTimers;
    TrashCollapser m_trashCollapser;
    std::function<void()> m_accountListDidChange;
    bool m_observesManager = false;
};
