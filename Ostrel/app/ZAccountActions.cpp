/*
 * Turns menu choices, start-up and timer ticks into jobs that send, receive, synchronize or empty
 * the trash. User commands first settle what to do about offline accounts, then build a command
 * with the shared factory and hand it to post, which gives it to the application controller;
 * automatic checks ask the settings instead of the user. Accounts with the same check interval
 * share one timer in _tickingTimers, keyed by account identifier, and notifications from the
 * account manager and the receiving properties keep that map current. The methods here only post
 * the jobs, so a successful return says nothing about their outcome.
 */
#include "Ostrel/app/ZAccountActions.h"

#include "Ostrel/accounts/ZAccount.h"
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZMailAccount.h"
#include "Ostrel/accounts/ZPOP3Account.h"
#include "Ostrel/accounts/ZReceivingProperty.h"
#include "Ostrel/app/ZAccountCommandFactory.h"
#include "Ostrel/app/ZAppControllerAccess.h"
#include "Ostrel/app/ZNonModalAlertPanel.h"
#include "Ostrel/app/ZProgressPanel.h"
#include "Ostrel/app/ZQuitSequence.h"
#include "Ostrel/commands/base/ZCommand.h"
#include "Ostrel/core/ZAppController.h"
#include "Ostrel/core/ZMiscProperty.h"
#include "Ostrel/core/ZNetworkProbe.h"
#include "Ostrel/core/ZPropertyHolder.h"
#include "Ostrel/core/ZSystemAlert.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFormat.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZNotificationCenter.h"
#include "ZAppKit/workspace/ZWorkspace.h"
#include "ZMessage/store/ZFolder.h"

#include <QEventLoop>
#include <QStringList>
#include <QTimer>

namespace {

// Null for a null account as well as for one that is not a mail account, so callers need a single
// check.
std::shared_ptr<ZMailAccount> asMailAccount(const std::shared_ptr<ZAccount> &account)
{
    return account && account->isMailAccount() ? std::dynamic_pointer_cast<ZMailAccount>(account) : nullptr;
}

QList<std::shared_ptr<ZAccount>> allAccounts()
{
    const std::shared_ptr<ZAccountManager> manager = ZAccountManager::sharedAccountManager();
    return manager ? manager->accounts() : QList<std::shared_ptr<ZAccount>>();
}

QList<std::shared_ptr<ZMailAccount>> mailAccounts()
{
    QList<std::shared_ptr<ZMailAccount>> result;
    for (const std::shared_ptr<ZAccount> &account : allAccounts()) {
        if (auto mail = asMailAccount(account))
            result << mail;
    }
    return result;
}

// The index counts accounts of every kind, not only mail accounts. One out of range, such as -1 or
// a number past the end of a list that has shrunk, gives null.
std::shared_ptr<ZAccount> accountAtIndex(qint64 index)
{
    const QList<std::shared_ptr<ZAccount>> accounts = allAccounts();
    return index >= 0 && index < accounts.size() ? accounts.at(index) : nullptr;
}

// Takes the accounts online; saves the list when any changed.
void takeOnline(const QList<std::shared_ptr<ZMailAccount>> &accounts)
{
    bool changed = false;
    for (const std::shared_ptr<ZMailAccount> &account : accounts) {
        if (!account->isOnline()) {
            account->setOnline(true);
            // Asked after setOnline, so that the list is saved only for an account that reports a
            // change by now.
            changed = changed || account->isModified();
        }
    }
    if (changed) {
        if (const auto manager = ZAccountManager::sharedAccountManager())
            manager->saveChanges();
    }
}

// A folder that raises while it is examined counts as empty. For the send queue this means that no
// job is posted and the reason is logged.
bool folderHoldsMessages(const std::shared_ptr<ZFolder> &folder)
{
    try {
        return folder && folder->exists() && folder->messageCount() > 0;
    } catch (const ZException &e) {
        ZLog("%@", e.reason());
        return false;
    }
}

} // namespace

ZAccountActions::ZAccountActions(ZCheckTimer::Maker timerMaker) : m_timerMaker(std::move(timerMaker))
{
}

ZAccountActions::~ZAccountActions()
{
    // The observers and the timers call back into this object through a captured pointer, so both
    // must be gone before its members are.
    ZNotificationCenter::defaultCenter().removeObserver(this);
    invalidateAllTimers();
}

// Start-up and timer checks must pass this; commands the user gives do not ask it.
bool ZAccountActions::automaticChecksAllowed()
{
    const std::shared_ptr<ZMiscProperty> misc = ZMiscProperty::sharedProperty();
    // The network and the power source are asked only when a setting says so.
    if (!misc->autoChecksWhenNotConnected() && !ZIsUnsolicitedNetworkOperationAllowed())
        return false;
    if (!misc->autoChecksWhenOnBatteries() &&
        ZWorkspace::sharedWorkspace()->providingPowerSourceType() == ZWorkspace::BatteryPower)
        return false;
    return true;
}

void ZAccountActions::sendAndReceiveOnStartUp()
{
    // Asked once, so one start-up pass treats its accounts alike even if the network or power
    // changes meanwhile.
    const bool allowed = automaticChecksAllowed();
    for (const std::shared_ptr<ZMailAccount> &account : mailAccounts()) {
        const std::shared_ptr<ZReceivingProperty> receiving = account->receivingProperty();
        // The timer is set up even when checks are not allowed now or the account is offline,
        // because each tick asks both again.
        if (receiving && receiving->checksAutomatically())
            _addTickingTimerWithAccount(account);
        if (allowed && account->isOnline() && receiving && receiving->checksOnStartup()) {
            sendQueuedMessagesWithAccount(account);
            receiveMessagesWithAccount(account);
        }
        // Accounts without automatic checks are observed too: switching the setting on later is
        // what starts their timer.
        observeAccount(account);
    }
    observeAccountManager();
}

void ZAccountActions::observeAccountManager()
{
    // The flag is set only once a manager was found, so a call made before there is one can be
    // repeated, while later calls do not register twice.
    if (m_observesManager)
        return;
    if (const std::shared_ptr<ZAccountManager> manager = ZAccountManager::sharedAccountManager()) {
        m_observesManager = true;
        // No name is given here; _accountManagerDidChange tells the notifications apart by name.
        ZNotificationCenter::defaultCenter().addObserver(
            this, QString(), manager.get(), [this](const ZNotification &n) { _accountManagerDidChange(n); });
    }
}

void ZAccountActions::observeAccount(const std::shared_ptr<ZMailAccount> &account)
{
    const std::shared_ptr<ZReceivingProperty> receiving = account->receivingProperty();
    if (!receiving)
        return;
    // Once: an account added before the start-up check is met twice.
    ZNotificationCenter::defaultCenter().removeObserver(this, ZPropertyDidChangeNotification, receiving.get());
    ZNotificationCenter::defaultCenter().addObserver(this, ZPropertyDidChangeNotification, receiving.get(),
                                                     [this](const ZNotification &n) { _checkTickingTimer(n); });
}

void ZAccountActions::stopObservingAccount(const std::shared_ptr<ZMailAccount> &account)
{
    if (const std::shared_ptr<ZReceivingProperty> receiving = account->receivingProperty())
        ZNotificationCenter::defaultCenter().removeObserver(this, ZPropertyDidChangeNotification, receiving.get());
}

// Answers whether an account in the map still has this timer. Callers take their own entry out
// first, since otherwise the answer would be true for their own account and the timer would never
// be stopped.
bool ZAccountActions::timerIsUsed(const std::shared_ptr<ZCheckTimer> &timer) const
{
    for (auto it = _tickingTimers.cbegin(); it != _tickingTimers.cend(); ++it) {
        if (it.value() == timer)
            return true;
    }
    return false;
}

// Puts the account on the timer for its present interval and may be called again at will. With A
// and B both at 300, changing A to 600 removes A's entry, leaves the old timer running for B, and
// gives A another one. If A was alone at 300, the old timer is stopped.
void ZAccountActions::_addTickingTimerWithAccount(const std::shared_ptr<ZMailAccount> &account)
{
    const std::shared_ptr<ZReceivingProperty> receiving = account ? account->receivingProperty() : nullptr;
    if (!receiving)
        return;
    const double interval = receiving->checkInterval();
    const QString key = account->identifier();
    if (const std::shared_ptr<ZCheckTimer> current = _tickingTimers.value(key)) {
        // Keeping the timer when the interval is unchanged also keeps its rhythm: a change of some
        // other receiving setting does not put off the next check.
        if (current->interval() == interval)
            return;
        _tickingTimers.remove(key);
        if (!timerIsUsed(current))
            current->invalidate();
    }
    // Joins a timer that already runs at this interval, so the account's first check may come
    // sooner than one full interval from now.
    std::shared_ptr<ZCheckTimer> timer;
    for (auto it = _tickingTimers.cbegin(); it != _tickingTimers.cend() && !timer; ++it) {
        if (it.value()->interval() == interval)
            timer = it.value();
    }
    if (!timer)
        timer = m_timerMaker(interval, [this](ZCheckTimer &fired) { _timerTicked(fired); });
    _tickingTimers.insert(key, timer);
}

void ZAccountActions::_removeTickingTimerWithAccount(const std::shared_ptr<ZMailAccount> &account)
{
    if (!account)
        return;
    // The entry is taken out before the question whether others use the timer; one that is shared
    // goes on for them.
    const std::shared_ptr<ZCheckTimer> timer = _tickingTimers.take(account->identifier());
    if (timer && !timerIsUsed(timer))
        timer->invalidate();
}

void ZAccountActions::_checkTickingTimer(const ZNotification &notification)
{
    // The notification carries only the receiving property, so its account is found by comparing
    // objects. A property whose account is no longer in the list matches none and is ignored.
    const ZObject *holder = notification.object().get();
    std::shared_ptr<ZMailAccount> account;
    for (const std::shared_ptr<ZMailAccount> &candidate : mailAccounts()) {
        if (candidate->receivingProperty().get() == holder) {
            account = candidate;
            break;
        }
    }
    if (!account)
        return;
    if (account->receivingProperty()->checksAutomatically())
        _addTickingTimerWithAccount(account); // changes nothing for a timer of the right interval
    else if (_tickingTimers.contains(account->identifier()))
        _removeTickingTimerWithAccount(account);
}

void ZAccountActions::_timerTicked(ZCheckTimer &timer)
{
    // The keys are collected before anything else happens, because the loop below adds and removes
    // entries, which must not be done while iterating over the map.
    QStringList keys;
    for (auto it = _tickingTimers.cbegin(); it != _tickingTimers.cend(); ++it) {
        if (it.value().get() == &timer)
            keys << it.key();
    }
    // No account uses this timer any more, so it is stopped here instead of ticking on for nobody.
    if (keys.isEmpty()) {
        ZLog("The account corresponding to a timer not found");
        timer.invalidate();
        return;
    }
    // Gives the accounts on a shared timer a fixed order, by identifier, from tick to tick.
    keys.sort();
    const bool allowed = automaticChecksAllowed();
    const std::shared_ptr<ZAccountManager> manager = ZAccountManager::sharedAccountManager();
    bool timerGone = false;
    for (const QString &key : std::as_const(keys)) {
        const std::shared_ptr<ZMailAccount> account = manager ? asMailAccount(manager->accountWithIdentifier(key)) : nullptr;
        if (account) {
            // Picks up an interval that has changed. The account moves to another timer if need
            // be, and the present tick still counts for it.
            _addTickingTimerWithAccount(account);
            if (allowed && account->isOnline()) {
                // The false leaves the progress panel behind the other windows, since nobody asked
                // for this check just now.
                sendQueuedMessagesWithAccount(account, false);
                receiveMessagesWithAccount(account, false);
            }
        } else if (!timerGone) {
            // The account was removed.
            const std::shared_ptr<ZCheckTimer> kept = _tickingTimers.take(key);
            // With A and B both removed, taking out A leaves the timer in use by B; only taking
            // out B stops it.
            if (kept && !timerIsUsed(kept)) {
                kept->invalidate();
                timerGone = true;
            }
        }
    }
}

void ZAccountActions::_accountManagerDidChange(const ZNotification &notification)
{
    // Null when the notification has no account or one that is not a mail account. Both branches
    // are then skipped, but the list callback below still runs.
    const auto account = asMailAccount(zObject<ZAccount>(notification.userInfo().value(QStringLiteral("ZAccount"))));
    if (notification.name() == ZAccountManagerDidAddAccountNotification && account) {
        if (account->receivingProperty() && account->receivingProperty()->checksAutomatically())
            _addTickingTimerWithAccount(account);
        observeAccount(account);
    } else if (notification.name() == ZAccountManagerDidRemoveAccountNotification && account) {
        _removeTickingTimerWithAccount(account);
        stopObservingAccount(account);
        // A panel still open about this account would otherwise outlast it.
        ZNonModalAlertPanel::dismissPanelForObject(account.get());
    }
    // Called for each notification of the manager, including those that neither branch handles.
    if (m_accountListDidChange)
        m_accountListDidChange();
}

void ZAccountActions::invalidateAllTimers()
{
    // The map is emptied before the timers are stopped, so it never holds a stopped one. A timer
    // shared by three accounts is in the copy three times and is invalidated as often.
    const auto timers = _tickingTimers;
    _tickingTimers.clear();
    for (const std::shared_ptr<ZCheckTimer> &timer : timers)
        timer->invalidate();
}

ZAccountActions::OfflineChoice ZAccountActions::offlineChoice(ZSystemAlert::Response response)
{
    switch (response) {
    case ZSystemAlert::Response::Default:
        return OfflineChoice::Allow;
    case ZSystemAlert::Response::Alternate:
        return OfflineChoice::Online;
    // Any other answer counts as a refusal, so an unexpected response never takes an account
    // online or starts work on an offline one.
    default:
        return OfflineChoice::Ignore;
    }
}

// offlineChoice gives the answer its meaning by button, so the button titles here and its cases
// must be changed together.
ZAccountActions::OfflineChoice ZAccountActions::askAboutOfflineAccounts()
{
    return offlineChoice(ZSystemAlert::displayAlert(
        ZLocalizedString("AppController", "Some accounts are currently offline."),
        ZLocalizedString("AppController",
                         "You can allow this, or you can take accounts online from here, or you can ignore."),
        ZLocalizedString("AppController", "Allow this"), ZLocalizedString("AppController", "Online"),
        ZLocalizedString("AppController", "Ignore")));
}

ZAccountActions::OfflineChoice ZAccountActions::askAboutOfflineAccount(const ZAccount &account)
{
    return offlineChoice(ZSystemAlert::displayAlert(
        zFormat(ZLocalizedString("AppController", "The account \"%@\" is currently offline."), account.name()),
        ZLocalizedString("AppController", "You can allow this, or you can take this account online from here, "
                                          "or you can cancel this."),
        ZLocalizedString("AppController", "Allow this"), ZLocalizedString("AppController", "Online"),
        ZLocalizedString("Common", "Cancel")));
}

// Answers whether the command may go on. Allow says yes and leaves the account offline; Online
// switches it first; Ignore, shown here as Cancel, says no.
bool ZAccountActions::mayTakeAccount(const std::shared_ptr<ZMailAccount> &account)
{
    if (account->isOnline())
        return true;
    const OfflineChoice choice = askAboutOfflineAccount(*account);
    if (choice == OfflineChoice::Online)
        takeOnline({account});
    return choice != OfflineChoice::Ignore;
}

// Asks at most once for all the accounts a command covers. With A online and B offline, Allow
// takes both, while Ignore takes A alone and the command still runs for it.
QList<std::shared_ptr<ZMailAccount>>
ZAccountActions::accountsToTake(const std::function<bool(const ZMailAccount &)> &include)
{
    QList<std::shared_ptr<ZMailAccount>> included;
    bool someOffline = false;
    for (const std::shared_ptr<ZMailAccount> &account : mailAccounts()) {
        if (include(*account)) {
            included << account;
            someOffline = someOffline || !account->isOnline();
        }
    }
    // Also the way out when no account was included: the empty list is returned without a
    // question.
    if (!someOffline)
        return included;
    const OfflineChoice choice = askAboutOfflineAccounts();
    if (choice == OfflineChoice::Allow)
        return included;
    if (choice == OfflineChoice::Online)
        takeOnline(included);
    QList<std::shared_ptr<ZMailAccount>> taking;
    // After Online or Ignore, what counts is the state each account reports at this moment, not
    // the answer given.
    for (const std::shared_ptr<ZMailAccount> &account : std::as_const(included)) {
        if (account->isOnline())
            taking << account;
    }
    return taking;
}

void ZAccountActions::sendAndReceiveAll()
{
    const auto taking = accountsToTake([](const ZMailAccount &account) { return account.includesInSendAndReceiveAll(); });
    for (const std::shared_ptr<ZMailAccount> &account : taking) {
        // The send is posted ahead of the receive for each account.
        sendQueuedMessagesWithAccount(account);
        receiveMessagesWithAccount(account);
    }
}

void ZAccountActions::sendAndReceive(qint64 accountIndex)
{
    const std::shared_ptr<ZMailAccount> account = asMailAccount(accountAtIndex(accountIndex));
    if (!account)
        return;
    // Asked before either job is posted, so that one answer covers both the send and the receive.
    if (!mayTakeAccount(account))
        return;
    sendQueuedMessagesWithAccount(account);
    receiveMessagesWithAccount(account);
}

// Common end of the commands that the factory makes. False when there is no command, no
// application controller, or the controller does not take the job; callers show the progress panel
// only on true.
bool ZAccountActions::post(const std::shared_ptr<ZCommand> &command, const QString &account, const QString &text)
{
    ZAppController *controller = ostrel::appController();
    if (!command || !controller)
        return false;
    // The account's name goes in front of the job's text, as in "[Work] Sending messages...",
    // which tells apart the same job running for two accounts.
    return controller->postJob(ZCommand::jobWithCommand(command), zFormat("[%@] %@", account, text));
}

void ZAccountActions::showProgressPanel(bool front)
{
    // The user's setting overrides both placements: when it is off, the panel is not brought up at
    // all.
    if (!ZMiscProperty::sharedProperty()->displaysProgressAutomatically())
        return;
    ZProgressPanel::sharedProgressPanel()->show(front ? ZProgressPanel::Placement::Front
                                                      : ZProgressPanel::Placement::Behind);
}

bool ZAccountActions::sendMessages(const QList<std::shared_ptr<ZMessage>> &messages,
                                   std::shared_ptr<ZMailAccount> account)
{
    // Without an account given, the default mail account sends; if there is none either, the
    // answer is false and nothing is posted.
    if (!account) {
        const std::shared_ptr<ZAccountManager> manager = ZAccountManager::sharedAccountManager();
        account = manager ? manager->defaultMailAccount() : nullptr;
    }
    const std::shared_ptr<ZAccountCommandFactory> factory = ZAccountCommandFactory::sharedFactory();
    if (!account || !factory)
        return false;
    // True from here on means that the job was posted. The messages themselves are sent later, and
    // a failure then does not show in this answer.
    if (!post(factory->sendMessagesCommand(account, messages), account->name(),
              ZLocalizedString("Command", "Sending messages...")))
        return false;
    showProgressPanel(true);
    return true;
}

void ZAccountActions::sendQueuedMessagesWithAccount(const std::shared_ptr<ZMailAccount> &account,
                                                    bool progressPanelToFront)
{
    const std::shared_ptr<ZAccountCommandFactory> factory = ZAccountCommandFactory::sharedFactory();
    // An empty queue ends it here, so the regular checks do not post a send job or bring up the
    // panel for nothing.
    if (!account || !factory || !folderHoldsMessages(account->localQueueFolder()))
        return;
    if (post(factory->sendQueuedMessagesCommand(account), account->name(),
             ZLocalizedString("Command", "Sending messages...")))
        showProgressPanel(progressPanelToFront);
}

void ZAccountActions::receiveMessagesWithAccount(const std::shared_ptr<ZAccount> &account, bool progressPanelToFront)
{
    const std::shared_ptr<ZMailAccount> mail = asMailAccount(account);
    const std::shared_ptr<ZAccountCommandFactory> factory = ZAccountCommandFactory::sharedFactory();
    // Mail accounts of other kinds are passed over silently, which lets the callers loop over all
    // of them without sorting first.
    if (!mail || !factory || !(mail->isPOP3Account() || mail->isIMAPAccount()))
        return;
    if (post(factory->checkMailCommand(mail), mail->name(), ZLocalizedString("Command", "Receiving messages...")))
        showProgressPanel(progressPanelToFront);
}

void ZAccountActions::synchronizeAll()
{
    // The filter applies before the question about offline accounts, so an offline POP3 account
    // does not bring it up.
    const auto taking = accountsToTake([](const ZMailAccount &account) { return account.isIMAPAccount(); });
    for (const std::shared_ptr<ZMailAccount> &account : taking)
        synchronizeAccount(account);
}

void ZAccountActions::synchronize(qint64 accountIndex)
{
    const std::shared_ptr<ZMailAccount> account = asMailAccount(accountAtIndex(accountIndex));
    // The index comes from the list of all accounts, so the kind is checked here, before the user
    // is asked anything.
    if (!account || !account->isIMAPAccount())
        return;
    if (!mayTakeAccount(account))
        return;
    synchronizeAccount(account);
}

void ZAccountActions::synchronizeAccount(const std::shared_ptr<ZMailAccount> &account)
{
    const std::shared_ptr<ZAccountCommandFactory> factory = ZAccountCommandFactory::sharedFactory();
    if (!account || !factory)
        return;
    if (post(factory->synchronizeCommand(account), account->name(),
             zFormat(ZLocalizedString("Command", "Synchronizing \"%@\"..."), account->name())))
        showProgressPanel(true);
}

void ZAccountActions::emptyAllTrash()
{
    // With the warning switched off, the trashes are emptied without any question.
    if (ZMiscProperty::sharedProperty()->showsWarningBeforeDeletingMessages()) {
        const ZSystemAlert::Response response = ZSystemAlert::displayAlert(
            ZLocalizedString("AppController",
                             "Are you sure you want to delete all messages and folders in the Trash in all accounts?"),
            ZLocalizedString("AppController", "All messages and folders in the Trash are permanently deleted. "
                                              "This action cannot be undone."),
            ZLocalizedString("Common", "OK"), QString(), ZLocalizedString("Common", "Cancel"));
        // Only the OK button goes on; any other response leaves the trashes as they are.
        if (response != ZSystemAlert::Response::Default)
            return;
    }
    // Comes before the jobs are posted, so the outlines are not left showing folders inside a
    // trash while these are deleted.
    collapseAllTrashes();
    for (const std::shared_ptr<ZAccount> &account : allAccounts()) {
        // Offline IMAP accounts are skipped without a message, as are accounts whose trash needs
        // no emptying.
        if (!ZQuitSequence::isOfflineIMAPAccount(*account) && ZQuitSequence::trashNeedsEmptying(account))
            ZQuitSequence::postEmptyTrash(account, true);
    }
}

void ZAccountActions::collapseTrashesInAccounts(const QList<std::shared_ptr<ZAccount>> &accounts)
{
    // Without a collapser, or when it answers false, there is nothing to redraw and no time is
    // spent on events.
    if (!m_trashCollapser || !m_trashCollapser(accounts))
        return;
    // Lets the outlines redraw before the work starts.
    QEventLoop loop;
    QTimer::singleShot(100, &loop, &QEventLoop::quit);
    // Serves waiting events for at most 100 ms, user input among them, so other handlers may run
    // before this returns. Callers should fetch account lists after it, as emptyAllTrash does.
    loop.processEvents(QEventLoop::AllEvents, 100);
}

void ZAccountActions::collapseAllTrashes()
{
    collapseTrashesInAccounts(allAccounts());
}

// The folder's existence is itself the setting: there is no separate flag. Accounts other than
// POP3 and folders that raise count as not shown.
bool ZAccountActions::showsRemoteFolderWithAccount(const std::shared_ptr<ZAccount> &account)
{
    const auto pop = std::dynamic_pointer_cast<ZPOP3Account>(account);
    if (!pop)
        return false;
    try {
        const std::shared_ptr<ZFolder> remote = pop->localRemoteFolder();
        return remote && remote->exists();
    } catch (const ZException &e) {
        ZLog("%@", e.reason());
        return false;
    }
}

void ZAccountActions::setShowsRemoteFolder(bool shows, const std::shared_ptr<ZAccount> &account)
{
    const auto pop = std::dynamic_pointer_cast<ZPOP3Account>(account);
    if (!pop)
        return;
    // Declared outside the try so that the handler can name the folder. It is still null when
    // looking it up was what failed, and the name is then empty.
    std::shared_ptr<ZFolder> remote;
    try {
        remote = pop->localRemoteFolder();
        if (!remote)
            return;
        if (shows) {
            // A folder that already exists is left alone, so asking twice for the same state does
            // no harm.
            if (!remote->exists() && !remote->createWithType(ZFolder::HoldsMessages))
                throw ZException(NSGenericException, ZLocalizedString("Command", "The folder could not be made."));
        } else if (remote->exists()) {
            // An open folder is closed first, so it is not deleted while in use here.
            if (remote->isOpened())
                remote->close(false);
            // A false answer is turned into an exception, so that both kinds of failure reach the
            // one handler below.
            if (!remote->deleteFolder(true))
                throw ZException(NSGenericException, ZLocalizedString("Command", "The folder could not be deleted."));
        }
    } catch (const ZException &e) {
        const QString name = remote ? pop->displayNameForFolder(*remote) : QString();
        const QString title = shows ? ZLocalizedString("Command", "Error occurred while creating the folder \"%@\".")
                                    : ZLocalizedString("Command", "Error occurred while deleting the folder \"%@\".");
        // The user sees the error through the controller; without one it goes to the log.
        if (ZAppController *controller = ostrel::appController())
            controller->exceptionDidOccurWithMessage(zFormat(title, name), e.reason());
        else
            ZLog("%@", e.reason());
    }
}

void ZAccountActions::toggleRemoteFolderShown(qint64 accountIndex, bool itemIsOn)
{
    const std::shared_ptr<ZAccount> account = accountAtIndex(accountIndex);
    // itemIsOn is the menu item's state before the choice, so the wanted state is its opposite: a
    // ticked item hides the folder.
    if (account && account->isPOP3Account())
        setShowsRemoteFolder(!itemIsOn, account);
}

void ZAccountActions::updateRemoteFolderWithAccount(const std::shared_ptr<ZAccount> &account)
{
    const std::shared_ptr<ZMailAccount> mail = asMailAccount(account);
    const std::shared_ptr<ZAccountCommandFactory> factory = ZAccountCommandFactory::sharedFactory();
    if (!mail || !mail->isPOP3Account() || !factory)
        return;
    if (post(factory->updateRemoteCommand(mail), mail->name(), ZLocalizedString("Command", "Updating the Remote...")))
        showProgressPanel(true);
}

void ZAccountActions::toggleAllAccountsOnline(qint64 tag)
{
    // Tag 1 means online; any other tag takes the accounts offline.
    setAllMailAccountsOnline(tag == 1);
}

void ZAccountActions::setAllMailAccountsOnline(bool online)
{
    bool changed = false;
    for (const std::shared_ptr<ZMailAccount> &account : mailAccounts()) {
        // Accounts already in the wanted state are not touched, so they cause neither a status
        // change nor a save.
        if (account->isOnline() != online) {
            // An IMAP account changes when its online-status command has
            // run (after the replay of its offline log), which saves then;
            // saving now would only write the state it leaves.
            account->setOnline(online);
            changed = changed || account->isModified();
        }
    }
    // One save after the loop covers all the accounts that changed.
    if (changed) {
        if (const auto manager = ZAccountManager::sharedAccountManager())
            manager->saveChanges();
    }
}
