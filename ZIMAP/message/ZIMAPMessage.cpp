/*
 * Represents one message on the server, caching what has been fetched and loading small items on
 * first use. The folder is held weakly, so anything that needs the server raises once the folder
 * is gone, while cached values can still be read. Flag changes go to the server before the cache.
 * Loaded header names are tracked separately from the header data, and the two must be changed
 * together; the test against a fetch profile relies on them to tell whether something is still to
 * be fetched.
 */
#include "ZIMAP/message/ZIMAPMessage.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "ZIMAP/fetch/ZIMAPBodyStructure.h"
#include "ZIMAP/fetch/ZIMAPEnvelope.h"
#include "ZIMAP/fetch/ZIMAPFetchItems.h"
#include "ZIMAP/message/ZFetchProfileCondition.h"
#include "ZIMAP/message/ZIMAPMessageFolder.h"
#include "ZIMAP/protocol/ZIMAPProtocol.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMutableFlags.h"
#include "Platform/runtime/ZClass.h"
#include "ZMessage/mime/ZHeaders.h"
#include "ZMessage/store/ZFolderNames.h"

Z_DEFINE_CLASS(ZIMAPMessage, ZMessage, 0) {}

ZIMAPMessage::ZIMAPMessage(const std::shared_ptr<ZFolder> &folder,
                           const std::shared_ptr<ZIMAPMessageFolder> &host, qint64 messageNumber,
                           qint64 sequenceNumber)
    : ZMessage(folder, messageNumber, QByteArray(), false), _host(host), _sequenceNumber(sequenceNumber)
{}

ZIMAPMessage::~ZIMAPMessage() = default;

std::shared_ptr<ZIMAPMessageFolder> ZIMAPMessage::host() const
{
    // The returned shared_ptr keeps the folder alive while the caller works with it.
    auto host = _host.lock();
    if (!host)
        ZException::raise(ZFolderClosedException, "Folder closed");
    return host;
}

std::shared_ptr<ZIMAPProtocol> ZIMAPMessage::protocol() const
{
    return host()->checkedProtocol();
}

void ZIMAPMessage::detach()
{
    _host.reset();
    setFolder(nullptr);
}

void ZIMAPMessage::checkExpunged() const
{
    if (isExpunged())
        ZException::raise(ZMessageRemovedException, "This message already removed");
}

void ZIMAPMessage::markExpunged(bool expunged)
{
    setExpunged(expunged);
    // The sequence number is given up for good: calling this again with false clears the mark but
    // does not restore the number.
    if (expunged)
        _sequenceNumber = -1;
}

qint64 ZIMAPMessage::UID()
{
    // An expunged message does not raise here but returns the UID it has, possibly -1. The
    // lookup's result is not used, so it is _UID itself that the folder has to fill in.
    // sharedSelf() needs the message to be owned by a shared_ptr.
    if (_UID == -1 && !isExpunged()) {
        auto self = std::static_pointer_cast<ZIMAPMessage>(sharedSelf());
        host()->UIDForMessage(self);
    }
    return _UID;
}

qint64 ZIMAPMessage::size()
{
    checkExpunged();
    if (_size == -1)
        loadFastItems();
    // A size still unknown after loading is reported as 0, so callers cannot tell it from an empty
    // message.
    return _size == -1 ? 0 : _size;
}

std::shared_ptr<ZFlags> ZIMAPMessage::flags()
{
    checkExpunged();
    if (!ownFlags())
        loadFastItems();
    return ownFlags();
}

bool ZIMAPMessage::getReceivedTimeIntervalSince1970(double *seconds, qint64 *offset)
{
    checkExpunged();
    if (!_internalDate)
        loadFastItems();
    // Still no date after the load: the base class answers instead. Either output pointer may be
    // null.
    if (!_internalDate)
        return ZMessage::getReceivedTimeIntervalSince1970(seconds, offset);
    if (seconds)
        *seconds = _internalDate->timeIntervalSince1970();
    if (offset)
        *offset = _internalDate->secondsFromGMT();
    return true;
}

// --- Flags: the server first, then the cache.

void ZIMAPMessage::storeFlags(const QString &item, const std::shared_ptr<ZFlags> &flags)
{
    // Must come first, because an expunged message has sequence number -1 and the command below
    // addresses the message by that number.
    checkExpunged();
    const auto engine = protocol();
    const QString list = host()->flagListWithFlags(flags);
    engine->store(QString::number(_sequenceNumber), item, list, ZIMAPNumbering::Sequence);
}

void ZIMAPMessage::setFlags(const std::shared_ptr<ZFlags> &flags)
{
    // With .SILENT the server does not send the new flags back, so the cache has to be updated
    // here. If the store raises, the cache keeps its old flags; addFlags and removeFlags follow
    // the same order.
    storeFlags(QStringLiteral("FLAGS.SILENT"), flags);
    setCachedFlags(flags);
}

void ZIMAPMessage::addFlags(const std::shared_ptr<ZFlags> &flags)
{
    storeFlags(QStringLiteral("+FLAGS.SILENT"), flags);
    addCachedFlags(flags);
}

void ZIMAPMessage::removeFlags(const std::shared_ptr<ZFlags> &flags)
{
    storeFlags(QStringLiteral("-FLAGS.SILENT"), flags);
    removeCachedFlags(flags);
}

void ZIMAPMessage::setCachedFlags(const std::shared_ptr<ZFlags> &flags)
{
    // Only sets with user flags are passed through the folder's bound, and only while the folder
    // exists; otherwise they are kept as given. Null empties the cache, so the next flags() call
    // loads them again.
    std::shared_ptr<ZFlags> kept = flags;
    if (kept && kept->numberOfUserFlags() > 0)
        if (const auto folder = _host.lock())
            kept = folder->flagsWithinFolderBound(kept);
    setOwnFlags(kept ? ZFlags::flagsWithFlags(kept.get()) : nullptr);
}

void ZIMAPMessage::addCachedFlags(const std::shared_ptr<ZFlags> &flags)
{
    const auto &cached = ownFlags();
    // Without cached flags nothing is added, since a set holding only the new flags would look
    // complete and keep flags() from loading the real ones.
    if (!cached || !flags || cached->containsFlags(flags.get()))
        return;
    auto changed = cached->mutableCopy();
    changed->addFlags(flags.get());
    setOwnFlags(ZFlags::flagsWithFlags(changed.get()));
}

void ZIMAPMessage::removeCachedFlags(const std::shared_ptr<ZFlags> &flags)
{
    const auto &cached = ownFlags();
    if (!cached || !flags || !cached->intersectsFlags(flags.get()))
        return;
    // The change is made on a copy, so a caller still holding the earlier result of flags() does
    // not see it altered.
    auto changed = cached->mutableCopy();
    changed->removeFlags(flags.get());
    setOwnFlags(ZFlags::flagsWithFlags(changed.get()));
}

// --- A server message is read-only.

void ZIMAPMessage::setHeader(const QByteArray &, const QString &, ZHeaderFolding)
{
    ZException::raise(NSInternalInconsistencyException, "ZIMAPMessage is read-only");
}

void ZIMAPMessage::addHeader(const QByteArray &, const QString &, ZHeaderFolding)
{
    ZException::raise(NSInternalInconsistencyException, "ZIMAPMessage is read-only");
}

void ZIMAPMessage::removeHeaderForName(const QString &)
{
    ZException::raise(NSInternalInconsistencyException, "ZIMAPMessage is read-only");
}

void ZIMAPMessage::addHeaderLine(const QByteArray &)
{
    ZException::raise(NSInternalInconsistencyException, "ZIMAPMessage is read-only");
}

// --- Header bookkeeping and caches.

bool ZIMAPMessage::isHeaderLoaded(const QString &name) const
{
    // Names are lower-cased here and in setHeaderLoaded, so "Subject" and "SUBJECT" are one entry.
    return _wholeHeaderLoaded || _loadedHeaderNames.contains(name.toLower());
}

void ZIMAPMessage::setHeaderLoaded(const QString &name)
{
    _loadedHeaderNames.insert(name.toLower());
}

void ZIMAPMessage::setWholeHeaderLoaded()
{
    _wholeHeaderLoaded = true;
    // The single names are no longer needed, as isHeaderLoaded now says yes to every name.
    _loadedHeaderNames.clear();
}

void ZIMAPMessage::mergeHeaderData(const QByteArray &data)
{
    // The qualified call goes straight to the base class, past any override. New data is added to
    // headers already present. Nothing is marked as loaded here; that is left to setHeaderLoaded
    // or setWholeHeaderLoaded.
    if (const auto cached = ZPart::headers())
        cached->loadHeadersFromData(data, nullptr);
    else
        setRawHeaders(ZHeaders::headersWithData(data));
}

void ZIMAPMessage::flushHeadersCache()
{
    // Names, data and the whole-header mark are reset together; a mark left behind would report
    // headers as loaded that are gone.
    _loadedHeaderNames.clear();
    setRawHeaders(nullptr);
    _wholeHeaderLoaded = false;
}

void ZIMAPMessage::flushContentCache()
{
    setRawContent(QByteArray());
    flushContentHandler();
    _contentLoaded = false;
}

void ZIMAPMessage::flushCache()
{
    flushHeadersCache();
    flushContentCache();
}

void ZIMAPMessage::flushFetchedItems()
{
    // UID, size, flags and sequence number survive this; only the items reset here and the header
    // and content caches must be fetched again.
    flushCache();
    _envelope.reset();
    _bodyStructure.reset();
    _internalDate.reset();
}

bool ZIMAPMessage::matchesCondition(const ZFetchProfileCondition &condition) const
{
    // True means that something the profile asks for is missing, so the message still needs a
    // fetch; false means all of it is cached.
    if ((condition.needsEnvelope && !_envelope) || (condition.needsFlags && !ownFlags())
        || (condition.needsBodyStructure && !_bodyStructure) || (condition.needsUID && _UID == -1)
        || (condition.needsHeaders && !_wholeHeaderLoaded)
        || (condition.needsInternalDate && !_internalDate) || (condition.needsSize && _size == -1))
        return true;
    if (_wholeHeaderLoaded)
        return false;
    // One missing name is enough: with "Subject" loaded and "Date" not, a profile naming both
    // gives true.
    for (const QString &name : condition.headerNames)
        if (!isHeaderLoaded(name))
            return true;
    return false;
}
