/*
 * Answers for one message mostly by handing the message itself to its local folder, which looks up
 * the data. The usual path is to check for expunging, find the folder, then ask it; with no folder
 * the getters fall back to null, empty, zero or base class values. Only headers and body are
 * loaded into the object, once, under a striped lock, and they stay until a flush clears their
 * loaded mark.
 */
#include "ZLocal/store/ZLocalMessage.h"

#include <QFile>
#include <array>
#include <atomic>
#include <thread>

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "ZBasic/files/ZFile.h"
#include "ZBasic/streams/ZStream.h"
#include "ZLocal/store/ZLocalFolder.h"
#include "ZMessage/codecs/ZMessageDateTime.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZHeaders.h"
#include "ZMessage/store/ZFolderNames.h"

Z_DEFINE_CLASS(ZLocalMessage, ZMessage, 0) {}

namespace {

constexpr int lockCount = 32;
std::array<std::atomic_flag, lockCount> s_locks{};

// The striped spin lock of a message: chosen by address bits 4 to 8.
class MessageLock {
public:
    // Dividing by 16 drops the low four address bits: 0x1230 gives 291 and stripe 3, and 0x1430,
    // 512 bytes further on, gives 323 and stripe 3 too. Unrelated messages can share a flag, so
    // code holding one message lock must not take another.
    explicit MessageLock(const void *message)
        : m_flag(s_locks[(reinterpret_cast<quintptr>(message) / 16) % lockCount])
    {
        // Acquire pairs with the release in the destructor, so a new holder sees the headers, body
        // and loaded marks the last one wrote. Waiting threads yield because the holder may be
        // loading through the folder. The lock is not recursive.
        while (m_flag.test_and_set(std::memory_order_acquire))
            std::this_thread::yield();
    }
    ~MessageLock() { m_flag.clear(std::memory_order_release); }
    MessageLock(const MessageLock &) = delete;
    MessageLock &operator=(const MessageLock &) = delete;

private:
    std::atomic_flag &m_flag;
};

} // namespace

ZLocalMessage::ZLocalMessage(const std::shared_ptr<ZFolder> &folder, qint64 messageNumber,
                             const ZIndexElement::Ref &element)
    : ZMessage(folder, messageNumber, QByteArray(), false), _internalID(element)
{
    // The base class setter is named outright because the override may call shared_from_this(),
    // which does not work during construction. The value kept here answers correctedCharset() when
    // there is no folder.
    if (element && element->correctedCharset())
        ZMessage::setCorrectedCharset(element->correctedCharsetString());
}

std::shared_ptr<ZLocalFolder> ZLocalMessage::localFolder() const
{
    return std::dynamic_pointer_cast<ZLocalFolder>(folder());
}

ZIndexElement::Ref ZLocalMessage::copyOfInternalID() const
{
    if (!_internalID)
        return nullptr;
    const auto f = localFolder();
    if (f && f->messageIndex())
        return f->messageIndex()->copyOfElement(_internalID);
    return _internalID->copy();
}

void ZLocalMessage::checkExpunged() const
{
    if (isExpunged())
        throw ZException(ZMessageRemovedException, QStringLiteral("This message already removed"));
}

std::shared_ptr<ZFile> ZLocalMessage::file() const
{
    const auto f = localFolder();
    return f ? f->fileWithMessage(*this) : nullptr;
}

QString ZLocalMessage::POP3UID() const
{
    const auto f = localFolder();
    return f ? f->POP3UIDWithMessage(*this) : QString();
}

std::shared_ptr<ZHeaders> ZLocalMessage::headers()
{
    checkExpunged();
    MessageLock lock(this);
    // The mark, not the bytes, tells whether loading took place, so an empty answer is also kept
    // until flushHeadersCache().
    if (!_headersLoaded) {
        QByteArray bytes;
        if (const auto f = localFolder())
            bytes = f->headerDataWithMessage(*this);
        setRawHeaders(ZHeaders::headersWithData(bytes.isNull() ? QByteArray("") : bytes));
        _headersLoaded = true;
    }
    // Still under the lock, so a flush in another thread cannot drop the headers while the pointer
    // is being copied.
    return ZMessage::headers();
}

QByteArray ZLocalMessage::content()
{
    checkExpunged();
    MessageLock lock(this);
    if (!_contentLoaded) {
        QByteArray bytes;
        if (const auto f = localFolder())
            bytes = f->contentWithMessage(*this);
        setRawContent(bytes);
        _contentLoaded = true;
    }
    return ZMessage::content();
}

qint64 ZLocalMessage::size()
{
    checkExpunged();
    const auto f = localFolder();
    return f ? f->sizeWithMessage(*this) : 0;
}

QList<QByteArray> ZLocalMessage::headersForName(const QString &name)
{
    checkExpunged();
    if (const auto field = ZHeaderCacheFieldForName(name)) {
        // The cache gives one value per field, so this list holds at most one item; a null value
        // gives an empty list, while an empty but non-null one is still returned.
        const auto f = localFolder();
        const QByteArray value = f ? f->headerCacheFieldWithMessage(*this, *field) : QByteArray();
        return value.isNull() ? QList<QByteArray>() : QList<QByteArray>{value};
    }
    return ZMessage::headersForName(name);
}

QByteArray ZLocalMessage::headerForName(const QString &name, const QString &delimiter)
{
    checkExpunged();
    if (const auto field = ZHeaderCacheFieldForName(name)) {
        const auto f = localFolder();
        // The cached value comes back as stored; the delimiter counts only for names outside the
        // cache.
        return f ? f->headerCacheFieldWithMessage(*this, *field) : QByteArray();
    }
    return ZMessage::headerForName(name, delimiter);
}

void ZLocalMessage::writeToStream(const std::shared_ptr<ZStream> &stream, const QStringList &ignoredHeaders)
{
    if (!stream)
        return;
    if (!ignoredHeaders.isEmpty()) {
        ZMessage::writeToStream(stream, ignoredHeaders);
        return;
    }
    // The stored bytes exactly, without parsing them.
    const auto f = file();
    QFile in(f ? f->path() : QString());
    if (!f || !in.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = in.readAll();
    stream->writeBytes(bytes.constData(), quint64(bytes.size()));
    stream->flush();
}

std::shared_ptr<ZFlags> ZLocalMessage::flags()
{
    checkExpunged();
    const auto f = localFolder();
    return f ? f->flagsOnMessage(*this) : nullptr;
}

QString ZLocalMessage::correctedCharset() const
{
    checkExpunged();
    const auto f = localFolder();
    return f ? f->correctedCharsetWithMessage(*this) : ZMessage::correctedCharset();
}

void ZLocalMessage::setCorrectedCharset(const QString &charset)
{
    checkExpunged();
    // The folder takes a list, so the message passes itself as the only item; shared_from_this()
    // requires that a shared_ptr owns it.
    if (const auto f = localFolder())
        f->setCorrectedCharset(charset, {std::static_pointer_cast<ZMessage>(shared_from_this())});
    else
        ZMessage::setCorrectedCharset(charset);
}

void ZLocalMessage::setFlags(const std::shared_ptr<ZFlags> &flags)
{
    checkExpunged();
    if (const auto f = localFolder())
        f->setFlags(flags, {std::static_pointer_cast<ZMessage>(shared_from_this())});
}

void ZLocalMessage::addFlags(const std::shared_ptr<ZFlags> &flags)
{
    checkExpunged();
    if (const auto f = localFolder())
        f->addFlags(flags, {std::static_pointer_cast<ZMessage>(shared_from_this())});
}

void ZLocalMessage::removeFlags(const std::shared_ptr<ZFlags> &flags)
{
    checkExpunged();
    if (const auto f = localFolder())
        f->removeFlags(flags, {std::static_pointer_cast<ZMessage>(shared_from_this())});
}

bool ZLocalMessage::getReceivedTimeIntervalSince1970(double *seconds, qint64 *offset)
{
    checkExpunged();
    const auto f = localFolder();
    const QByteArray text = f ? f->receivedDateWithMessage(*this) : QByteArray();
    // With no date text, seconds and offset keep what the caller had in them.
    if (text.isEmpty())
        return false;
    return ZParseMessageDateTime(text.constData(), quint64(text.size()), seconds, offset);
}

void ZLocalMessage::flushHeadersCache()
{
    MessageLock lock(this);
    setRawHeaders(nullptr);
    _headersLoaded = false;
}

void ZLocalMessage::flushContentCache()
{
    MessageLock lock(this);
    setRawContent(QByteArray());
    flushContentHandler();
    _contentLoaded = false;
}

void ZLocalMessage::flushCache()
{
    // The two flushes lock one after the other. Both use this object's stripe, so holding the lock
    // around them would make the first one wait forever.
    flushHeadersCache();
    flushContentCache();
}

bool ZLocalMessage::isEqual(const ZObject &other) const
{
    if (this == &other)
        return true;
    const auto *message = dynamic_cast<const ZLocalMessage *>(&other);
    // Compares the elements and not the texts, so two objects made for one element are equal and
    // hash() agrees; a message without an element equals only itself.
    return message && _internalID && message->_internalID == _internalID;
}

size_t ZLocalMessage::hash() const { return std::hash<const void *>()(_internalID.get()); }
