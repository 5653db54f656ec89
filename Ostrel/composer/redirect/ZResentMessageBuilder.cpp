#include "Ostrel/composer/redirect/ZResentMessageBuilder.h"

#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZAccountTerm.h"
#include "Ostrel/accounts/ZMailAccount.h"
#include "Ostrel/accounts/ZSendingProperty.h"
#include "Platform/core/ZDate.h"
#include "Platform/core/ZException.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/addresses/ZInetAddress.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZHeaderNames.h"
#include "ZMessage/mime/ZHeaders.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFolderNames.h"

namespace {

// The fields of the delivery that brought the message here; a resend is a
// new delivery.
const QStringList &deliveryFieldNames()
{
    static const QStringList names{ZStrReturnPath, ZStrReceived};
    return names;
}

std::shared_ptr<ZMessage> resentCopy(const std::shared_ptr<ZMessage> &source,
                                     const QMap<QString, ZResentMessageBuilder::Addresses> &recipients,
                                     const std::shared_ptr<ZInetAddress> &sender)
{
    const std::shared_ptr<ZMessage> copy = ZMessage::messageWithMessage(source);
    copy->setFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen));

    QList<QByteArray> kept;
    if (const auto lines = copy->nonMatchingHeaderLinesEnumeratorForNames(deliveryFieldNames())) {
        for (QByteArray line = lines->nextLine(); !line.isNull(); line = lines->nextLine())
            kept << line;
    }
    // Below an earlier block the new one names all three recipient fields,
    // empty ones as an empty group: the sender reads this resend's
    // recipients from the first run of Resent- fields, which then ends
    // exactly where the earlier block repeats a name. Names are read as the
    // sender reads them.
    bool keepsEarlierBlocks = false;
    if (const auto all = copy->allHeadersEnumerator()) {
        while (const std::optional<hdr> record = all->nextHdr())
            keepsEarlierBlocks = keepsEarlierBlocks ||
                                 QString::fromLatin1(record->name()).toLower().startsWith(QLatin1String("resent-"));
    }
    // Every record goes, whatever its name: one left behind (a damaged name
    // that matches no removal by name) would sit inside the new block and
    // cut the run of Resent- fields the sender reads.
    if (const auto block = copy->headers())
        block->removeAllHeaders();

    copy->setResentDate(ZDate::now());
    copy->setResentFromAddress(sender);
    const std::pair<const char *, ZMessage::RecipientType> types[] = {
        {"To", ZMessage::ResentTo}, {"Cc", ZMessage::ResentCc}, {"Bcc", ZMessage::ResentBcc}};
    for (const auto &[key, type] : types) {
        const ZResentMessageBuilder::Addresses addresses = recipients.value(QString::fromLatin1(key));
        if (!addresses.isEmpty())
            copy->setRecipients(addresses, type);
        else if (keepsEarlierBlocks)
            copy->setHeader(QByteArrayLiteral("undisclosed-recipients:;"), ZMessage::headerNameForType(type));
    }
    const QString addrSpec = sender ? sender->addrSpec() : QString();
    copy->setResentMessageID(u'<' + ostrel::uniqueStringWithAddrSpec(addrSpec) + u'>');
    for (const QByteArray &line : std::as_const(kept))
        copy->addHeaderLine(line);
    return copy;
}

} // namespace

std::optional<ZResentMessageBuilder::Messages>
ZResentMessageBuilder::createRedirectMessages(const Messages *messages, const QMap<QString, Addresses> &recipients,
                                              std::shared_ptr<ZMailAccount> account,
                                              std::shared_ptr<ZInetAddress> sender)
{
    if (!messages)
        return std::nullopt;
    if (messages->isEmpty())
        return Messages();
    if (recipients.value(QStringLiteral("To")).isEmpty() && recipients.value(QStringLiteral("Cc")).isEmpty() &&
        recipients.value(QStringLiteral("Bcc")).isEmpty())
        return std::nullopt;
    if (!account)
        if (const auto manager = ZAccountManager::sharedAccountManager())
            account = manager->defaultMailAccount();
    if (!sender && account)
        if (const auto sending = account->sendingProperty())
            sender = sending->address();

    Messages built;
    for (const std::shared_ptr<ZMessage> &message : *messages) {
        if (!message)
            continue;
        try {
            built << resentCopy(message, recipients, sender);
        } catch (const ZException &e) {
            if (!zb::isName(e, ZMessageRemovedException))
                throw;
        }
    }
    return built;
}

qint64 ZResentMessageBuilder::resentBlockCount(ZMessage &message)
{
    return qMax(message.headersForName(ZStrResentDate).size(), message.headersForName(ZStrResentFrom).size());
}
