/*
 * Translates between positions, which hold still, and IMAP sequence numbers, which shift with each
 * EXPUNGE. EXISTS raises the counts, EXPUNGE marks a message and records its position in an
 * ascending list, and lookups by number search that list. FETCH replies go through the same lookup
 * before their items are cached in the message, so responses must be applied in the order the
 * server sent them. compact() finally drops the marked messages and closes the gaps, which makes
 * positions and sequence numbers agree again.
 */
#include "ZIMAP/folder/ZIMAPMessageTable.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "ZIMAP/fetch/ZIMAPBodyStructure.h"
#include "ZIMAP/fetch/ZIMAPEnvelope.h"
#include "ZIMAP/fetch/ZIMAPFetchData.h"
#include "ZIMAP/fetch/ZIMAPFetchItems.h"
#include "ZIMAP/message/ZFetchProfileCondition.h"
#include "ZIMAP/message/ZIMAPMessage.h"
#include "ZIMAP/protocol/ZIMAPProtocol.h"
#include "ZIMAP/wire/ZIMAPFlags.h"
#include "ZIMAP/wire/ZSequenceSet.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZHeaders.h"
#include "ZMessage/store/ZFetchProfile.h"
#include "ZMessage/store/ZFolder.h"

#include <algorithm>

ZIMAPMessageTable::ZIMAPMessageTable(const std::weak_ptr<ZFolder> &folder,
                                     const std::weak_ptr<ZIMAPMessageFolder> &host)
    : _folder(folder), _host(host)
{}

ZIMAPMessageTable::~ZIMAPMessageTable() = default;

qint64 ZIMAPMessageTable::expungedBefore(qint64 position) const
{
    // lower_bound leaves the position itself out. With 2 and 5 expunged, position 5 gives 1 and
    // position 6 gives 2, so position 6 has sequence number 4.
    return qint64(std::lower_bound(_expungedPositions.begin(), _expungedPositions.end(), position) -
                  _expungedPositions.begin());
}

qint64 ZIMAPMessageTable::positionOfSequenceNumber(qint64 number) const
{
    // The smallest position p with p - (expunged positions up to p) == n: it
    // is never an expunged one. Each step passes at least one of them.
    qint64 position = number;
    // With 2 and 3 expunged, number 2 goes from position 2 to 3 and then to 4, where the count of
    // expunged positions stays 2 and the loop ends. The position only grows and cannot pass number
    // plus the size of the list.
    for (;;) {
        const qint64 next = number + qint64(std::upper_bound(_expungedPositions.begin(),
                                                              _expungedPositions.end(), position) -
                                             _expungedPositions.begin());
        if (next == position)
            return position;
        position = next;
    }
}

std::shared_ptr<ZIMAPMessage> ZIMAPMessageTable::messageAtPosition(qint64 position)
{
    if (position < 1 || position > _count)
        return nullptr;
    // The range check comes first because operator[] creates an empty slot for an unknown key,
    // which madeCount() would then count.
    auto &slot = _made[position];
    if (!slot)
        slot = std::make_shared<ZIMAPMessage>(_folder.lock(), _host.lock(), position,
                                              position - expungedBefore(position));
    return slot;
}

ZIMAPMessageList ZIMAPMessageTable::messages()
{
    ZIMAPMessageList list;
    list.reserve(_count);
    for (qint64 position = 1; position <= _count; ++position)
        list << messageAtPosition(position);
    return list;
}

ZIMAPMessageList ZIMAPMessageTable::lastMessages(qint64 n)
{
    ZIMAPMessageList list;
    // With 10 positions and n = 3 this runs from 8 to 10; an n above the count starts at 1, and an
    // n of 0 gives an empty list. Expunged positions not yet compacted are included.
    for (qint64 position = qMax<qint64>(_count - n + 1, 1); position <= _count; ++position)
        list << messageAtPosition(position);
    return list;
}

std::shared_ptr<ZIMAPMessage> ZIMAPMessageTable::messageWithSequenceNumber(qint64 number)
{
    if (number < 1)
        return nullptr;
    // A number past the live messages lands beyond _count and gives null: with 3 positions and 3
    // expunged, number 3 leads to position 4.
    return messageAtPosition(positionOfSequenceNumber(number));
}

std::shared_ptr<ZIMAPMessage> ZIMAPMessageTable::messageWithUID(qint64 uid) const
{
    return _UIDMap.value(uid);
}

void ZIMAPMessageTable::setMessageForUID(const std::shared_ptr<ZIMAPMessage> &message, qint64 uid)
{
    const auto other = _UIDMap.value(uid);
    if (other && other != message)
        ZLog("Message %lld and %lld have same UID %lld", other->sequenceNumber(), message->sequenceNumber(), uid);
    // A message replaced here keeps its own cached UID, so a cached UID does not prove that the
    // index points to that message; compact() checks both.
    _UIDMap.insert(uid, message);
}

void ZIMAPMessageTable::removeMessageForUID(qint64 uid)
{
    _UIDMap.remove(uid);
}

void ZIMAPMessageTable::takeUID(const std::shared_ptr<ZIMAPMessage> &message, qint64 uid)
{
    const qint64 known = message->cachedUID();
    // -1 stands for a UID not known yet, and the same UID may arrive again. The check precedes
    // both writes, so a conflict leaves message and index as they were.
    if (known != -1 && known != uid)
        ZException::raise(NSInternalInconsistencyException, "UID of message %ld is already set to %lld (%lld)",
                          message->sequenceNumber(), known, uid);
    message->setCachedUID(uid);
    setMessageForUID(message, uid);
}

qint64 ZIMAPMessageTable::existsResponse(qint64 total)
{
    total = qMin<qint64>(total, ZIMAPMaxMessageCount);
    // A total that is not higher changes nothing here, since messages leave through EXPUNGE.
    if (total <= _realTotal)
        return 0;
    const qint64 added = total - _realTotal;
    // _count still holds expunged positions and _realTotal does not, so both grow by the
    // difference. With _count 12, _realTotal 10 and EXISTS 13, three positions are added, giving
    // 15 and 13.
    _count += added;
    _realTotal = total;
    return added;
}

std::shared_ptr<ZIMAPMessage> ZIMAPMessageTable::expungeResponse(qint64 number, bool duringExpunge)
{
    if (_invalidExpungeResponse)
        return nullptr;
    if (number < 1) {
        if (duringExpunge)
            _invalidExpungeResponse = true;
        return nullptr;
    }
    // Must be resolved before the position is recorded below, because the number refers to the
    // state before this EXPUNGE.
    const qint64 position = positionOfSequenceNumber(number);
    const auto message = messageAtPosition(position);
    if (!message) {
        ZLog("Message for message number %lld not found", number);
        return nullptr;
    }
    message->markExpunged(true);
    _expungedPositions.insert(std::upper_bound(_expungedPositions.begin(), _expungedPositions.end(), position),
                              position);
    // Only messages already made store a number that needs lowering; one made later derives it
    // from the list. After EXPUNGE 3 among five messages, the one numbered 4 becomes 3 and 5
    // becomes 4.
    for (auto it = _made.upper_bound(position); it != _made.end(); ++it)
        if (!it->second->isExpunged())
            it->second->incrementSequenceNumberBy(-1);
    --_realTotal;
    return message;
}

ZIMAPMessageList ZIMAPMessageTable::compact()
{
    // Messages marked by the folder itself count too, so the made ones decide.
    ZIMAPMessageList removed;
    std::map<qint64, std::shared_ptr<ZIMAPMessage>> kept;
    for (const auto &[position, message] : _made) {
        if (message->isExpunged()) {
            // Another message may have taken over this UID, and its index entry must survive.
            if (message->cachedUID() != -1 && _UIDMap.value(message->cachedUID()) == message)
                _UIDMap.remove(message->cachedUID());
            removed << message;
            continue;
        }
        // The map runs in ascending order, so removed.size() is the number of gaps before this
        // position. With 2 and 4 removed, position 3 moves to 2 and 5 moves to 3.
        const qint64 moved = position - removed.size();
        if (_invalidExpungeResponse)
            message->setSequenceNumber(moved);
        message->synchronizeMessageNumber();
        kept.emplace(moved, message);
    }
    _made = std::move(kept);
    _expungedPositions.clear();
    _count -= removed.size();
    // Ignored responses left the running total unreliable, so the remaining positions replace it.
    // The untrusted mark itself stays set until clearInvalidExpungeResponse() or clear().
    if (_invalidExpungeResponse)
        _realTotal = _count;
    return removed;
}

std::shared_ptr<ZMutableSequenceSet> ZIMAPMessageTable::sequenceSetForMessages(
    const ZIMAPMessageList &messages, const ZFetchProfileCondition *condition, bool useUIDs) const
{
    auto set = std::make_shared<ZMutableSequenceSet>();
    for (const auto &message : messages) {
        if (!message || message->isExpunged() || (condition && !message->matchesCondition(*condition)))
            continue;
        const qint64 number = useUIDs ? message->UID() : message->sequenceNumber();
        // Keeps out negative numbers such as the -1 of an unknown UID, which would turn into a
        // huge value as quint64.
        if (number >= 0)
            set->appendNumber(quint64(number));
    }
    return set;
}

bool ZIMAPMessageTable::takeFetchData(const ZIMAPFetchData &reply, bool wholeHeaderAsked,
                                      const QStringList &headerNames)
{
    const auto message = messageWithSequenceNumber(reply.messageNumber());
    if (!message)
        return false;
    bool headerData = false;
    for (const auto &item : reply.dataItems()) {
        if (const auto flags = std::dynamic_pointer_cast<ZFlags>(item))
            message->setCachedFlags(flags);
        else if (const auto envelope = std::dynamic_pointer_cast<ZIMAPEnvelope>(item))
            message->setCachedEnvelope(envelope);
        else if (const auto structure = std::dynamic_pointer_cast<ZIMAPBodyStructure>(item))
            message->setCachedBodyStructure(structure);
        else if (const auto date = std::dynamic_pointer_cast<ZIMAPInternalDate>(item))
            message->setCachedInternalDate(date);
        else if (const auto size = std::dynamic_pointer_cast<ZIMAPRFC822Size>(item))
            message->setCachedSize(size->size());
        else if (const auto uid = std::dynamic_pointer_cast<ZIMAPUID>(item))
            takeUID(message, uid->UID());
        else if (!message->isWholeHeaderLoaded()) {
            QByteArray data;
            if (const auto body = std::dynamic_pointer_cast<ZIMAPBody>(item))
                data = body->data();
            else if (const auto rfc = std::dynamic_pointer_cast<ZIMAPRFC822>(item))
                data = rfc->data();
            else
                continue;
            headerData = true;
            const auto parsed = ZHeaders::headersWithData(data);
            const auto cached = message->cachedHeaders();
            // A full header, or the first one seen, is taken as it is. Otherwise only names not
            // loaded yet are merged, so a Subject loaded earlier does not get its values twice
            // when a reply brings Subject and To.
            if (wholeHeaderAsked || !cached) {
                message->setCachedHeaders(parsed);
            } else {
                for (const QString &name : headerNames)
                    if (!message->isHeaderLoaded(name))
                        for (const QByteArray &value : parsed->headersForName(name))
                            cached->addHeader(value, name);
            }
        }
    }
    if (!headerData || message->isWholeHeaderLoaded())
        return true;
    // Marked after the loop, so that several header items in one reply are all merged. Each name
    // asked for is marked even when the reply had no such header, which records its absence.
    if (wholeHeaderAsked)
        message->setWholeHeaderLoaded();
    else
        for (const QString &name : headerNames)
            message->setHeaderLoaded(name);
    return true;
}

std::shared_ptr<ZFlags> ZIMAPMessageTable::flagsWithinKeywordBound(const std::shared_ptr<ZFlags> &flags)
{
    if (!flags || flags->numberOfUserFlags() == 0)
        return flags;
    QStringList kept;
    qint64 dropped = 0;
    for (const QString &name : flags->userFlags()) {
        const QString key = name.toLower();
        // _keywords carries over from call to call until clear(), and compares without case. Once
        // the bound is reached, a known "Work" still lets "work" through, while a new keyword is
        // dropped.
        if (!_keywords.contains(key)) {
            if (_keywords.size() >= ZIMAPMaxKeywordsPerFolder) {
                ++dropped;
                continue;
            }
            _keywords.insert(key);
        }
        kept << name;
    }
    if (dropped == 0)
        return flags;
    ZLog("*** FLAGS: %ld keywords past the folder's %ld left out", dropped, qint64(ZIMAPMaxKeywordsPerFolder));
    return ZFlags::flagsWithSystemFlags(flags->systemFlags(), kept);
}

void ZIMAPMessageTable::clear()
{
    // Callers may still hold these objects, so they are detached before the table lets go of them.
    for (const auto &entry : _made)
        entry.second->detach();
    _made.clear();
    _expungedPositions.clear();
    _count = 0;
    _UIDMap.clear();
    _keywords.clear();
    _realTotal = 0;
    _invalidExpungeResponse = false;
}

ZFetchProfileCondition zFetchProfileCondition(const ZFetchProfile &profile)
{
    const QStringList &items = profile.items();
    ZFetchProfileCondition condition;
    condition.needsEnvelope = items.contains(ZFetchProfileItemEnvelope);
    condition.needsFlags = items.contains(ZFetchProfileItemFlags);
    condition.needsBodyStructure = items.contains(ZFetchProfileItemContentInfo);
    condition.needsUID = items.contains(ZFetchProfileItemUID);
    condition.needsHeaders = items.contains(ZFetchProfileItemHeaders);
    condition.needsInternalDate = items.contains(ZFetchProfileItemInternalDate);
    condition.needsSize = items.contains(ZFetchProfileItemSize);
    // Single header names are carried apart from needsHeaders, so a profile can ask for a few
    // headers without the whole header.
    condition.headerNames = profile.headerNames();
    return condition;
}
