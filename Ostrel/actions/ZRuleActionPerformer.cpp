/*
 * Performs one rule action, on a message where the action concerns one. performAction finds the
 * action's class by a chain of dynamic casts and calls the matching helper; folder and delete
 * actions go on to performFolderAction and deleteMessage. The helpers here that touch the message
 * ask passesMessageGuard first and call loadMessage where they need its content. Redirecting has
 * the longest path: addresses, account, loop checks, building, sender, hourly allowance, posting
 * and at last the flag.
 */
#include "Ostrel/actions/ZRuleActionPerformer.h"

#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZMailAccount.h"
#include "Ostrel/accounts/ZSendingProperty.h"
#include "Ostrel/actions/ZFolderActions.h"
#include "Ostrel/actions/ZRuleActionSupport.h"
#include "Ostrel/actions/ZRuleNotices.h"
#include "Ostrel/actions/ZUserAttachments.h"
#include "Ostrel/app/ZNotificationManager.h"
#include "Ostrel/composer/redirect/ZResentMessageBuilder.h"
#include "Ostrel/core/ZFlagsExtensions.h"
#include "Ostrel/core/ZProcessRunner.h"
#include "Ostrel/core/ZUserProgramCheck.h"
#include "Ostrel/rules/junk/ZJunkSortManager.h"
#include "Ostrel/rules/junk/ZJunkSortProperty.h"
#include "Ostrel/rules/manager/ZRuleManager.h"
#include "Ostrel/rules/model/ZRule.h"
#include "Ostrel/rules/model/ZRuleActions.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "ZBasic/files/ZPathExtensions.h"
#include "ZBasic/jobs/ZMainThreadQuestion.h"
#include "ZBasic/support/ZObjectExtensions.h"
#include "ZMessage/addresses/ZInetAddress.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"

#include <QThread>

using namespace ostrel::actions;

namespace {

// Held only while the sender is stored or copied. redirect calls its copy after the lock is
// released, so a slow send does not hold up setMessageSender.
std::mutex s_senderMutex;
ZRuleActionPerformer::MessageSender s_sender; // guarded by s_senderMutex

// The flags a flag action adds and removes, by its class (a subclass is
// asked first: ZUnreadAction is a ZReadAction, ZNotJunkAction a ZJunkAction).
std::pair<std::shared_ptr<ZFlags>, std::shared_ptr<ZFlags>> flagsOfAction(const ZRuleAction &action)
{
    const auto system = [](quint32 bits) { return ZFlags::flagsWithSystemFlags(bits); };
    const auto user = [](const QString &name) { return ZFlags::flagsWithUserFlag(name); };
    if (dynamic_cast<const ZUnreadAction *>(&action))
        return {nullptr, system(ZFlags::Seen)};
    if (dynamic_cast<const ZReadAction *>(&action))
        return {system(ZFlags::Seen), nullptr};
    if (dynamic_cast<const ZFlaggedAction *>(&action))
        return {system(ZFlags::Flagged), nullptr};
    if (dynamic_cast<const ZRepliedToAction *>(&action))
        return {system(ZFlags::Answered), nullptr};
    if (dynamic_cast<const ZForwardedAction *>(&action))
        return {user(ZUserFlagForwarded), nullptr};
    if (dynamic_cast<const ZRedirectedAction *>(&action))
        return {user(ZUserFlagRedirected), nullptr};
    // The two junk marks are opposites: setting one removes the other in the same change, so a
    // message does not end up with both.
    if (dynamic_cast<const ZNotJunkAction *>(&action))
        return {user(ZUserFlagNotJunk), user(ZUserFlagJunk)};
    if (dynamic_cast<const ZJunkAction *>(&action))
        return {user(ZUserFlagJunk), user(ZUserFlagNotJunk)};
    return {nullptr, nullptr};
}

void markMessage(const ZRuleAction &action, const std::shared_ptr<ZMessage> &message)
{
    if (!passesMessageGuard(message))
        return;
    const auto [add, remove] = flagsOfAction(action);
    // The cast also matches ZNotJunkAction, which is why the class is asked again inside. The
    // sorter is told only when it is available and junk sorting is enabled; the flags below change
    // either way.
    if (const auto *junk = dynamic_cast<const ZJunkAction *>(&action)) {
        const auto manager = ZJunkSortManager::sharedJunkSortManager();
        const auto settings = ZJunkSortProperty::sharedProperty();
        if (manager && manager->isAvailable() && settings && settings->isJunkSortingEnabled()) {
            loadMessage(message);
            if (dynamic_cast<const ZNotJunkAction *>(junk))
                manager->markMessageAsNotJunk(message);
            else
                manager->markMessageAsJunk(message);
        }
    }
    changeFlags(message, add, remove);
}

void setLabel(const ZLabelAction &action, const std::shared_ptr<ZMessage> &message)
{
    if (!passesMessageGuard(message))
        return;
    // A message is to carry one numbered label, so the other label flags are removed in the same
    // change. With a maxLabelNumber of 4, label 2 removes Label1, Label3 and Label4; a label
    // outside 1 to 4 removes all four.
    const qint64 label = action.label();
    QStringList others;
    for (qint64 number = 1; number <= ostrel::maxLabelNumber; ++number)
        if (number != label)
            others << QStringLiteral("Label%1").arg(number);
    changeFlags(message, ostrel::flagsWithLabelNumber(label), ZFlags::flagsWithSystemFlags(0, others));
}

// Looks the action up in the shared rule manager. ruleWithAction takes a shared pointer to a
// non-const action, so the const is cast off the action's own shared pointer first.
std::shared_ptr<ZRule> ruleOfAction(const ZRuleAction &action)
{
    const auto manager = ZRuleManager::sharedRuleManager();
    const auto self = std::const_pointer_cast<ZObject>(action.sharedSelf());
    return manager && self ? manager->ruleWithAction(std::static_pointer_cast<ZAction>(self)) : nullptr;
}

// type() is a set of bits, so one action can both badge and bounce. KeepBouncing has an effect
// only together with Bounce.
void dock(const ZDockAction &action, ZNotificationManager &notices)
{
    if (action.type() & ZDockAction::Badge)
        notices.setShowsNewBadge(true);
    if (action.type() & ZDockAction::Bounce) {
        // The text passed along joins the current thread and the rule, so repeated bounces by one
        // rule on one thread carry the same text. Without a rule the thread part still tells them
        // apart by thread.
        const std::shared_ptr<ZRule> rule = ruleOfAction(action);
        notices.bounceDockIcon(action.type() & ZDockAction::KeepBouncing,
                               QString::asprintf("%p.%p", static_cast<void *>(QThread::currentThread()),
                                                 static_cast<void *>(rule.get())));
    }
}

// The recipients as addresses; false (logged) when a stored text gives no
// usable mail address: a rule must not send to what it cannot read.
bool redirectAddresses(const ZSendAction &action, QMap<QString, ZResentMessageBuilder::Addresses> &addresses)
{
    const QVariantMap &stored = action.recipients();
    // On false the map may already hold earlier keys, such as To when Cc cannot be read, so the
    // caller must look at the result before the map. True with an empty map means that no
    // recipients are stored, and redirect stops then too.
    for (const char *key : {"To", "Cc", "Bcc"}) {
        const QVariant value = stored.value(QString::fromLatin1(key));
        if (!value.isValid())
            continue;
        const QString text = value.toString().trimmed();
        if (value.metaType() != QMetaType::fromType<QString>()) {
            ZLog("%@: the %s recipients are not a text", logName(action, "redirectMessage"), key);
            return false;
        }
        if (text.isEmpty())
            continue;
        ZResentMessageBuilder::Addresses parsed;
        for (const auto &address : ZInetAddress::addressesWithString(text))
            if (address && !address->isGroup())
                parsed << address;
        // One bad address rejects the whole action: bob, with no @, fails the text even when the
        // addresses beside it are complete. Groups were left out above, so a text of nothing but
        // groups fails as an empty list.
        bool usable = !parsed.isEmpty();
        for (const auto &address : std::as_const(parsed))
            usable = usable && address->addrSpec().contains(u'@') && !address->addrSpec().startsWith(u'@') &&
                     !address->addrSpec().endsWith(u'@');
        if (!usable) {
            ZLog("%@: cannot read the %s address '%@'; nothing is sent", logName(action, "redirectMessage"), key,
                 text);
            return false;
        }
        addresses.insert(QString::fromLatin1(key), parsed);
    }
    return true;
}

// Breaks redirect loops: a message that comes back carries one of the account's own addresses as
// Resent-From. Both sides are put in lower case, so a difference in case does not hide the match.
// Without an account or sending property the answer is false, which leaves the block count in
// redirect as the limit.
bool carriesOwnResentFrom(ZMessage &message, const std::shared_ptr<ZMailAccount> &account)
{
    const auto sending = account ? account->sendingProperty() : nullptr;
    if (!sending)
        return false;
    QStringList own;
    for (const auto &address : sending->addresses())
        if (address)
            own << address->addrSpec().toLower();
    for (const auto &address : message.resentFromAddresses())
        if (address && own.contains(address->addrSpec().toLower()))
            return true;
    return false;
}

void redirect(ZRuleActionPerformer &performer, const ZRedirectAction &action, const std::shared_ptr<ZMessage> &message)
{
    if (!passesMessageGuard(message))
        return;
    QMap<QString, ZResentMessageBuilder::Addresses> addresses;
    if (!redirectAddresses(action, addresses) || addresses.isEmpty())
        return;
    const QString name = logName(action, "redirectMessage");
    auto account = std::dynamic_pointer_cast<ZMailAccount>(accountOfMessage(message));
    if (!account) {
        ZLog("%@: account not found. A default mail account is used instead", name);
        if (const auto manager = ZAccountManager::sharedAccountManager())
            account = manager->defaultMailAccount();
    }
    if (carriesOwnResentFrom(*message, account)) {
        ZLog("%@: the message was redirected from this account before; not redirected again", name);
        return;
    }
    // Ends loops that run through other accounts, which the Resent-From test does not see. A
    // message whose count equals the limit is refused already.
    if (ZResentMessageBuilder::resentBlockCount(*message) >= ZRuleActionPerformer::maxResentBlocks) {
        ZLog("%@: the message was redirected %lld times already; not redirected again", name,
             ZRuleActionPerformer::maxResentBlocks);
        return;
    }
    loadMessage(message);
    const ZMessageList sources{message};
    const auto built = ZResentMessageBuilder::createRedirectMessages(&sources, addresses, account, nullptr);
    if (!built || built->isEmpty())
        return;
    ZRuleActionPerformer::MessageSender sender;
    {
        std::lock_guard lock(s_senderMutex);
        sender = s_sender;
    }
    if (!sender) {
        ZLog("%@: no way to send mail is installed; nothing is sent", name);
        return;
    }
    // Asked last, because a yes uses up a place in the hourly allowance, and a message turned away
    // earlier must not cost one. The place stays used even when the sender then reports failure.
    if (!performer.admitRedirect()) {
        ZLog("%@: %lld messages were redirected by rules in the last hour; not redirected", name,
             ZRuleActionPerformer::maxRedirectsPerHour);
        return;
    }
    const ZMessageList messages = *built;
    const bool posted =
        zb::askOnMainThread<bool>([sender, messages, account] { return sender(messages, account); }, false);
    // The flag waits for the sender's answer, so a message that was not posted is not marked as
    // redirected.
    if (posted)
        changeFlags(message, ZFlags::flagsWithUserFlag(ZUserFlagRedirected), nullptr);
}

void runProgram(const ZAppleScriptAction &action, int timeLimitMs)
{
    const QString name = logName(action, "execute");
    // The alias is resolved before the check, so the path that is checked is the same one that is
    // run and logged.
    const QString path = zb::ZB_stringByResolvingAliasFile(action.path());
    if (const QString reason = ostrel::unsafeUserProgramReason(path); !reason.isNull()) {
        ZLog("%@: not run: %@", name, reason);
        return;
    }
    ZProcessRequest request;
    request.program = path;
    request.timeLimitMs = timeLimitMs;
    // Each outcome below ends in a log line and none raises, so a failing program does not stop
    // the caller. Error output is cut at 4096 bytes before it is decoded, so the limit counts
    // bytes, not characters.
    const ZProcessResult result = ZProcessRunner::run(request);
    switch (result.outcome) {
    case ZProcessResult::Outcome::Exited:
        if (result.exitCode == 0)
            ZLog("%@: '%@' ran", name, path);
        else
            ZLog("%@: '%@' ended with status %d: %@", name, path, result.exitCode,
                 QString::fromUtf8(result.errors.left(4096)));
        break;
    case ZProcessResult::Outcome::FailedToStart:
        ZLog("%@: '%@' could not start: %@", name, path, result.errorText);
        break;
    case ZProcessResult::Outcome::Crashed:
        ZLog("%@: '%@' crashed", name, path);
        break;
    case ZProcessResult::Outcome::TimedOut:
        // Whole seconds only: a limit of 2500 ms is logged as 2.
        ZLog("%@: '%@' was stopped after %d seconds", name, path, timeLimitMs / 1000);
        break;
    }
}

} // namespace

ZRuleActionPerformer::ZRuleActionPerformer() : ZRuleActionPerformer(Options{}) {}

ZRuleActionPerformer::ZRuleActionPerformer(Options options) : _options(std::move(options)) {}

ZRuleActionPerformer::~ZRuleActionPerformer() = default;

// Replaces the sender for all performers. An empty one makes later redirects end with a log line,
// while a redirect that has already copied the old sender still uses it.
void ZRuleActionPerformer::setMessageSender(MessageSender sender)
{
    std::lock_guard lock(s_senderMutex);
    s_sender = std::move(sender);
}

std::shared_ptr<ZNotificationManager> ZRuleActionPerformer::notices() const
{
    return _options.notices ? _options.notices : ZNotificationManager::sharedNotificationManager();
}

// Counts over a sliding hour, not a clock hour. A redirect admitted at 10:00:00 still counts at
// 10:59:59 and is dropped at 11:00:00, when secsTo reaches 3600. New times are added at the end,
// so the old ones are looked for at the front.
bool ZRuleActionPerformer::admitRedirect()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::lock_guard lock(_redirectLock);
    while (!_recentRedirects.isEmpty() && _recentRedirects.first().secsTo(now) >= 3600)
        _recentRedirects.removeFirst();
    if (_recentRedirects.size() >= maxRedirectsPerHour)
        return false;
    // Recorded under the same lock as the count, so two threads cannot both take the last place.
    _recentRedirects << now;
    return true;
}

void ZRuleActionPerformer::performAction(const ZRuleAction &action, const std::shared_ptr<ZMessage> &message)
{
    if (dynamic_cast<const ZFlagsAction *>(&action)) {
        markMessage(action, message);
    } else if (const auto *label = dynamic_cast<const ZLabelAction *>(&action)) {
        setLabel(*label, message);
    } else if (const auto *charset = dynamic_cast<const ZCharsetAction *>(&action)) {
        if (passesMessageGuard(message))
            message->setCorrectedCharset(charset->charset());
    } else if (const auto *sound = dynamic_cast<const ZSoundAction *>(&action)) {
        notices()->playSoundNamed(sound->soundName());
    } else if (const auto *dockAction = dynamic_cast<const ZDockAction *>(&action)) {
        dock(*dockAction, *notices());
    } else if (const auto *notice = dynamic_cast<const ZGrowlAction *>(&action)) {
        ostrel::actions::queueNotice(*notice, notices());
    } else if (const auto *redirectAction = dynamic_cast<const ZRedirectAction *>(&action)) {
        redirect(*this, *redirectAction, message);
    } else if (const auto *save = dynamic_cast<const ZSaveAttachmentsAction *>(&action)) {
        if (passesMessageGuard(message)) {
            loadMessage(message);
            ostrel::actions::saveAttachments(*message, save->path(), logName(action, "saveAttachmentsOfMessage"));
        }
    } else if (const auto *program = dynamic_cast<const ZAppleScriptAction *>(&action)) {
        runProgram(*program, _options.programTimeLimitMs);
    } else if (const auto *folderAction = dynamic_cast<const ZMessageAction *>(&action)) {
        // Move, copy and extract actions all arrive through this one cast; performFolderAction
        // tells them apart.
        ostrel::actions::performFolderAction(*folderAction, message);
    } else if (const auto *deleteAction = dynamic_cast<const ZDeleteAction *>(&action)) {
        ostrel::actions::deleteMessage(*deleteAction, message, deleteAction->deletesImmediately());
    } else {
        // ZReplyAction and ZForwardAction of old files, and anything else:
        // nothing to do, which must not pass for done.
        zb::subclassResponsibility(&action, ZSelector("performActionWithObject:withObject:"));
    }
}
