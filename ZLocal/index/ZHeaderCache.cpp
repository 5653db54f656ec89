/*
 * Holds chosen header texts of a message as C string pointers and turns them into a compact byte
 * form and back. setField is the way in for both a parsed message and decoded bytes: it interns
 * the text in pools that last as long as the process, except for the sent date, whose bytes the
 * cache object itself owns. The byte form is, for each field in enum order, a four-byte big-endian
 * length and then the text without a terminator. Some readers take a cache, others work straight
 * on the encoded bytes.
 */
#include "ZLocal/index/ZHeaderCache.h"

#include <cstring>

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "ZBasic/support/ZCStringPool.h"
#include "ZMessage/mime/ZHeaderNames.h"
#include "ZMessage/mime/ZMessage.h"

namespace {

// The encoded bytes carry no version, so the caller passes it beside them. Raise this when the
// layout or the order of fields changes, so that older bytes are discarded and not misread.
constexpr int currentVersion = 4;
constexpr int lengthBytes = 4;

// The From and To fields share one pool, and so do MessageID, InReplyTo and References.
struct Pools {
    ZCStringPool subject{512};
    ZCStringPool address{512};
    ZCStringPool contentType{512};
    ZCStringPool messageID{512};
    ZCStringPool xPriority{8};
};

// Made once and never freed: interned texts live as long as the process.
Pools &pools()
{
    static Pools *const p = new Pools;
    return *p;
}

const char *internField(ZHeaderCache::Field field, const char *text)
{
    switch (field) {
    case ZHeaderCache::Subject:
        return ZPooledSubject(text);
    case ZHeaderCache::FromAddresses:
    case ZHeaderCache::ToAddresses:
        return ZPooledAddress(text);
    case ZHeaderCache::ContentType:
        return ZPooledContentType(text);
    case ZHeaderCache::MessageID:
    case ZHeaderCache::InReplyTo:
    case ZHeaderCache::References:
        return ZPooledMessageID(text);
    case ZHeaderCache::XPriority:
        return ZPooledXPriority(text);
    default:
        return nullptr;
    }
}

QByteArray fieldData(const ZHeaderCache *cache, ZHeaderCache::Field field)
{
    if (!cache || !cache->fields[field])
        return QByteArray();
    const char *text = cache->fields[field];
    // The sent date lives in the cache object, so its bytes are copied and the result may outlive
    // the cache. The other texts are wrapped without a copy, as their pool is never freed.
    if (field == ZHeaderCache::SentDate)
        return QByteArray(text);
    return QByteArray::fromRawData(text, qsizetype(std::strlen(text)));
}

quint32 lengthAt(const char *bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes);
    // The bytes are read as unsigned, since a negative char would spread its sign over the higher
    // bits. 00 00 01 2C gives 256 + 44 = 300.
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

[[noreturn]] void endOfData()
{
    throw ZException(NSInternalInconsistencyException,
                     QStringLiteral("*** End of data encountered prematurely"));
}

} // namespace

ZHeaderCache::ZHeaderCache(const ZHeaderCache &other) : fields(other.fields), sentDate(other.sentDate)
{
    // The member list has copied a pointer into the other object's buffer. Detaching gives this
    // object its own bytes, and the field must then point at them, or it would depend on the other
    // object's lifetime.
    sentDate.detach();
    fields[SentDate] = other.fields[SentDate] ? sentDate.constData() : nullptr;
}

ZHeaderCache &ZHeaderCache::operator=(const ZHeaderCache &other)
{
    if (this != &other) {
        fields = other.fields;
        sentDate = other.sentDate;
        sentDate.detach();
        fields[SentDate] = other.fields[SentDate] ? sentDate.constData() : nullptr;
    }
    return *this;
}

// A null array clears the field, while an empty one stores a pointer to an empty text. The
// caller's bytes need not last: the date is detached and the rest interned.
void ZHeaderCache::setField(Field field, const QByteArray &bytes)
{
    if (field == SentDate) {
        sentDate = bytes;
        sentDate.detach();
        fields[SentDate] = bytes.isNull() ? nullptr : sentDate.constData();
        return;
    }
    // A QByteArray's bytes are NUL-terminated; a NUL inside cuts the text as
    // the stored C string would.
    fields[field] = bytes.isNull() ? nullptr : internField(field, bytes.constData());
}

void ZHeaderCacheInitialize() { pools(); }

const char *ZPooledSubject(const char *text) { return pools().subject.pooledCString(text); }
const char *ZPooledAddress(const char *text) { return pools().address.pooledCString(text); }
const char *ZPooledContentType(const char *text) { return pools().contentType.pooledCString(text); }
const char *ZPooledMessageID(const char *text) { return pools().messageID.pooledCString(text); }
const char *ZPooledXPriority(const char *text) { return pools().xPriority.pooledCString(text); }

const char *ZPooledCStringWithData(const QByteArray &data, ZPooledCStringFunction function)
{
    if (data.isNull())
        return function(nullptr);
    // A QByteArray's bytes are NUL-terminated; a NUL inside cuts the text as
    // the C string would.
    return function(data.constData());
}

ZHeaderCache ZCreateHeaderCacheWithMessage(ZMessage &message)
{
    ZHeaderCache cache;
    const QString comma = QStringLiteral(",");
    cache.setField(ZHeaderCache::Subject, message.headerForName(ZStrSubject));
    cache.setField(ZHeaderCache::FromAddresses, message.headerForName(ZStrFrom, comma));
    cache.setField(ZHeaderCache::ToAddresses, message.headerForName(ZStrTo, comma));
    cache.setField(ZHeaderCache::SentDate, message.headerForName(ZStrDate));
    cache.setField(ZHeaderCache::ContentType, message.headerForName(ZStrContentType));
    cache.setField(ZHeaderCache::MessageID, message.headerForName(ZStrMessageID));
    cache.setField(ZHeaderCache::InReplyTo, message.headerForName(ZStrInReplyTo));
    cache.setField(ZHeaderCache::References, message.headerForName(ZStrReferences));
    cache.setField(ZHeaderCache::XPriority, message.headerForName(ZStrXPriority));
    return cache;
}

// An absent field and an empty one both become length 0, so the difference is lost and decoding
// leaves both null. A subject of "Hi" is written as 00 00 00 02 48 69.
QByteArray ZEncodeHeaderCache(const ZHeaderCache *cache)
{
    if (!cache)
        return QByteArray();
    qsizetype total = 0;
    std::array<quint32, ZHeaderCache::FieldCount> lengths{};
    for (int i = 0; i < ZHeaderCache::FieldCount; ++i) {
        lengths[i] = cache->fields[i] ? quint32(std::strlen(cache->fields[i])) : 0;
        total += lengthBytes + lengths[i];
    }
    QByteArray out;
    out.reserve(total);
    for (int i = 0; i < ZHeaderCache::FieldCount; ++i) {
        const quint32 l = lengths[i];
        const char word[lengthBytes] = {char(l >> 24), char(l >> 16), char(l >> 8), char(l)};
        out.append(word, lengthBytes);
        if (l)
            out.append(cache->fields[i], l);
    }
    return out;
}

// Null or empty input and a different version give nullopt, but bytes that end inside a field
// raise an exception, so callers must be ready for both. Bytes after the last field are ignored.
std::optional<ZHeaderCache> ZDecodeHeaderCache(const char *bytes, qint64 length, int version)
{
    if (!bytes || length <= 0)
        return std::nullopt;
    if (version != currentVersion) {
        ZLog("ZHeaderCache version is different. Discarding it.");
        return std::nullopt;
    }
    ZHeaderCache cache;
    // One buffer for every field: interning copies what it keeps.
    QByteArray field;
    qint64 at = 0;
    for (int i = 0; i < ZHeaderCache::FieldCount; ++i) {
        if (length - at < lengthBytes)
            endOfData();
        const quint32 l = lengthAt(bytes + at);
        at += lengthBytes;
        // Compared with what remains, in 64 bits, so that a huge length cannot wrap a sum and pass
        // the test.
        if (qint64(l) > length - at)
            endOfData();
        if (l) {
            // resize keeps a NUL behind the new size, which setField needs to read the text as a C
            // string.
            field.resize(qsizetype(l));
            std::memcpy(field.data(), bytes + at, l);
            cache.setField(ZHeaderCache::Field(i), field);
        }
        at += l;
    }
    return cache;
}

// Stricter than decoding: a NUL inside a field or bytes after the last field are refused, as
// ZEncodeHeaderCache, which measures with strlen, writes neither. The version is not looked at.
bool ZIsCanonicalHeaderCacheEncoding(const char *bytes, qint64 length)
{
    if (!bytes || length <= 0)
        return false;
    qint64 at = 0;
    for (int i = 0; i < ZHeaderCache::FieldCount; ++i) {
        if (length - at < lengthBytes)
            return false;
        const quint32 l = lengthAt(bytes + at);
        at += lengthBytes;
        if (qint64(l) > length - at || std::memchr(bytes + at, 0, l))
            return false;
        at += l;
    }
    return at == length;
}

// Steps over the fields before the wanted one without building a cache or interning. Bytes that
// end too early give a null array in place of an exception, and what follows the wanted field is
// not examined.
QByteArray ZHeaderCacheFieldOfEncoding(const QByteArray &encoding, ZHeaderCache::Field field)
{
    const char *bytes = encoding.constData();
    const qint64 length = encoding.size();
    qint64 at = 0;
    for (int i = 0; i < ZHeaderCache::FieldCount; ++i) {
        if (length - at < lengthBytes)
            return QByteArray();
        const quint32 l = lengthAt(bytes + at);
        at += lengthBytes;
        if (qint64(l) > length - at)
            return QByteArray();
        // Cut at the first NUL, as a decoded field would be: the five bytes "ab", NUL, "cd" give
        // "ab".
        if (i == field)
            return l ? QByteArray(bytes + at, qsizetype(qstrnlen(bytes + at, l))) : QByteArray();
        at += l;
    }
    return QByteArray();
}

QByteArray ZHeaderCacheFieldData(const ZHeaderCache *cache, ZHeaderCache::Field field)
{
    const QByteArray data = fieldData(cache, field);
    return data.isNull() ? QByteArray() : QByteArray(data.constData(), data.size());
}

QByteArray ZHeaderCacheGetSubjectData(const ZHeaderCache *c) { return fieldData(c, ZHeaderCache::Subject); }
QByteArray ZHeaderCacheGetFromAddressesData(const ZHeaderCache *c) { return fieldData(c, ZHeaderCache::FromAddresses); }
QByteArray ZHeaderCacheGetToAddressesData(const ZHeaderCache *c) { return fieldData(c, ZHeaderCache::ToAddresses); }
QByteArray ZHeaderCacheGetSentDateData(const ZHeaderCache *c) { return fieldData(c, ZHeaderCache::SentDate); }
QByteArray ZHeaderCacheGetContentTypeData(const ZHeaderCache *c) { return fieldData(c, ZHeaderCache::ContentType); }
QByteArray ZHeaderCacheGetMessageIDData(const ZHeaderCache *c) { return fieldData(c, ZHeaderCache::MessageID); }
QByteArray ZHeaderCacheGetInReplyToData(const ZHeaderCache *c) { return fieldData(c, ZHeaderCache::InReplyTo); }
QByteArray ZHeaderCacheGetReferencesData(const ZHeaderCache *c) { return fieldData(c, ZHeaderCache::References); }
QByteArray ZHeaderCacheGetXPriorityData(const ZHeaderCache *c) { return fieldData(c, ZHeaderCache::XPriority); }

// Compares without regard to case, as mail header names are case-insensitive; a name outside the
// table gives nullopt.
std::optional<ZHeaderCache::Field> ZHeaderCacheFieldForName(const QString &name)
{
    if (name.isEmpty())
        return std::nullopt;
    const std::pair<const QString *, ZHeaderCache::Field> table[] = {
        {&ZStrMessageID, ZHeaderCache::MessageID},   {&ZStrInReplyTo, ZHeaderCache::InReplyTo},
        {&ZStrReferences, ZHeaderCache::References}, {&ZStrDate, ZHeaderCache::SentDate},
        {&ZStrSubject, ZHeaderCache::Subject},       {&ZStrFrom, ZHeaderCache::FromAddresses},
        {&ZStrTo, ZHeaderCache::ToAddresses},        {&ZStrContentType, ZHeaderCache::ContentType},
        {&ZStrXPriority, ZHeaderCache::XPriority},
    };
    for (const auto &[constant, field] : table)
        if (name.compare(*constant, Qt::CaseInsensitive) == 0)
            return field;
    return std::nullopt;
}

ZHeaderCacheGetDataFunction ZHeaderCacheGetDataFunctionForName(const QString &name)
{
    // Indexed by the Field value, so the order here must follow the enum. An unknown name gives a
    // null function, which the caller must test for before calling.
    static const ZHeaderCacheGetDataFunction getters[ZHeaderCache::FieldCount] = {
        ZHeaderCacheGetSubjectData,     ZHeaderCacheGetFromAddressesData, ZHeaderCacheGetToAddressesData,
        ZHeaderCacheGetSentDateData,    ZHeaderCacheGetContentTypeData,   ZHeaderCacheGetMessageIDData,
        ZHeaderCacheGetInReplyToData,   ZHeaderCacheGetReferencesData,    ZHeaderCacheGetXPriorityData};
    const auto field = ZHeaderCacheFieldForName(name);
    return field ? getters[*field] : nullptr;
}
