#include "ZIMAP/folder/ZIMAPMessageTable.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "ZIMAP/fetch/ZIMAPBodyStructure.h"
#include "ZIMAP/fetch/ZIMAPEnvelope.h"
#include "ZIMAP/fetch/ZIMAPFetchData.h"
#include "ZIMAP/fetch/ZIMAPFetchItems.h"
#include "ZIMAP/message/ZFetchProfileCondition.h"
#include "ZIMAP/message/ZIMAPMessage.h"
#include "ZIMAP/wire/ZSequenceSet.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZHeaders.h"
#include "ZMessage/store/ZFetchProfile.h"
#include "ZMessage/store/ZFolder.h"

ZIMAPMessageTable::ZIMAPMessageTable(const std::weak_ptr<ZFolder> &folder,
                                     const std::weak_ptr<ZIMAPMessageFolder> &host)
    : _folder(folder), _host(host)
{}

ZIMAPMessageTable::~ZIMAPMessageTable() = default;

std::shared_ptr<ZIMAPMessage> ZIMAPMessageTable::messageWithSequenceNumber(qint64 number) const
{
    for (qint64 i = qMax<qint64>(number - 1, 0); i < _messages.size(); ++i)
        if (_messages[i]->sequenceNumber() == number)
            return _messages[i];
    return nullptr;
}

std::shared_ptr<ZIMAPMessage> ZIMAPMessageTable::messageWithUID(qint64 uid) const
{
    return _UIDMap.value(uid);
}

void ZIMAPMessageTable::setMessageForUID(const std::shared_ptr<ZIMAPMessage> &message, qint64 uid)
{
    if (_UIDMap.isEmpty())
        _UIDMap.reserve(_messages.size());
    const auto other = _UIDMap.value(uid);
    if (other && other != message)
        ZLog("Message %lld and %lld have same UID %lld", other->sequenceNumber(), message->sequenceNumber(), uid);
    _UIDMap.insert(uid, message);
}

void ZIMAPMessageTable::removeMessageForUID(qint64 uid)
{
    _UIDMap.remove(uid);
}

void ZIMAPMessageTable::takeUID(const std::shared_ptr<ZIMAPMessage> &message, qint64 uid)
{
    const qint64 known = message->cachedUID();
    if (known != -1 && known != uid)
        ZException::raise(NSInternalInconsistencyException, "UID of message %ld is already set to %lld (%lld)",
                          message->sequenceNumber(), known, uid);
    message->setCachedUID(uid);
    setMessageForUID(message, uid);
}

ZIMAPMessageList ZIMAPMessageTable::existsResponse(qint64 total)
{
    ZIMAPMessageList added;
    const auto folder = _folder.lock();
    const auto host = _host.lock();
    while (_realTotal < total) {
        ++_realTotal;
        auto message = std::make_shared<ZIMAPMessage>(folder, host, _messages.size() + 1, _realTotal);
        _messages << message;
        added << message;
    }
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
    const auto message = messageWithSequenceNumber(number);
    if (!message) {
        ZLog("Message for message number %lld not found", number);
        return nullptr;
    }
    const qint64 at = _messages.indexOf(message);
    message->markExpunged(true);
    for (qint64 i = at + 1; i < _messages.size(); ++i)
        if (!_messages[i]->isExpunged())
            _messages[i]->incrementSequenceNumberBy(-1);
    --_realTotal;
    return message;
}

ZIMAPMessageList ZIMAPMessageTable::compact()
{
    ZIMAPMessageList removed;
    ZIMAPMessageList kept;
    kept.reserve(_messages.size());
    for (const auto &message : std::as_const(_messages)) {
        if (message->isExpunged()) {
            if (message->cachedUID() != -1 && _UIDMap.value(message->cachedUID()) == message)
                _UIDMap.remove(message->cachedUID());
            removed << message;
            continue;
        }
        kept << message;
        if (_invalidExpungeResponse)
            message->setSequenceNumber(kept.size());
        message->synchronizeMessageNumber();
    }
    _messages = kept;
    if (_invalidExpungeResponse)
        _realTotal = _messages.size();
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
        if (number >= 0)
            set->appendNumber(quint64(number));
    }
    return set;
}

void ZIMAPMessageTable::takeFetchData(const ZIMAPFetchData &reply, bool wholeHeaderAsked,
                                      const QStringList &headerNames)
{
    const auto message = messageWithSequenceNumber(reply.messageNumber());
    if (!message) {
        ZLog("Message for message number %ld not found", reply.messageNumber());
        return;
    }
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
        return;
    if (wholeHeaderAsked)
        message->setWholeHeaderLoaded();
    else
        for (const QString &name : headerNames)
            message->setHeaderLoaded(name);
}

void ZIMAPMessageTable::clear()
{
    for (const auto &message : std::as_const(_messages))
        message->detach();
    _messages.clear();
    _UIDMap.clear();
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
    condition.headerNames = profile.headerNames();
    return condition;
}
