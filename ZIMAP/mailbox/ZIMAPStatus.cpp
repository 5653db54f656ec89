/*
 * Parses a STATUS reply into a mailbox name and five counters, and can fill the gaps from an
 * earlier status. Matching of item names and merging both go by position, so the item names and
 * the two pointer arrays must keep the same order.
 */
#include "ZIMAP/mailbox/ZIMAPStatus.h"

#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZIMAP/wire/ZIMAPResponse.h"
#include "ZIMAP/wire/ZIMAPText.h"

Z_DEFINE_CLASS(ZIMAPStatus, ZObject, 0) {}

QStringList ZIMAPStatus::defaultItems()
{
    return {QStringLiteral("MESSAGES"), QStringLiteral("RECENT"), QStringLiteral("UIDNEXT"),
            QStringLiteral("UIDVALIDITY"), QStringLiteral("UNSEEN")};
}

std::shared_ptr<ZIMAPStatus> ZIMAPStatus::initWithResponse(ZIMAPResponse *response,
                                                           const ZIMAPStatus *previousStatus)
{
    if (!response) {
        ZLog("*** STATUS parse error: response not found");
        return nullptr;
    }
    auto status = std::make_shared<ZIMAPStatus>();
    const QByteArrayView mailbox = response->readAStringBytes();
    status->_mailbox = mailbox.data() ? ZIMAPGetMailboxString(mailbox) : QString();
    response->skipSpaces();
    if (response->readByte() != '(') {
        ZLog("*** STATUS parse error: missing '('");
        return nullptr;
    }
    // Entry i belongs to entry i of defaultItems(); changing the order of one alone would store
    // counts in the wrong fields.
    qint64 *const counters[] = {&status->_messages, &status->_recent, &status->_uidNext,
                                &status->_uidValidity, &status->_unseen};
    const QStringList names = defaultItems();
    // For "(MESSAGES 12 UIDNEXT 40)" the first turn stores 12 and reads the space, the second
    // stores 40 and reads ')', which ends the loop. The other three counters stay -1.
    while (!response->isAtEnd()) {
        const QString item = response->readAtom();
        for (qsizetype i = 0; i < names.size(); ++i) {
            if (item.compare(names[i], Qt::CaseInsensitive) == 0) {
                *counters[i] = response->readLongLongNumber();
                break;
            }
        }
        // An item this client does not know is passed over with its value,
        // which the next turn reads as an atom.
        if (response->readByte() == ')')
            break;
    }
    if (previousStatus) {
        if (status->_mailbox.isEmpty())
            status->_mailbox = previousStatus->_mailbox;
        const qint64 *const earlier[] = {&previousStatus->_messages, &previousStatus->_recent,
                                         &previousStatus->_uidNext, &previousStatus->_uidValidity,
                                         &previousStatus->_unseen};
        // Only -1 counts as missing, so a count of 0 in this reply wins over an earlier 3. A count
        // missing from both stays -1.
        for (size_t i = 0; i < std::size(counters); ++i)
            if (*counters[i] == -1)
                *counters[i] = *earlier[i];
    }
    return status;
}

QString ZIMAPStatus::description() const
{
    return zFormat("STATUS %@ (MESSAGES %lld RECENT %lld UIDNEXT %lld UIDVALIDITY %lld UNSEEN %lld)",
                   ZIMAPGetAString(_mailbox), _messages, _recent, _uidNext, _uidValidity, _unseen);
}
