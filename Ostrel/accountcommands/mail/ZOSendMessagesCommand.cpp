/*
 * Sends a given list of messages or the sendable ones in an account's local queue folder through
 * an SMTP transport. A run picks candidates, turns them into messages with completed headers,
 * connects, then sends them one by one; each sent message is taken out of the queue at once and
 * may then be copied to an outbox folder. The sent list, the map from copies to stored originals
 * and the count already removed from the queue tie sending to deletion. Failures during sending
 * are held until cleanup is done, then raised. An abort from another thread can cancel a body
 * fetch being waited for.
 */
#include "Ostrel/accountcommands/mail/ZOSendMessagesCommand.h"

#include <exception>

#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZFolderRoles.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/accounts/ZMailAccount.h"
#include "Ostrel/accounts/ZSMTPServer.h"
#include "Ostrel/accounts/ZSMTPServerManager.h"
#include "Ostrel/accounts/ZSendingProperty.h"
#include "Ostrel/commands/imap/ZIMAPRoad.h"
#include "Ostrel/commands/message/ZMessageLoading.h"
#include "Ostrel/core/ZApplicationIdentity.h"
#include "Ostrel/core/ZComposeProperty.h"
#include "Ostrel/rules/manager/ZRuleManager.h"
#include "Ostrel/rules/model/ZRule.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFormat.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/addresses/ZInetAddress.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZHeaderNames.h"
#include "ZMessage/mime/ZHeaders.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFolderNames.h"
#include "ZMessage/store/ZStore.h"
#include "ZSMTP/protocol/ZSMTPProtocol.h"
#include "ZSMTP/transport/ZSMTPTransport.h"

Z_DEFINE_CLASS(ZOSendMessagesCommand, ZMailAccountCommand, 0) {}

namespace {

const QString sendRunName = QStringLiteral("-[ZOSendMessagesCommand doInvoke]");
const QString sendStepName = QStringLiteral("-[ZOSendMessagesCommand _sendMessages:]");

// Both hooks are copied out under this mutex and called after it is released, so a hook may itself
// set a new one, and a run keeps working with the copy it took.
std::mutex s_hooksMutex;
ZOSendMessagesCommand::OpenEditorTest s_openEditorTest;         // guarded by s_hooksMutex
ZOSendMessagesCommand::TransportObserver s_transportObserver;   // guarded by s_hooksMutex

ZOSendMessagesCommand::OpenEditorTest openEditorTest()
{
    std::lock_guard guard(s_hooksMutex);
    return s_openEditorTest;
}

ZOSendMessagesCommand::TransportObserver transportObserver()
{
    std::lock_guard guard(s_hooksMutex);
    return s_transportObserver;
}

// Tells a message that has vanished from its folder, which is skipped, from a real failure, which
// must travel on.
bool isRemovedFromFolder(const ZException &e) { return zb::isName(e, ZMessageRemovedException); }

// Holds the first failure of a run; every later one is logged with the
// step's name and dropped.
class HeldFailure {
public:
    explicit HeldFailure(QString method) : _method(std::move(method)) {}
    void take(std::exception_ptr failure)
    {
        if (!_failure) {
            _failure = failure;
            return;
        }
        // Rethrowing is the way to get at the type and text of an exception held only as a
        // pointer.
        try {
            std::rethrow_exception(failure);
        } catch (const ZException &e) {
            ZLog("%@: %@", _method, e.name() + QStringLiteral(": ") + e.reason());
        } catch (const std::exception &e) {
            ZLog("%@: %@", _method, QString::fromUtf8(e.what()));
        }
    }
    // Turns a throwing step into a held failure, so that the steps after it still run. The caller
    // must end with raise(), or the failure is lost.
    template <typename Step> void run(Step &&step)
    {
        try {
            step();
        } catch (...) {
            take(std::current_exception());
        }
    }
    bool isHeld() const { return bool(_failure); }
    void raise()
    {
        if (_failure)
            std::rethrow_exception(_failure);
    }

private:
    QString _method;
    std::exception_ptr _failure;
};

qsizetype headerCount(ZMessage &message, const QString &name) { return message.headersForName(name).size(); }

// Every header field whose name is not a common one, each name once.
void removeUncommonHeaders(ZMessage &message)
{
    const ZHeaderNameSet &common = ZGetCommonHeaderNames();
    // Names are gathered first and removed after the walk, so the header list does not change
    // under the enumerator. X-Test and x-test give a single entry.
    QStringList uncommon;
    const auto enumerator = message.allHeadersEnumerator();
    // The pointer does not change inside the loop: a null enumerator skips it, and otherwise the
    // missing record at the end breaks out.
    while (enumerator) {
        const std::optional<hdr> record = enumerator->nextHdr();
        if (!record)
            break;
        const QString name = record->headerName().toString();
        if (record->isPlaceholder() || common.count(name))
            continue;
        if (!uncommon.contains(name, Qt::CaseInsensitive))
            uncommon << name;
    }
    for (const QString &name : uncommon)
        message.removeHeaderForName(name);
}

// A field that is not there exactly once is set to the value, or removed
// when there is none; a message without it and without a value is left
// untouched (and so keeps its stored bytes).
template <typename Set> void setOrRemove(ZMessage &message, const QString &name, bool hasValue, Set set)
{
    // With a value, a count of 0 or 2 leads to set(); without one, 2 leads to removal and 0 to no
    // call at all. Since set() runs only when hasValue is true, the callers' lambdas never pass on
    // a null address.
    const qsizetype count = headerCount(message, name);
    if (count == 1)
        return;
    if (hasValue)
        set();
    else if (count > 0)
        message.removeHeaderForName(name);
}

void stripNames(ZMessage &message, ZMessage::RecipientType type)
{
    // An empty list is left alone, so a message without, say, Cc recipients is not written to for
    // that type.
    const ZInetAddressList addresses = message.recipientsForType(type);
    if (!addresses.isEmpty())
        message.setRecipients(ZInetAddress::addressesByRemovingDisplayNameInAddresses(addresses), type);
}

// Read once per run from the account and the compose settings, then applied to each message. A
// null address or an empty organization means there is no value to fill in.
struct SendingIdentity {
    std::shared_ptr<ZInetAddress> address;
    QString organization;
    bool removesRecipientsName = false;
};

// A field present exactly once wins over the account's value, so a From chosen in the composer
// survives. A resent message has only its Resent fields touched; the fields of the original author
// stay as they were.
void completeHeaders(ZMessage &message, const SendingIdentity &identity)
{
    if (message.isResent()) {
        // A resend that keeps the blocks of earlier resends below its own
        // was given its date and sender when it was built; filling fields in
        // by name would rewrite the old blocks too.
        if (headerCount(message, QStringLiteral("Resent-Date")) > 1)
            return;
        // Several dates have already returned above, so this fills in a date only where there is
        // none.
        if (headerCount(message, QStringLiteral("Resent-Date")) != 1)
            message.setResentDate(ZDate::now());
        setOrRemove(message, QStringLiteral("Resent-From"), bool(identity.address),
                    [&] { message.setResentFromAddress(identity.address); });
        for (const auto type : {ZMessage::ResentTo, ZMessage::ResentCc, ZMessage::ResentBcc}) {
            const ZInetAddressList addresses = message.recipientsForType(type);
            if (addresses.isEmpty())
                message.removeHeaderForName(ZMessage::headerNameForType(type));
            else if (identity.removesRecipientsName)
                message.setRecipients(ZInetAddress::addressesByRemovingDisplayNameInAddresses(addresses), type);
        }
        // Leaving here keeps Date, From, Organization and X-Mailer of the original message from
        // being replaced by the resender's.
        return;
    }
    if (headerCount(message, QStringLiteral("Date")) != 1)
        message.setSentDate(ZDate::now());
    setOrRemove(message, QStringLiteral("From"), bool(identity.address),
                [&] { message.setFromAddress(identity.address); });
    if (identity.removesRecipientsName) {
        for (const auto type : {ZMessage::To, ZMessage::Cc, ZMessage::Bcc})
            stripNames(message, type);
        // The field is checked first so that removing names never adds a Reply-To to a message
        // that had none.
        if (headerCount(message, QStringLiteral("Reply-To")) > 0) {
            const ZInetAddressList replyTo = message.replyToAddresses();
            if (!replyTo.isEmpty())
                message.setReplyToAddresses(ZInetAddress::addressesByRemovingDisplayNameInAddresses(replyTo));
        }
    }
    setOrRemove(message, QStringLiteral("Organization"), !identity.organization.isEmpty(),
                [&] { message.setOrganization(identity.organization); });
    if (headerCount(message, QStringLiteral("X-Mailer")) != 1)
        message.setHeader(ZXMailerHeaderData(), QStringLiteral("X-Mailer"));
}

} // namespace

// Without a list the command works on the account's queue folder. That differs from an empty list,
// which makes it send nothing and leave the queue alone.
ZOSendMessagesCommand::ZOSendMessagesCommand(std::shared_ptr<ZObject> account)
    : ZOSendMessagesCommand(std::move(account), std::nullopt)
{
}

ZOSendMessagesCommand::ZOSendMessagesCommand(std::shared_ptr<ZObject> account, std::optional<ZMessageList> messages)
    : ZMailAccountCommand(std::move(account)), _messages(std::move(messages))
{
}

ZOSendMessagesCommand::~ZOSendMessagesCommand() = default;

void ZOSendMessagesCommand::setOpenEditorTest(OpenEditorTest test)
{
    std::lock_guard guard(s_hooksMutex);
    s_openEditorTest = std::move(test);
}

void ZOSendMessagesCommand::setTransportObserver(TransportObserver observer)
{
    std::lock_guard guard(s_hooksMutex);
    s_transportObserver = std::move(observer);
}

// Two queue runs, both without a list, are equal when the base class finds them equal; a queue run
// never equals one that was given an empty list.
bool ZOSendMessagesCommand::isEqual(const ZObject &other) const
{
    if (!ZMailAccountCommand::isEqual(other))
        return false;
    const auto *command = dynamic_cast<const ZOSendMessagesCommand *>(&other);
    if (!command)
        return false;
    // Lists of the same message objects: a message compares by identity.
    return command->_messages == _messages;
}

QString ZOSendMessagesCommand::errorTitle() const
{
    return ZLocalizedString("Command", "Error occurred while sending messages.");
}

ZCommandScope ZOSendMessagesCommand::commandScope() const
{
    ZCommandScope scope = ZMailAccountCommand::commandScope();
    scope.family |= ZCommandFamily::SendMessages;
    return scope;
}

// The message is copied out as a shared pointer, so it stays alive for the cancel call even if the
// sending thread clears the field in between. Cancelling is what ends a wait inside loadMessage;
// without it an abort would have to sit out the fetch.
void ZOSendMessagesCommand::abort()
{
    ZMailAccountCommand::abort();
    std::shared_ptr<ZMessage> loading;
    {
        std::lock_guard guard(_messageToLoadMutex);
        loading = _messageToLoad;
    }
    // Cancelled outside the lock: the loader may call back into us.
    if (loading)
        if (const auto loader = ZMessageLoading::sharedLoader())
            loader->cancelLoadingMessage(loading);
}

// Clamped because the bytes written need not match the size the message reported: with a size of
// 1000 and 1040 bytes written, progress stops at 1000.
void ZOSendMessagesCommand::streamDidWriteDataOfLength(ZStream *, quint64 length)
{
    setProcess(std::min(length, size()));
    notifyStatusDidChange();
}

void ZOSendMessagesCommand::doInvoke()
{
    const auto account = mailAccount();
    if (!account)
        return;
    if (const auto imapAccount = IMAPAccount()) {
        if (!imapAccount->isOnline())
            notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Performing offline operations..."));
        ZIMAPRoad::takeAccountOnlineTemporarily(*this, imapAccount);
    }
    // A given list is sent without setting _queue, so nothing is deleted from the queue folder on
    // this path.
    if (_messages) {
        sendMessages(*_messages);
        return;
    }

    notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Searching for queued messages..."));
    const auto queue = account->localQueueFolder();
    if (!queue || !ostrel::holdsMessages(*queue))
        return;
    if (!queue->isOpened())
        queue->openWithMode(ZFolder::ReadWrite);

    // The steps below run even when an earlier one failed: messages that did go out must still
    // leave the queue, and the queue must still be closed. The first failure is raised at the very
    // end.
    HeldFailure failure(sendRunName);
    failure.run([&] {
        ZMessageList candidates = queue->messages();
        const ZInetAddressList addresses = account->addresses();
        // Walks backwards because removeAt shifts the later items down: removing index 1 of 3
        // leaves index 0, the next to look at, where it was.
        for (qsizetype i = candidates.size() - 1; i >= 0; --i)
            if (!shouldSendMessage(candidates.at(i), addresses))
                candidates.removeAt(i);
        // While this is set, sendMessages deletes each message from the queue right after it was
        // sent.
        _queue = queue;
        sendMessages(candidates);
    });
    _queue.reset();
    // Picks up only what the loop could not delete. If three were sent and deleting the third
    // failed, _sentLeftQueue is 2 and mid(2) holds just the third; when all went well the list is
    // empty and the call returns at once.
    failure.run([&] { deleteSentMessagesInFolder(queue, _sentMessages.mid(_sentLeftQueue)); });
    failure.run([&] { queue->close(false); });
    failure.raise();
}

// The tests go in order: a message open in an editor stays, one from an address of this account
// goes, and any other goes only if no account has its sender. A message from another account's
// address is thus left for that account's run.
bool ZOSendMessagesCommand::shouldSendMessage(const std::shared_ptr<ZMessage> &message,
                                              const ZInetAddressList &accountAddresses)
{
    try {
        if (const OpenEditorTest isOpen = openEditorTest()) {
            const QString messageID = message->messageID();
            if (!messageID.isNull() && isOpen(messageID))
                return false;
        }
        const ZInetAddressList from = message->fromAddresses();
        for (const auto &sender : from)
            for (const auto &own : accountAddresses)
                if (sender && own && sender->isEqual(*own))
                    return true;
        // A sender no account owns goes with whichever account's run finds it.
        return !ZAccountManager::sharedAccountManager()->mailAccountWithAddresses(from);
    } catch (const ZException &e) {
        // A message that disappeared while it was looked at is no candidate, and must not end the
        // run for the rest.
        if (isRemovedFromFolder(e))
            return false;
        throw;
    }
}

// The result can be shorter than the input: null entries, stored messages that are not drafts,
// stored ones without recipients and ones removed meanwhile are dropped. The order is kept.
ZMessageList ZOSendMessagesCommand::messagesToSendFromMessages(const ZMessageList &messages)
{
    ZMessageList prepared;
    if (messages.isEmpty())
        return prepared;
    SendingIdentity identity;
    if (const auto account = mailAccount()) {
        if (const auto sending = account->sendingProperty()) {
            const ZInetAddressList addresses = sending->addresses();
            // value(0) gives a null pointer for an empty list, where at(0) would be out of range.
            identity.address = addresses.value(0);
            identity.organization = sending->organization();
        }
    }
    if (const auto compose = ZComposeProperty::sharedProperty())
        identity.removesRecipientsName = compose->removeRecipientsName();

    for (const auto &message : messages) {
        if (!message)
            continue;
        std::shared_ptr<ZMessage> toSend;
        try {
            if (message->isMemberOfClass(ZMessage::staticClass())) {
                // Built in memory (the composer's): sent as it is.
                toSend = message;
                if (!toSend->isResent())
                    removeUncommonHeaders(*toSend);
            } else {
                // A stored message is sent only as a draft.
                if (!message->containsSystemFlags(ZFlags::Draft))
                    continue;
                // The body has to be there before the copy is made, since the copy is what gets
                // sent.
                loadMessage(message);
                // A detached copy: the header changes below never reach the
                // stored message.
                toSend = ZMessage::messageWithMessage(message);
                // One with no recipient cannot go anywhere: it stays queued.
                // (So does one whose server copy went while its mirror was
                // not told, after a kill: it loads empty.)
                if ((toSend->isResent() ? toSend->allResentRecipients() : toSend->allRecipients()).isEmpty()) {
                    ZLog("The queued message \"%@\" has no recipient: it is not sent.", toSend->subject());
                    continue;
                }
                // Remembers which stored message the copy came from, so that it can still be found
                // in the queue when it has no Message-ID.
                _sources.insert(toSend.get(), message);
                if (!toSend->isResent())
                    removeUncommonHeaders(*toSend);
            }
        } catch (const ZException &e) {
            if (isRemovedFromFolder(e))
                continue;
            throw;
        }
        // For a message built in memory this changes the caller's own object, since no copy was
        // made of it.
        completeHeaders(*toSend, identity);
        prepared << toSend;
    }
    return prepared;
}

// Returns at once when there is no loader or the body is already there. Otherwise it blocks until
// the fetch has ended and lets its failure through; a missing body on an offline account is
// refused before any wait begins.
void ZOSendMessagesCommand::loadMessage(const std::shared_ptr<ZMessage> &message)
{
    const auto loader = ZMessageLoading::sharedLoader();
    if (!loader)
        return;
    bool isOnline = true;
    if (!loader->shouldLoadMessage(message, &isOnline))
        return;
    if (!isOnline)
        throw ZException(NSGenericException,
                         ZLocalizedString("Command", "Some messages have not been downloaded from the server. You "
                                                     "need to take accounts online in order to download them."));
    // Set before the wait, so that abort() can find the message from another thread, and cleared
    // on both ways out, so that a later abort does not cancel a fetch this command no longer waits
    // for.
    setMessageToLoad(message);
    try {
        loader->loadMessage(message);
    } catch (...) {
        setMessageToLoad(nullptr);
        throw;
    }
    setMessageToLoad(nullptr);
}

void ZOSendMessagesCommand::setMessageToLoad(const std::shared_ptr<ZMessage> &message)
{
    // Declared before the guard and so destroyed after it: if this was the last reference, the old
    // message is freed with the mutex already released.
    std::shared_ptr<ZMessage> previous;
    std::lock_guard guard(_messageToLoadMutex);
    previous = std::exchange(_messageToLoad, message);
}

// Everything is prepared before a server is chosen, so a run with nothing to send opens no
// connection. Errors up to the connect are thrown straight away; from the sending step on they are
// held until the connection has been closed.
void ZOSendMessagesCommand::sendMessages(const ZMessageList &messages)
{
    if (hasAborted())
        return;
    notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Preparing for sending messages..."));
    const ZMessageList prepared = messagesToSendFromMessages(messages);
    if (prepared.isEmpty())
        return;
    const auto account = mailAccount();

    // The default server comes first; the account's own is used only when there is no default.
    std::shared_ptr<ZSMTPServer> server = ZSMTPServerManager::sharedSMTPServerManager()->defaultSMTPServer();
    if (!server)
        server = account->SMTPServer();
    if (!server)
        // Without a server nothing could go out: say so rather than end as
        // if the messages had been sent.
        throw ZException(NSGenericException,
                         zFormat(ZLocalizedString("Command", "No outgoing server is set for the account \"%@\"."),
                                 account->name()));
    const std::shared_ptr<ZSMTPTransport> transport = server->SMTPTransportWithAccount(account);

    // Here the receiving store has to be connected before the transport is, so this block must
    // stay ahead of the connect below. The store is closed again, as only the act of connecting is
    // wanted from it.
    if (server->authType() == 1) {
        if (const auto authAccount = server->accountForAuthentication()) {
            if (const std::shared_ptr<ZStore> store = authAccount->receivingStore()) {
                setCurrentService(store);
                notifyStatusDidChangeWithFormat(
                    ZLocalizedString("Command", "Connecting to the server \"%@\" for %@ before SMTP..."),
                    store->hostName(), store->classDefaultScheme().toUpper());
                if (!store->isConnected())
                    store->connect();
                store->close();
            }
        }
    }

    setCurrentService(transport);
    if (!transport->isConnected()) {
        notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Connecting to the server \"%@\"..."),
                                        transport->hostName());
        transport->connect();
    }
    // The protocol reports to this command only for the length of the sending step; the delegate
    // is taken back below whether or not sending failed.
    const std::shared_ptr<ZObject> self = sharedSelf();
    if (const auto protocol = transport->smtpProtocol())
        protocol->setMonitorDelegate(self);
    // Fetched and made once per run. The local pointer keeps the observer alive and ensures that
    // the one added is the one removed.
    const TransportObserver makeObserver = transportObserver();
    const std::shared_ptr<ZObject> observer = makeObserver ? makeObserver() : nullptr;
    if (observer)
        transport->addTransportObserver(observer);

    HeldFailure failure(sendStepName);
    failure.run([&] {
        std::shared_ptr<ZFolder> outbox;
        std::shared_ptr<ZAccount> outboxAccount;
        // Without this setting outbox stays null, which is what later skips the copy.
        if (const auto sending = account->sendingProperty(); sending && sending->keepsSentMessagesInOutbox()) {
            outbox = account->localOutboxFolder();
            outboxAccount = account->outboxAccount();
        }
        quint64 total = 0;
        // A negative size counts as 0. Cast directly, -1 would become 18446744073709551615 and
        // ruin the total.
        for (const auto &message : prepared)
            total += quint64(std::max<qint64>(message->size(), 0));
        setSubtotal(0);
        setTotal(total);
        if (const auto protocol = transport->smtpProtocol())
            protocol->setMonitorIncrements(progressIncrements());

        const auto rules = ZRuleManager::sharedRuleManager();
        // A throw from any step ends the loop and leaves the rest unsent. In a queue run of five
        // where the third is refused, the first two have left the queue and the last three stay
        // for a later run.
        for (qsizetype i = 0; i < prepared.size(); ++i) {
            const std::shared_ptr<ZMessage> &message = prepared.at(i);
            setSize(quint64(std::max<qint64>(message->size(), 0)));
            const QString subject = message->subject();
            notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Sending the message \"%@\" (%lu/%lu)..."),
                                            subject.isNull() ? QStringLiteral("") : subject, quint64(i + 1),
                                            quint64(prepared.size()));
            transport->sendMessage(message);
            // Moves the finished message from current progress into the subtotal. With sizes 100
            // and 300 the subtotal goes 0, 100, 400 and ends at the total.
            setProcess(0);
            setSubtotal(subtotal() + size());
            setSize(0);
            notifyStatusDidChange();

            // A resent message leaves the Queue too (no later run sends it
            // again), but gets none of the steps after sending.
            _sentMessages << message;
            // Out of the queue as soon as the server has it, before its copy
            // is kept: a run cut short from here on (the program killed)
            // must not send it a second time.
            if (_queue) {
                deleteSentMessagesInFolder(_queue, {message});
                // Advanced only after the deletion returned. If it throws, the count stays behind
                // and doInvoke tries that message again.
                _sentLeftQueue = _sentMessages.size();
            }
            if (message->isResent())
                continue;
            // The flag comes off before the rules run and the copy is kept, so neither sees the
            // sent message as a draft.
            message->removeSystemFlags(ZFlags::Draft);
            if (rules)
                rules->applyRulesOfTypes(ZRule::Outgoing, message);
            // Checked after the rules, because an outgoing rule may have deleted or expunged the
            // message, and then no copy is kept.
            if (!message->isExpunged() && !message->containsSystemFlags(ZFlags::Deleted) && outbox)
                copyToOutbox(message, outbox, outboxAccount);
        }
    });

    // Reached after success and failure alike, since the step above lets nothing through. Delegate
    // and observer are detached before the connection is closed.
    if (const auto protocol = transport->smtpProtocol())
        protocol->setMonitorDelegate(nullptr);
    if (observer)
        transport->removeTransportObserver(observer.get());
    resetProgressCounters();
    notifyStatusDidChange();
    if (transport->isConnected()) {
        notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Closing connection..."));
        try {
            transport->close();
        } catch (const ZException &e) {
            // A user abort during closing is not reported as a failure. Any other error is held,
            // or just logged when sending had already failed.
            if (!zb::isName(e, ZUserAbortException))
                failure.take(std::current_exception());
        } catch (...) {
            failure.take(std::current_exception());
        }
    }
    // Queued updates are flushed even after a failure, but not after an abort.
    if (!hasAborted())
        ZIMAPRoad::flushQueuedUpdateMessagesCommands();
    failure.raise();
}

void ZOSendMessagesCommand::copyToOutbox(const std::shared_ptr<ZMessage> &message,
                                         const std::shared_ptr<ZFolder> &outbox,
                                         const std::shared_ptr<ZObject> &outboxAccount)
{
    notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Copying messages to \"%@\"..."),
                                    ostrel::displayName(*outbox));
    // A null account, or one that is not IMAP, makes the cast give null and leads to the local
    // append below.
    if (const auto imapAccount = std::dynamic_pointer_cast<ZIMAPAccount>(outboxAccount)) {
        ZIMAPRoad::appendMessages(*this, {message}, outbox, true, imapAccount);
        return;
    }
    // Creation is tried only when the folder cannot hold messages yet; a failed creation throws
    // before anything is appended.
    if (!ostrel::holdsMessages(*outbox) && !outbox->createWithType(ZFolder::HoldsMessages))
        throw ZException(NSGenericException,
                         zFormat(ZLocalizedString("Command", "Cannot create the folder with the name \"%@\"."),
                                 ostrel::displayName(*outbox)));
    outbox->appendMessages({message});
}

// Finds the stored counterparts of sent messages, mostly by Message-ID because what was sent may
// be a detached copy, and deletes them in one go. A sent message without a counterpart is passed
// over.
void ZOSendMessagesCommand::deleteSentMessagesInFolder(const std::shared_ptr<ZFolder> &folder,
                                                       const ZMessageList &sentMessages)
{
    if (sentMessages.isEmpty())
        return;
    notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Deleting messages in \"%@\"..."),
                                    ostrel::displayName(*folder));
    // Remembers whether the folder was opened here, so that one the caller had open stays open.
    const bool opened = !folder->isOpened();
    if (opened)
        folder->openWithMode(ZFolder::ReadWrite);

    ZMessageList candidates = folder->messages();
    ZMessageList collected;
    for (const auto &sent : sentMessages) {
        const QString messageID = sent->messageID();
        if (messageID.isEmpty()) {
            // Nothing to match by: the very message the copy was made of.
            const std::shared_ptr<ZMessage> source = _sources.value(sent.get());
            // removeOne is false when the original is no longer in the folder, and then there is
            // nothing to delete.
            if (source && candidates.removeOne(source))
                collected << source;
            continue;
        }
        for (qsizetype i = 0; i < candidates.size(); ++i) {
            QString candidateID;
            try {
                candidateID = candidates.at(i)->messageID();
            } catch (const ZException &e) {
                if (!isRemovedFromFolder(e))
                    throw;
                // The vanished candidate stays in the list and the search goes on with the next
                // one.
                continue;
            }
            if (candidateID.compare(messageID, Qt::CaseInsensitive) == 0) {
                // Taking the match out of the candidates lets two sent messages with the same
                // Message-ID claim two different stored ones. The break keeps one sent message
                // from deleting more than one.
                collected << candidates.takeAt(i);
                break;
            }
        }
    }
    if (!collected.isEmpty()) {
        if (const auto imapAccount = std::dynamic_pointer_cast<ZIMAPAccount>(ostrel::account(*folder))) {
            ZIMAPRoad::deleteUIDMessages(*this, collected, folder, imapAccount);
        } else {
            // Flagged first, then expunged: the flag marks the messages as deleted, the second
            // call removes them from the folder.
            folder->addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Deleted), collected);
            folder->expungeMessages(collected);
        }
    }
    if (opened)
        folder->close(false);
}
