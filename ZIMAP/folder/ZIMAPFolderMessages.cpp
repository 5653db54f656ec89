// The message side of an open ZIMAPFolder: the table by position, sequence
// number and UID, fetch by profile, flag stores, expunging (protecting
// other clients' \Deleted messages where the server has no UID EXPUNGE) and
// the untagged data that keeps the table current.
#include "ZIMAP/folder/ZIMAPFolder.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "ZIMAP/fetch/ZIMAPFetchData.h"
#include "ZIMAP/folder/ZIMAPMessageTable.h"
#include "ZIMAP/message/ZFetchProfileCondition.h"
#include "ZIMAP/message/ZIMAPMessage.h"
#include "ZIMAP/protocol/ZIMAPProtocol.h"
#include "ZIMAP/store/ZIMAPStore.h"
#include "ZIMAP/wire/ZIMAPFlags.h"
#include "ZIMAP/wire/ZIMAPResponse.h"
#include "ZIMAP/wire/ZSequenceSet.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/service/ZProtocolException.h"
#include "ZMessage/store/ZFetchProfile.h"
#include "ZMessage/store/ZFolderNames.h"

namespace {
// Keeps the messages of an open folder in step with the server. Replies come back on two paths:
// FETCH data asked for here streams through fetchIntoTable, and untagged responses arrive at
// handleSelectedResponse; both look up their messages in the shared table. Flag stores update the
// cached flags only after the server command has succeeded, then notify the observers. Expunging
// sets _doingExpunge around the command so that single EXPUNGE responses stay unannounced, and
// finishExpunge then compacts the table and sends one notice.
ZIMAPMessageList imapMessages(const ZMessageList &messages)
{
    ZIMAPMessageList list;
    for (const auto &message : messages)
        if (auto imap = std::dynamic_pointer_cast<ZIMAPMessage>(message))
            list << imap;
    return list;
}

ZMessageList plainMessages(const ZIMAPMessageList &messages)
{
    return ZMessageList(messages.begin(), messages.end());
}

// Letters and digits are no delimiters, but an underscore is, since it counts as punctuation.
bool isDelimiter(QChar c)
{
    return c.isSpace() || c.isPunct() || c.isSymbol();
}
} // namespace

namespace zimap {
// Whether the first occurrence of the word (ignoring case) stands alone.
bool containsWord(const QString &text, const QString &word)
{
    // For the word "Gimap", the text "OK Gimap ready" gives at 3 and end 8, with a space on both
    // sides, so it matches. In "OK Gimaps" the character at 8 is a letter, so it does not.
    const qsizetype at = text.indexOf(word, 0, Qt::CaseInsensitive);
    if (text.isNull() || at < 0)
        return false;
    const qsizetype end = at + word.size();
    return (at == 0 || isDelimiter(text[at - 1])) && (end == text.size() || isDelimiter(text[end]));
}
} // namespace zimap

std::shared_ptr<ZIMAPProtocol> ZIMAPFolder::checkedProtocol()
{
    checkOpened();
    return protocol();
}

bool ZIMAPFolder::shouldUseEnvelope()
{
    const auto owner = imapStore();
    return owner && owner->shouldUseEnvelope();
}

bool ZIMAPFolder::shouldUseBodyStructure()
{
    const auto owner = imapStore();
    return owner && owner->shouldUseBodyStructure();
}

QString ZIMAPFolder::flagListWithFlags(const std::shared_ptr<ZFlags> &flags)
{
    return zimap::IMAP_flagListWithAvailableFlags(*flags, _availableFlags.get());
}

std::shared_ptr<ZFlags> ZIMAPFolder::flagsWithinFolderBound(const std::shared_ptr<ZFlags> &flags)
{
    // Without a table there is no keyword bound to apply, and the flags come back as they are.
    return _table ? _table->flagsWithinKeywordBound(flags) : flags;
}

qint64 ZIMAPFolder::UIDForMessage(const std::shared_ptr<ZIMAPMessage> &message)
{
    if (!message)
        return -1;
    // Being expunged wins over a cached UID: such a message yields -1 even if its UID is known.
    // Only a message that is neither expunged nor has a cached UID costs a search.
    if (message->cachedUID() != -1 || message->isExpunged())
        return message->isExpunged() ? -1 : message->cachedUID();
    checkOpened();
    // A bare sequence number is itself a search key, so this search matches just that message, and
    // UID numbering makes the answer its UID.
    const QList<qint64> hits = protocol()->search(QString(), QString::number(message->sequenceNumber()),
                                                  ZIMAPNumbering::UID);
    if (hits.isEmpty())
        return -1;
    _table->takeUID(message, hits.first());
    return hits.first();
}

std::shared_ptr<ZMessage> ZIMAPFolder::messageWithMessageNumber(qint64 number)
{
    checkOpened();
    if (const auto owner = imapStore())
        owner->keepAlive();
    // Checked again in case the folder was closed during keepAlive; the table and its count are
    // read only after this.
    checkOpened();
    if (number < 1 || number > _table->count())
        ZException::raise(NSRangeException, "Message number %lld out of range", number);
    return _table->messageAtPosition(number);
}

qint64 ZIMAPFolder::lastUID()
{
    checkOpened();
    // UIDs rise with the position in a mailbox, so the last message holds the highest one. An
    // empty folder gives -1.
    return _table->count() ? _table->messageAtPosition(_table->count())->UID() : -1;
}

void ZIMAPFolder::fetchIntoTable(const QString &set, const QStringList &items, ZIMAPNumbering numbering,
                                 bool wholeHeaderAsked, const QStringList &headerNames)
{
    // Each response goes into its message as it arrives, so a reply over
    // the whole mailbox holds no more than the messages it fills.
    qint64 missed = 0;
    qint64 firstMissed = 0;
    // This runs while the reply is still being read, so the table is tested for each response and
    // not just once before the command.
    const auto take = [&](const std::shared_ptr<ZIMAPFetchData> &reply) {
        if (_table && _table->takeFetchData(*reply, wholeHeaderAsked, headerNames))
            return;
        // Only the first number is kept. If responses for 12, 15 and 18 find no message,
        // firstMissed is 12 and missed is 3, which logs 12 and "2 more".
        if (missed++ == 0)
            firstMissed = reply->messageNumber();
    };
    try {
        protocol()->fetch(set, items, numbering, take);
    } catch (...) {
        // Responses taken before the failure have already been counted, so they are logged on this
        // path as well.
        logMissedFetchResponses(firstMissed, missed);
        throw;
    }
    logMissedFetchResponses(firstMissed, missed);
}

void ZIMAPFolder::logMissedFetchResponses(qint64 firstNumber, qint64 count)
{
    // One line for a reply, however many responses a server invents.
    if (count == 1)
        ZLog("Message for message number %lld not found", firstNumber);
    else if (count > 1)
        ZLog("Message for message number %lld not found, nor for %lld more FETCH responses", firstNumber,
             count - 1);
}

void ZIMAPFolder::fetchItemsInProfile(const ZFetchProfile &profile, const ZMessageList &messages)
{
    // A missing table makes this a silent no-op, unlike the methods that begin with checkOpened
    // and raise.
    if (messages.isEmpty() || !_table)
        return;
    const ZFetchProfileCondition condition = zFetchProfileCondition(profile);
    // The condition takes part in choosing the messages; if none is left, no command goes out.
    const auto set = _table->sequenceSetForMessages(imapMessages(messages), &condition, false);
    if (set->isEmpty())
        return;
    const std::shared_ptr<ZIMAPProtocol> p = protocol();
    const bool rev1 = p->isRev1();
    QStringList items;
    if (condition.needsEnvelope)
        items << QStringLiteral("ENVELOPE");
    if (condition.needsFlags)
        items << QStringLiteral("FLAGS");
    if (condition.needsBodyStructure)
        items << QStringLiteral("BODYSTRUCTURE");
    if (condition.needsUID)
        items << QStringLiteral("UID");
    // The PEEK form reads the header without setting \Seen. Servers that are not rev1 get the
    // older item name.
    if (condition.needsHeaders)
        items << (rev1 ? QStringLiteral("BODY.PEEK[HEADER]") : QStringLiteral("RFC822.HEADER"));
    if (condition.needsInternalDate)
        items << QStringLiteral("INTERNALDATE");
    if (condition.needsSize)
        items << QStringLiteral("RFC822.SIZE");
    // The whole header already contains the named fields, so they are asked for only without it.
    // The names From and Subject become BODY.PEEK[HEADER.FIELDS (From Subject)].
    if (!condition.needsHeaders && !condition.headerNames.isEmpty()) {
        const QString names = condition.headerNames.join(' ');
        items << (rev1 ? QStringLiteral("BODY.PEEK[HEADER.FIELDS (%1)]").arg(names)
                       : QStringLiteral("RFC822.HEADER.LINES (%1)").arg(names));
    }
    try {
        fetchIntoTable(set->descriptionWithoutReverseRanges(), items, ZIMAPNumbering::Sequence,
                       condition.needsHeaders, condition.headerNames);
    } catch (const ZException &e) {
        // A refused FETCH is not reported to the caller: what arrived before the refusal stays in
        // the messages, and the rest stays unfetched. Other failures, such as those of other
        // exception names, go on to the caller.
        if (e.name() == ZProtocolCommandFailedException)
            return;
        throw;
    }
}

void ZIMAPFolder::storeFlagsOnMessages(const std::shared_ptr<ZFlags> &flags, const QString &item,
                                       const ZMessageList &messages)
{
    checkOpened();
    const ZIMAPMessageList own = imapMessages(messages);
    const auto set = _table->sequenceSetForMessages(own, nullptr, false);
    if (set->isEmpty())
        return;
    protocol()->store(set->descriptionWithoutReverseRanges(), item, flagListWithFlags(flags),
                      ZIMAPNumbering::Sequence);
    // The .SILENT items ask the server not to echo the new flags, so the cache is changed here.
    // The sign at the front of the item picks the change: plus adds, minus removes, and no sign
    // replaces the whole set. If the store raises, this loop is not reached and the cache keeps
    // its old flags.
    for (const auto &message : own) {
        if (item.startsWith('+'))
            message->addCachedFlags(flags);
        else if (item.startsWith('-'))
            message->removeCachedFlags(flags);
        else
            message->setCachedFlags(flags);
    }
    notifyMessageChangedObserversOfName(ZFolderDidChangeFlagsNotification, plainMessages(own));
}

void ZIMAPFolder::setFlags(const std::shared_ptr<ZFlags> &flags, const ZMessageList &messages)
{
    storeFlagsOnMessages(flags, QStringLiteral("FLAGS.SILENT"), messages);
}

void ZIMAPFolder::addFlags(const std::shared_ptr<ZFlags> &flags, const ZMessageList &messages)
{
    storeFlagsOnMessages(flags, QStringLiteral("+FLAGS.SILENT"), messages);
}

void ZIMAPFolder::removeFlags(const std::shared_ptr<ZFlags> &flags, const ZMessageList &messages)
{
    storeFlagsOnMessages(flags, QStringLiteral("-FLAGS.SILENT"), messages);
}

void ZIMAPFolder::storeFlagsOnUIDs(const std::shared_ptr<ZFlags> &flags, const QString &item, const ZSequenceSet &UIDs)
{
    checkOpened();
    // Null flags end the call here, before flagListWithFlags dereferences them.
    if (UIDs.isEmpty() || !flags)
        return;
    protocol()->store(UIDs.descriptionWithoutReverseRanges(), item, flagListWithFlags(flags), ZIMAPNumbering::UID);
    // The answer is silent: the messages known here learn their flags now.
    ZIMAPMessageList known;
    // Negative keys are left out before the cast, because -1 as a quint64 would turn into the
    // largest possible number.
    for (auto it = _table->UIDIndex().cbegin(); it != _table->UIDIndex().cend(); ++it)
        if (it.key() >= 0 && it.value() && UIDs.containsNumber(quint64(it.key())))
            known << it.value();
    for (const auto &message : std::as_const(known)) {
        if (item.startsWith('+'))
            message->addCachedFlags(flags);
        else if (item.startsWith('-'))
            message->removeCachedFlags(flags);
        else
            message->setCachedFlags(flags);
    }
    // UIDs that are not in the index are still changed on the server, but there is no message
    // object to report for them.
    if (!known.isEmpty())
        notifyMessageChangedObserversOfName(ZFolderDidChangeFlagsNotification, plainMessages(known));
}

bool ZIMAPFolder::removeUIDs(const ZSequenceSet &UIDs)
{
    checkOpened();
    const std::shared_ptr<ZIMAPProtocol> p = protocol();
    // False tells the caller that nothing was changed, not even the flags. An empty set on a
    // server with UIDPLUS gives true instead.
    if (!p->supportsUIDPLUS())
        return false;
    if (UIDs.isEmpty())
        return true;
    // UID EXPUNGE removes only messages that are both in the set and marked \Deleted, so the mark
    // has to be stored first.
    storeFlagsOnUIDs(ZFlags::flagsWithSystemFlags(ZFlags::Deleted), QStringLiteral("+FLAGS.SILENT"), UIDs);
    _doingExpunge = true;
    try {
        p->uidexpunge(UIDs.descriptionWithoutReverseRanges());
    } catch (...) {
        _doingExpunge = false;
        _table->clearInvalidExpungeResponse();
        throw;
    }
    _doingExpunge = false;
    finishExpunge();
    return true;
}

ZMessageList ZIMAPFolder::finishExpunge()
{
    // Compacting comes first because the count read below must no longer include the removed
    // messages.
    const ZIMAPMessageList removed = _table->compact();
    // The total built up from the EXPUNGE responses is of no use when those were invalid, so the
    // compacted table supplies it.
    if (_table->isExpungeResponseInvalid())
        _realTotal = _table->count();
    // Cleared only after it has been read above, so that the next expunge starts without the old
    // mark.
    _table->clearInvalidExpungeResponse();
    if (!removed.isEmpty())
        notifyMessageCountObserversOfName(ZFolderDidRemoveMessagesNotification, plainMessages(removed));
    return plainMessages(removed);
}

ZMessageList ZIMAPFolder::expunge()
{
    checkOpened();
    _doingExpunge = true;
    try {
        // This removes every message marked \Deleted in the mailbox, whoever marked it;
        // expungeMessages is the call that limits itself to given messages.
        protocol()->expunge();
    } catch (...) {
        _doingExpunge = false;
        _table->clearInvalidExpungeResponse();
        throw;
    }
    _doingExpunge = false;
    return finishExpunge();
}

ZMessageList ZIMAPFolder::expungeMessages(const ZMessageList &messages)
{
    checkOpened();
    const ZIMAPMessageList own = imapMessages(messages);
    if (own.isEmpty())
        return {};
    ZFetchProfile UIDs;
    UIDs.setItems({ZFetchProfileItemUID});
    // The steps below address messages by UID, because sequence numbers shift as messages
    // disappear. Messages whose UID is not known yet get it here.
    fetchItemsInProfile(UIDs, messages);
    // The last argument asks for UIDs in place of sequence numbers; the same set later decides
    // which \Deleted marks belong to others.
    const auto set = _table->sequenceSetForMessages(own, nullptr, true);
    if (set->isEmpty())
        return {};
    const std::shared_ptr<ZIMAPProtocol> p = protocol();
    const QString uids = set->descriptionWithoutReverseRanges();
    // Set before any of the branches sends its command, so that EXPUNGE responses in each of them
    // wait for finishExpunge.
    _doingExpunge = true;
    try {
        if (p->supportsUIDPLUS()) {
            p->uidexpunge(uids);
        } else if (zimap::containsWord(p->greetingMessage(), QStringLiteral("Gimap"))
                   || zimap::containsWord(p->greetingMessage(), QStringLiteral("4D Mail"))) {
            p->expunge();
        } else {
            // Lift the other \Deleted flags so EXPUNGE removes only ours.
            auto others = std::make_shared<ZMutableSequenceSet>();
            // If the set holds 5 and 7 and the server lists 5, 7 and 9 as deleted, others becomes
            // 9. Its mark is lifted, EXPUNGE removes 5 and 7, and 9 is marked again.
            for (qint64 uid : p->search(QString(), QStringLiteral("DELETED"), ZIMAPNumbering::UID))
                if (uid >= 0 && !set->containsNumber(quint64(uid)))
                    others->appendNumber(quint64(uid));
            const QString protectedUIDs = others->descriptionWithoutReverseRanges();
            const QString deleted = QStringLiteral("(\\Deleted)");
            if (!others->isEmpty())
                p->store(protectedUIDs, QStringLiteral("-FLAGS.SILENT"), deleted, ZIMAPNumbering::UID);
            try {
                p->expunge();
            } catch (...) {
                // Whatever happened, the other clients' marks go back.
                if (!others->isEmpty())
                    p->store(protectedUIDs, QStringLiteral("+FLAGS.SILENT"), deleted, ZIMAPNumbering::UID);
                throw;
            }
            if (!others->isEmpty())
                p->store(protectedUIDs, QStringLiteral("+FLAGS.SILENT"), deleted, ZIMAPNumbering::UID);
        }
    } catch (...) {
        _doingExpunge = false;
        _table->clearInvalidExpungeResponse();
        throw;
    }
    _doingExpunge = false;
    // An answer that cannot be trusted: the asked messages are checked by
    // UID before they count as removed.
    if (_table->isExpungeResponseInvalid()) {
        QList<qint64> left;
        try {
            // The search returns those of the asked UIDs that still exist. If 5 and 7 were asked
            // for and only 7 comes back, 5 is marked expunged below and finishExpunge takes it out
            // of the table.
            left = p->search(QString(), "UID " + uids, ZIMAPNumbering::UID);
        } catch (...) {
            _table->clearInvalidExpungeResponse();
            throw;
        }
        for (const auto &message : own)
            if (message->cachedUID() != -1 && !left.contains(message->cachedUID()))
                message->markExpunged(true);
    }
    return finishExpunge();
}

void ZIMAPFolder::handleSelectedResponse(const std::shared_ptr<ZResponse> &response)
{
    const auto imap = std::dynamic_pointer_cast<ZIMAPResponse>(response);
    // Status lines with a known response code are used up here, before the tag is looked at, so a
    // code in a tagged answer counts too.
    if (!imap || !_table || takeResponseCode(*imap))
        return;
    // From here on only untagged data matters; a tagged line is the end of some command.
    if (!imap->tag().isEmpty() && imap->tag() != QStringLiteral("*"))
        return;
    const QString key = imap->key().toUpper();
    if (key == QStringLiteral("EXISTS")) {
        // The result is the number of new messages, not the new total. An EXISTS that adds none
        // changes nothing and notifies nobody.
        const qint64 added = _table->existsResponse(imap->number());
        if (added == 0)
            return;
        _realTotal = _table->realTotal();
        // Keeps the prediction current without asking the server: 101 with three new messages
        // becomes 104. An unknown value of -1 stays unknown.
        if (_UIDNext != -1)
            _UIDNext += added;
        // Naming every new message would make one object per message the
        // server claims; past the bound observers read the folder again.
        const ZIMAPMessageList named =
            added <= ZIMAPMaxMessagesPerNotice ? _table->lastMessages(added) : ZIMAPMessageList();
        notifyMessageCountObserversOfName(ZFolderDidAddMessagesNotification, plainMessages(named));
    } else if (key == QStringLiteral("EXPUNGE")) {
        // The table is told whether this folder's own expunge is running. If not, the removal came
        // from elsewhere, and the observers hear of it at once instead of through finishExpunge.
        const auto message = _table->expungeResponse(imap->number(), _doingExpunge);
        if (!message)
            return;
        _realTotal = _table->realTotal();
        if (!_doingExpunge)
            notifyMessageCountObserversOfName(ZFolderDidRemoveMessagesNotification, {message});
    } else if (key == QStringLiteral("FETCH")) {
        // Only flag changes are of interest here. The replies to fetches made by this folder reach
        // their messages through fetchIntoTable.
        const auto flags = imap->fetchDataItem<ZFlags>();
        if (!flags)
            return;
        const auto message = _table->messageWithSequenceNumber(imap->number());
        if (!message) {
            ZLog("Message for message number %lld not found", imap->number());
            return;
        }
        message->setCachedFlags(flags);
        notifyMessageChangedObserversOfName(ZFolderDidChangeFlagsNotification, {message});
    } else if (key == QStringLiteral("RECENT")) {
        _recent = imap->number();
    } else if (key == QStringLiteral("FLAGS")) {
        // When no flags can be read, the earlier set stays in place. The limit bounds how many
        // keywords one response can bring in.
        if (const ZFlags::Ref flags = imap->readFlags(ZIMAPKeywords::AsSent, ZIMAPMaxKeywordsPerFolder))
            _availableFlags = flags;
        imap->reset();
    }
}

bool ZIMAPFolder::takeResponseCode(ZIMAPResponse &response)
{
    if (!response.isOK() && !response.isError() && !response.isBad())
        return false;
    response.skipSpaces();
    if (response.peekByte() != '[') {
        response.reset();
        return false;
    }
    // With "OK [UIDNEXT 44]" this consumes the bracket, the atom read next is UIDNEXT, and the
    // number read after it is 44.
    response.readByte();
    const QString code = response.readAtom(']').toUpper();
    bool taken = true;
    if (code == QStringLiteral("PERMANENTFLAGS")) {
        if (const ZFlags::Ref flags = response.readFlags(ZIMAPKeywords::Replaced, ZIMAPMaxKeywordsPerFolder))
            _permanentFlags = flags;
    } else if (code == QStringLiteral("UIDNEXT")) {
        _UIDNext = response.readLongLongNumber();
    } else if (code == QStringLiteral("UIDVALIDITY")) {
        _UIDValidity = response.readLongLongNumber();
    } else {
        // An unknown code counts as not taken, so handleSelectedResponse goes on to its other
        // tests with the rewound response.
        taken = false;
    }
    // Other handlers read the response from its start.
    response.reset();
    return taken;
}
