/*
 * Answers for one mirrored message from two sources: summary values come from the folder's message
 * cache through the cache element, while the header block and the body are loaded on first use and
 * then kept in the ZMessage base. Value accessors go through cache(), which raises when the folder
 * is gone, so callers need no null test. Flag and charset changes are handed to the folder and not
 * applied here. The two loaded flags change together with the base's raw data under a striped
 * mutex, so loading and flushing one object cannot overlap.
 */
#include "Ostrel/mirror/store/ZOLocalMessage.h"

#include <QFile>
#include <array>
#include <mutex>

#include "Ostrel/mirror/cache/ZOCacheElement.h"
#include "Ostrel/mirror/cache/ZOMessageCache.h"
#include "Ostrel/mirror/store/ZOLocalFolder.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/streams/ZStream.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZHeaders.h"
#include "ZMessage/store/ZFolderNames.h"

Z_DEFINE_CLASS(ZOLocalMessage, ZMessage, 0)
{
    // The local store's index asks a mirror message copied into it by name.
    cls.addMethod("POP3UID", &ZOLocalMessage::POP3UID);
    cls.addMethod("size", &ZOLocalMessage::size);
}

namespace {

constexpr int mirrorLockCount = 32;

// The striped lock of a message: chosen by address bits 4 to 8.
std::mutex &mirrorMessageLock(const void *message)
{
    static std::array<std::mutex, mirrorLockCount> locks;
    // The shift drops the low four bits, which are alike for objects aligned to 16 bytes. Address
    // 0x1230 gives 0x123 = 291, and 291 % 32 is 3, so lock 3. Two messages may share a lock, so a
    // thread holding one message's lock must not take another's: it could be the same mutex.
    return locks[(reinterpret_cast<quintptr>(message) >> 4) % mirrorLockCount];
}

[[noreturn]] void raiseReadOnly()
{
    throw ZException(NSInternalInconsistencyException, QStringLiteral("ZOLocalMessage is read-only"));
}

// A null array stands for no path or a file that cannot be opened; writeToStream() goes by it to
// try the next place.
QByteArray readWholeFile(const QString &path)
{
    if (path.isEmpty())
        return QByteArray();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

} // namespace

// Nothing is read here: the base gets an empty array, and the loaded flags start as false, so the
// first headers() or content() fetches the data.
ZOLocalMessage::ZOLocalMessage(const std::shared_ptr<ZFolder> &folder, qint64 messageNumber,
                               const std::shared_ptr<ZOCacheElement> &element)
    : ZMessage(folder, messageNumber, QByteArray(), false), _cacheElement(element)
{
}

// Null both when the folder is gone and when it is not a ZOLocalFolder. The returned pointer keeps
// the folder alive while the caller works with it.
std::shared_ptr<ZOLocalFolder> ZOLocalMessage::mirrorFolder() const
{
    return std::dynamic_pointer_cast<ZOLocalFolder>(folder());
}

std::shared_ptr<ZOMessageCache> ZOLocalMessage::cache() const
{
    const auto f = mirrorFolder();
    if (!f || !f->messageCache())
        throw ZException(NSInternalInconsistencyException, QStringLiteral("Folder not found"));
    return f->messageCache();
}

void ZOLocalMessage::checkExpunged() const
{
    if (isExpunged())
        throw ZException(ZMessageRemovedException, QStringLiteral("This message already removed"));
}

std::shared_ptr<ZOCacheElement> ZOLocalMessage::copyOfCacheElement() const
{
    if (!_cacheElement)
        return nullptr;
    // Unlike the accessors built on cache(), a copy can still be had without a folder: the element
    // then copies itself.
    const auto f = mirrorFolder();
    if (f && f->messageCache())
        return f->messageCache()->copyOfElement(_cacheElement);
    return _cacheElement->copy();
}

// The two paths and three UIDs skip the expunged check that size() and flags() make, so a removed
// message can still be asked for them while its folder exists.
QString ZOLocalMessage::path() const { return cache()->pathForElement(_cacheElement); }

QString ZOLocalMessage::temporaryPath() const { return cache()->temporaryPathForElement(_cacheElement); }

qint64 ZOLocalMessage::UID() const { return cache()->uidForElement(_cacheElement); }

qint64 ZOLocalMessage::temporaryUID() const { return cache()->temporaryUidForElement(_cacheElement); }

QString ZOLocalMessage::POP3UID() const { return cache()->pop3uidForElement(_cacheElement); }

qint64 ZOLocalMessage::size()
{
    checkExpunged();
    return cache()->sizeForElement(_cacheElement);
}

std::shared_ptr<ZFlags> ZOLocalMessage::flags()
{
    checkExpunged();
    return cache()->flagsForElement(_cacheElement);
}

QString ZOLocalMessage::correctedCharset() const
{
    checkExpunged();
    return cache()->correctedCharsetForElement(_cacheElement);
}

bool ZOLocalMessage::getSentTimeIntervalSince1970(double *seconds, qint64 *offset)
{
    checkExpunged();
    return cache()->getSentTimeIntervalSince1970(seconds, offset, _cacheElement);
}

bool ZOLocalMessage::getReceivedTimeIntervalSince1970(double *seconds, qint64 *offset)
{
    checkExpunged();
    return cache()->getReceivedTimeIntervalSince1970(seconds, offset, _cacheElement);
}

// --- Changes go through the folder, so every folder object hears of them.

void ZOLocalMessage::setFlags(const std::shared_ptr<ZFlags> &flags)
{
    checkExpunged();
    const auto f = mirrorFolder();
    if (!f)
        cache(); // raises "Folder not found"
    // f is dereferenced on the strength of cache() having thrown above. The message passes itself
    // as a list of one, and shared_from_this() needs a shared_ptr to own it already.
    f->setFlags(flags, {std::static_pointer_cast<ZMessage>(shared_from_this())});
}

void ZOLocalMessage::addFlags(const std::shared_ptr<ZFlags> &flags)
{
    checkExpunged();
    const auto f = mirrorFolder();
    if (!f)
        cache();
    f->addFlags(flags, {std::static_pointer_cast<ZMessage>(shared_from_this())});
}

void ZOLocalMessage::removeFlags(const std::shared_ptr<ZFlags> &flags)
{
    checkExpunged();
    const auto f = mirrorFolder();
    if (!f)
        cache();
    f->removeFlags(flags, {std::static_pointer_cast<ZMessage>(shared_from_this())});
}

void ZOLocalMessage::setCorrectedCharset(const QString &charset)
{
    checkExpunged();
    const auto f = mirrorFolder();
    if (!f)
        cache();
    f->setCorrectedCharset(charset, {std::static_pointer_cast<ZMessage>(shared_from_this())});
}

// --- Headers

QList<QByteArray> ZOLocalMessage::headersForName(const QString &name)
{
    checkExpunged();
    QByteArray value;
    // True with a null value settles that there is no such header, and the answer is an empty list
    // without opening the file. Only false leads on to the full header block.
    if (cache()->getHeaderData(&value, name, _cacheElement))
        return value.isNull() ? QList<QByteArray>() : QList<QByteArray>{value};
    // Called to load the block before the base searches it.
    if (!headers())
        return {};
    return ZMessage::headersForName(name);
}

QByteArray ZOLocalMessage::headerForName(const QString &name, const QString &delimiter)
{
    checkExpunged();
    QByteArray value;
    // A cached value is returned as it stands; the delimiter matters only for headers taken from
    // the file.
    if (cache()->getHeaderData(&value, name, _cacheElement))
        return value;
    if (!headers())
        return QByteArray();
    return ZMessage::headerForName(name, delimiter);
}

std::shared_ptr<ZHeaders> ZOLocalMessage::headers()
{
    checkExpunged();
    // Holding the cache by shared_ptr keeps it alive through the load even if the folder goes away
    // meanwhile. As cache() comes before the loaded test, headers already in memory are refused
    // too once the folder is gone.
    const auto messageCache = cache();
    // std::mutex is not recursive, so nothing called below may come back to headers(), content()
    // or a flush of this object.
    std::lock_guard<std::mutex> guard(mirrorMessageLock(this));
    if (!_headersLoaded) {
        QByteArray bytes;
        try {
            bytes = messageCache->headerDataForElement(_cacheElement);
        } catch (const ZException &e) {
            // Only a failed file read becomes a null answer, with the flag left false for another
            // try; other exceptions go to the caller.
            if (e.name() != NSFileHandleOperationException)
                throw;
            ZLog("%@: %@", QStringLiteral("-[ZOLocalMessage headers]"), e.reason());
            return nullptr;
        }
        if (bytes.isNull())
            return nullptr; // no file (yet): the next call tries again
        setRawHeaders(ZHeaders::headersWithData(bytes));
        _headersLoaded = true;
    }
    return ZMessage::headers();
}

QByteArray ZOLocalMessage::content()
{
    checkExpunged();
    const auto messageCache = cache();
    std::lock_guard<std::mutex> guard(mirrorMessageLock(this));
    if (!_contentLoaded) {
        QByteArray bytes;
        try {
            bytes = messageCache->contentDataForElement(_cacheElement);
        } catch (const ZException &e) {
            if (e.name() != NSFileHandleOperationException)
                throw;
            ZLog("%@: %@", QStringLiteral("-[ZOLocalMessage content]"), e.reason());
            return QByteArray();
        }
        // Null, not empty, is the test: a body of zero bytes that is not null counts as loaded and
        // is not fetched again.
        if (bytes.isNull())
            return QByteArray();
        setRawContent(bytes);
        _contentLoaded = true;
    }
    return ZMessage::content();
}

void ZOLocalMessage::writeToStream(const std::shared_ptr<ZStream> &stream, const QStringList &ignoredHeaders)
{
    if (!stream)
        return;
    if (!ignoredHeaders.isEmpty()) {
        // Leaving headers out needs the parsed block, so without it nothing is written, not even
        // the body.
        if (headers())
            ZMessage::writeToStream(stream, ignoredHeaders);
        return;
    }
    // The stored bytes exactly, without parsing them.
    QByteArray bytes = readWholeFile(path());
    if (bytes.isNull())
        bytes = readWholeFile(temporaryPath());
    if (bytes.isNull())
        return;
    stream->writeBytes(bytes.constData(), quint64(bytes.size()));
    stream->flush();
}

void ZOLocalMessage::setHeader(const QByteArray &, const QString &, ZHeaderFolding) { raiseReadOnly(); }
void ZOLocalMessage::addHeader(const QByteArray &, const QString &, ZHeaderFolding) { raiseReadOnly(); }
void ZOLocalMessage::removeHeaderForName(const QString &) { raiseReadOnly(); }
void ZOLocalMessage::addHeaderLine(const QByteArray &) { raiseReadOnly(); }

void ZOLocalMessage::flushHeadersCache()
{
    std::lock_guard<std::mutex> guard(mirrorMessageLock(this));
    // Data and flag are reset under one lock; with the flag left true, headers() would hand out
    // the null block as if loaded.
    setRawHeaders(nullptr);
    _headersLoaded = false;
}

void ZOLocalMessage::flushContentCache()
{
    std::lock_guard<std::mutex> guard(mirrorMessageLock(this));
    setRawContent(QByteArray());
    flushContentHandler();
    _contentLoaded = false;
}

void ZOLocalMessage::flushCache()
{
    // Each flush takes the mutex itself, so holding it around both would deadlock. Between the two
    // another thread may find new headers beside the old body.
    flushHeadersCache();
    flushContentCache();
}

bool ZOLocalMessage::isEqual(const ZObject &other) const
{
    if (this == &other)
        return true;
    const auto *message = dynamic_cast<const ZOLocalMessage *>(&other);
    if (!message || !_cacheElement || !message->_cacheElement)
        return false;
    // Equal elements alone are not enough, since different folders can use the same UID. Two
    // messages without a folder are equal only if they are the same object.
    const auto mine = folder(), theirs = message->folder();
    return mine && theirs && mine->isEqual(*theirs) && _cacheElement->isEqual(*message->_cacheElement);
}

// Leaves the folder out, so messages with equal elements in different folders collide here and
// isEqual() tells them apart.
size_t ZOLocalMessage::hash() const { return _cacheElement ? _cacheElement->hash() : 0; }
