/*
 * Supplies the steps that commands on a POP3 account share: handling one downloaded message,
 * filing a report about filtered ones and posting the new-mail notice. A derived command asks
 * junkEngine() once, passes the result to receiveMessage() with each message, and counts the
 * returned Arrival values for postNoticeForCounts(). Messages that the filters withheld go to
 * fileFilterReport(), which builds a multipart message and sends it through the incoming rules
 * like other mail. The progress counters of the base command are shared state: the caller sets the
 * size before receiveMessage(), which then moves that size into the subtotal.
 */
#include "Ostrel/accountcommands/mail/ZPOP3AccountCommand.h"

#include <QGuiApplication>
#include <QImage>
#include <QThread>
#include <mutex>

#include "Ostrel/accounts/ZAccountTerm.h"
#include "Ostrel/accounts/ZMailAccount.h"
#include "Ostrel/accounts/ZReceivingProperty.h"
#include "Ostrel/accounts/ZSendingProperty.h"
#include "Ostrel/accountcommands/base/ZIncomingMailServices.h"
#include "Ostrel/app/ZNotificationManager.h"
#include "Ostrel/core/ZApplicationIdentity.h"
#include "Ostrel/rules/junk/ZJunkSortManager.h"
#include "Ostrel/rules/junk/ZJunkSortProperty.h"
#include "Ostrel/rules/manager/ZRuleManager.h"
#include "Ostrel/rules/model/ZRule.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZDate.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFormat.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZDateExtensions.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/addresses/ZInetAddress.h"
#include "ZMessage/mime/ZBodyPart.h"
#include "ZMessage/mime/ZContentType.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZHeaders.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/mime/ZMultipart.h"
#include "ZMessage/store/ZFolderNames.h"
#include "ZPOP/store/ZPOP3Message.h"

Z_DEFINE_CLASS(ZPOP3AccountCommand, ZMailAccountCommand, 0) {}

namespace {

// receiveMessage() sets this user flag after the junk test and reads it back after the rules, so
// both places must use the same string.
const QString popJunkFlag = QStringLiteral("Junk");

void flushPOP3Cache(ZMessage &message)
{
    // A message of another class passes through untouched, so callers need not know which kind
    // they hold.
    if (auto *pop = dynamic_cast<ZPOP3Message *>(&message))
        pop->flushCache();
}

// A header-only copy: the report shows what was left or deleted without
// ever downloading it.
std::shared_ptr<ZBodyPart> reportMessagePart(const std::shared_ptr<ZMessage> &message)
{
    const auto part = std::make_shared<ZBodyPart>();
    // The message is embedded as a message/rfc822 part, which keeps its own header block apart
    // from the report's.
    part->setContentObject(zVariant(message), ZMediaTypeMessage, ZSubTypeRFC822, {});
    return part;
}

std::shared_ptr<ZBodyPart> reportTextPart(const QString &text)
{
    const auto part = std::make_shared<ZBodyPart>();
    part->setText(text);
    return part;
}

void addReportSection(ZMultipart &multipart, const QString &heading, const ZMessageList &messages)
{
    // The first heading starts the report directly, while a later one gets two line breaks ahead
    // of it to set it off from the message before.
    const QString text = zFormat(heading, quint64(messages.size()));
    multipart.addBodyPart(reportTextPart(multipart.numberOfBodyParts() == 0 ? zFormat("%@\r\n", text)
                                                                        : zFormat("\r\n\r\n%@\r\n", text)));
    for (qsizetype i = 0; i < messages.size(); ++i) {
        // Separators stand between messages, not after the last one: three messages add a heading,
        // three message parts and two separators, six parts together.
        if (i > 0)
            multipart.addBodyPart(reportTextPart(QStringLiteral("\r\n")));
        multipart.addBodyPart(reportMessagePart(messages.at(i)));
    }
}

} // namespace

ZPOP3AccountCommand::ZPOP3AccountCommand(std::shared_ptr<ZObject> account) : ZMailAccountCommand(std::move(account)) {}

ZCommandScope ZPOP3AccountCommand::commandScope() const
{
    ZCommandScope scope = ZMailAccountCommand::commandScope();
    // Adds this family's bit to what the base command reports, so admission by the base's bits
    // goes on working.
    scope.family |= ZCommandFamily::POP3Account;
    return scope;
}

void ZPOP3AccountCommand::setNotificationManager(std::shared_ptr<ZNotificationManager> manager)
{
    ZIncomingMailServices::setNotificationManager(std::move(manager));
}

void ZPOP3AccountCommand::setJunkSortManager(std::shared_ptr<ZJunkSortManager> manager)
{
    ZIncomingMailServices::setJunkSortManager(std::move(manager));
}

bool ZPOP3AccountCommand::isRemovedMessage(const ZException &e)
{
    // Different failures share the ZException type, so the name tells a vanished message from a
    // real error.
    return zb::isName(e, ZMessageRemovedException);
}

void ZPOP3AccountCommand::holdFailure(std::exception_ptr &held, std::exception_ptr failure, const QString &method)
{
    // The first failure is the one the caller raises in the end; later ones often come from
    // cleaning up after it and must not replace it.
    if (!held) {
        held = failure;
        return;
    }
    // An exception_ptr cannot be inspected directly, so it is thrown again here just to reach its
    // name and text for the log.
    try {
        std::rethrow_exception(failure);
    } catch (const ZException &e) {
        ZLog("%@: %@", method, e.name() + QStringLiteral(": ") + e.reason());
    } catch (const std::exception &e) {
        ZLog("%@: %@", method, QString::fromUtf8(e.what()));
    }
}

quint64 ZPOP3AccountCommand::sizeOfMessage(ZMessage &message)
{
    // A negative size becomes 0 before the cast; otherwise -1 would turn into 18446744073709551615
    // and spoil the progress total.
    return quint64(std::max<qint64>(message.size(), 0));
}

std::shared_ptr<ZJunkSortManager> ZPOP3AccountCommand::junkEngine() const
{
    // Null comes back when junk sorting is off, the account is excluded, or the manager is absent
    // or not available; receiveMessage() takes null as "skip the junk test".
    const auto account = mailAccount();
    const auto settings = ZJunkSortProperty::sharedProperty();
    if (!account || !settings || !settings->isJunkSortingEnabled()
        || settings->excludedAccountIdentifiers().contains(account->identifier()))
        return nullptr;
    const auto manager = ZIncomingMailServices::junkSortManager();
    return manager && manager->isAvailable() ? manager : nullptr;
}

ZPOP3AccountCommand::Arrival ZPOP3AccountCommand::receiveMessage(const std::shared_ptr<ZMessage> &message,
                                                                 const std::shared_ptr<ZFolder> &inbox,
                                                                 const std::shared_ptr<ZJunkSortManager> &junk,
                                                                 const std::shared_ptr<ZRuleManager> &rules)
{
    // Called for its effect: the body is loaded before the junk test and the rules look at the
    // message. If it throws, the counters below have not moved and nothing was appended.
    message->content();
    setProcess(0);
    // The finished message moves from the current size into the subtotal. With messages of 3000
    // and 5000 bytes, the first leaves subtotal 3000 and size 0, and the caller then sets size
    // 5000 for the second.
    setSubtotal(subtotal() + size());
    setSize(0);
    notifyStatusDidChange();
    // The junk test runs ahead of the rules, so that a rule can react to the flag.
    if (junk && junk->isJunkNewMessage(message))
        message->addUserFlag(popJunkFlag);
    if (rules)
        rules->applyRulesOfTypes(ZRule::Incoming, message);
    if (!message->isExpunged()) {
        // A rule's delete keeps the message out of the Inbox; the server's
        // copy is handled by the leave-on-server settings, not by the rule.
        if (message->containsSystemFlags(ZFlags::Deleted))
            message->removeSystemFlags(ZFlags::Deleted);
        else
            inbox->appendMessages({message});
    }
    // Both values are read after the rules ran, so a rule that sets or clears the junk flag also
    // decides how the message is counted.
    const bool expunged = message->isExpunged();
    const bool isJunk = !expunged && message->containsUserFlag(popJunkFlag);
    flushPOP3Cache(*message);
    if (expunged)
        return Arrival::Expunged;
    return isJunk ? Arrival::Junk : Arrival::New;
}

std::shared_ptr<ZMessage> ZPOP3AccountCommand::filterResultMessageWithNonReceived(const ZMessageList &nonReceived,
                                                                                  const ZMessageList &deleted)
{
    // Null tells fileFilterReport() that there is nothing to file.
    if (nonReceived.isEmpty() && deleted.isEmpty())
        return nullptr;
    const auto account = mailAccount();
    const auto report = std::make_shared<ZMessage>(account);
    report->setSubject(ZLocalizedString("Command", "***** The result of filtering *****"));
    report->setFromAddress(ZInetAddress::initMailboxWithAddrSpec(QStringLiteral(""), ZApplicationExecutableName()));
    QString addrSpec;
    // The first sending address feeds the Message-ID. value(0) yields a null pointer on an empty
    // list, so an account without addresses leaves addrSpec empty instead of failing.
    if (account)
        if (const auto sending = account->sendingProperty())
            if (const auto first = sending->addresses().value(0))
                addrSpec = first->addrSpec();
    report->setMessageID(QStringLiteral("<%1>").arg(ostrel::uniqueStringWithAddrSpec(addrSpec)));
    report->setSentDate(ZDate::now());

    const auto multipart = std::make_shared<ZMultipart>();
    if (!deleted.isEmpty())
        addReportSection(*multipart,
                   ZLocalizedString("Command", "   ***** The followings are the deleted messages (not received) *****"),
                   deleted);
    if (!nonReceived.isEmpty())
        addReportSection(
            *multipart,
            ZLocalizedString("Command", "   ***** The followings are the non-received messages (not deleted) *****"),
            nonReceived);
    // At least one section is present here, because the case of two empty lists returned at the
    // top.
    report->setMultipart(multipart);
    report->saveChanges();
    return report;
}

void ZPOP3AccountCommand::fileFilterReport(const ZMessageList &nonReceived, const ZMessageList &deleted,
                                           const std::shared_ptr<ZFolder> &inbox)
{
    const auto report = filterResultMessageWithNonReceived(nonReceived, deleted);
    if (!report || !inbox)
        return;
    // The report is marked Recent, as the mail check does with the messages it downloads.
    report->addSystemFlags(ZFlags::Recent);
    if (const auto rules = ZRuleManager::sharedRuleManager())
        rules->applyRulesOfTypes(ZRule::Incoming, report);
    // A rule may discard the report. Unlike in receiveMessage(), the Deleted flag stays on, as no
    // server copy depends on it.
    if (!report->isExpunged() && !report->containsSystemFlags(ZFlags::Deleted))
        inbox->appendMessages({report});
}

void ZPOP3AccountCommand::postNoticeForCounts(quint64 newCount, quint64 junkCount, const ZDate &checkDate)
{
    const auto settings = ZJunkSortProperty::sharedProperty();
    // With 2 new and 3 junk messages the notice says 5 when junk is counted, else 2. With 0 new
    // and 3 junk it says 3, or is not posted.
    const bool countsJunk = settings && settings->notifiesWhenJunk();
    if (newCount != 0 || (junkCount != 0 && countsJunk))
        postNewMessagesNotificationWithNewCount(newCount + (countsJunk ? junkCount : 0), checkDate);
}

void ZPOP3AccountCommand::postNewMessagesNotificationWithNewCount(quint64 count, const ZDate &checkDate)
{
    const auto account = mailAccount();
    const auto manager = ZIncomingMailServices::notificationManager();
    if (!account || !manager)
        return;
    const auto settings = account->receivingProperty();
    if (!settings)
        return;
    // This check's own attention request, which its notice's click ends.
    const QString identifier = QString::asprintf("%p.%p", static_cast<void *>(QThread::currentThread()),
                                                 static_cast<void *>(this));
    // Sound, badge and bounce each follow their own setting and do not depend on the desktop
    // notice, which may still be skipped below.
    if (settings->playsSound())
        manager->playSoundNamed(settings->soundName());
    if (settings->changesDockIcon())
        manager->setShowsNewBadge(true);
    if (settings->bouncesDockIcon())
        manager->bounceDockIcon(settings->keepsBouncing(), identifier);
    // The cast fails for a missing or a non-GUI application, which then counts as inactive.
    const bool active = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
                        && QGuiApplication::applicationState() == Qt::ApplicationActive;
    // Bit 1 of the mode decides whether a notice is posted, and bit 2 is handed on as an option of
    // it: mode 3 posts with the option, mode 1 without, mode 2 posts nothing.
    const quint64 mode = active ? settings->growlActiveType() : settings->growlInactiveType();
    if (!(mode & 1))
        return;
    // The numbered placeholders let a translation put the time before the count.
    manager->postGrowlNotificationWithName(
        QStringLiteral("New Messages"), account->name(),
        zFormat(ZLocalizedString("Growl", "%1$lu messages arrived at %2$@"), count,
                zb::timeDescriptionWithTimeForm(checkDate, 1)),
        QImage(), 0, (mode & 2) != 0, identifier);
}
