#pragma once
// ZHeaderCache: the nine summary header fields of a message (subject, from,
// to, date, content type, message id, in-reply-to, references, x-priority)
// kept in a folder's message index, so message lists are drawn without
// opening message files. Every field but the sent date is interned in a
// process-wide pool for its kind, so equal texts share one copy that lives as
// long as the process; the sent date is a private copy. A record is a value:
// copying it shares the interned texts and copies the date.
//
// The pools lock themselves; a record belongs to whoever holds it (an index
// element changes only under its index's lock).
//
// Byte encoding (inside index files): the nine fields in order, each a 4-byte
// big-endian length and that many bytes (length 0 for a missing field).

#include <QByteArray>
#include <QString>
#include <array>
#include <memory>
#include <optional>

class ZMessage;

struct ZHeaderCache {
    enum Field {
        Subject,
        FromAddresses,
        ToAddresses,
        SentDate,
        ContentType,
        MessageID,
        InReplyTo,
        References,
        XPriority,
        FieldCount
    };
    // Interned NUL-terminated texts, null when missing; SentDate points into
    // sentDate.
    std::array<const char *, FieldCount> fields{};

    ZHeaderCache() = default;
    ZHeaderCache(const ZHeaderCache &other);
    ZHeaderCache &operator=(const ZHeaderCache &other);
    // A move keeps the date's bytes where they are.
    ZHeaderCache(ZHeaderCache &&other) noexcept = default;
    ZHeaderCache &operator=(ZHeaderCache &&other) noexcept = default;

    // Sets a field from bytes (interning them, or copying the date); null
    // bytes leave it missing.
    void setField(Field field, const QByteArray &bytes);

private:
    QByteArray sentDate;
};

// Sets up the pools; any later call does nothing.
void ZHeaderCacheInitialize();
// A record filled from the message's headers (From and To joined with ",").
ZHeaderCache ZCreateHeaderCacheWithMessage(ZMessage &message);
// The encoding above; empty for no record.
QByteArray ZEncodeHeaderCache(const ZHeaderCache *cache);
// Decodes an encoding of the given version. No record for empty bytes, and
// (logged "ZHeaderCache version is different. Discarding it.") for a version
// other than 4. Bytes after the ninth field are ignored. Throws
// NSInternalInconsistencyException "*** End of data encountered prematurely"
// when a length runs past the end.
std::optional<ZHeaderCache> ZDecodeHeaderCache(const char *bytes, qint64 length, int version);

// True when the bytes are a version 4 encoding that decoding and encoding
// again give back unchanged: every length within the data, no NUL inside a
// field, nothing after the ninth field.
bool ZIsCanonicalHeaderCacheEncoding(const char *bytes, qint64 length);
// One field of a canonical encoding as a copy, without decoding the rest or
// interning: what the field's getter gives for the decoded record.
QByteArray ZHeaderCacheFieldOfEncoding(const QByteArray &encoding, ZHeaderCache::Field field);
// The data of one field of a record, as a copy; null for no record or field.
QByteArray ZHeaderCacheFieldData(const ZHeaderCache *cache, ZHeaderCache::Field field);

// The field as data over the interned bytes, without copying (the sent date
// is copied: it dies with its record); null for no record or field.
QByteArray ZHeaderCacheGetSubjectData(const ZHeaderCache *cache);
QByteArray ZHeaderCacheGetFromAddressesData(const ZHeaderCache *cache);
QByteArray ZHeaderCacheGetToAddressesData(const ZHeaderCache *cache);
QByteArray ZHeaderCacheGetSentDateData(const ZHeaderCache *cache);
QByteArray ZHeaderCacheGetContentTypeData(const ZHeaderCache *cache);
QByteArray ZHeaderCacheGetMessageIDData(const ZHeaderCache *cache);
QByteArray ZHeaderCacheGetInReplyToData(const ZHeaderCache *cache);
QByteArray ZHeaderCacheGetReferencesData(const ZHeaderCache *cache);
QByteArray ZHeaderCacheGetXPriorityData(const ZHeaderCache *cache);

using ZHeaderCacheGetDataFunction = QByteArray (*)(const ZHeaderCache *cache);
// The getter of a cached header name (case-insensitive); null for an empty
// name or a header that is not cached.
ZHeaderCacheGetDataFunction ZHeaderCacheGetDataFunctionForName(const QString &name);
// The field of a cached header name (case-insensitive); none for an empty
// name or a header that is not cached.
std::optional<ZHeaderCache::Field> ZHeaderCacheFieldForName(const QString &name);

// Interning in the pool of each kind; null for null.
const char *ZPooledSubject(const char *text);
const char *ZPooledAddress(const char *text);
const char *ZPooledContentType(const char *text);
const char *ZPooledMessageID(const char *text);
const char *ZPooledXPriority(const char *text);
using ZPooledCStringFunction = const char *(*)(const char *text);
// Interns the bytes of data (NUL-terminated copy) through the function;
// null data calls it with null.
const char *ZPooledCStringWithData(const QByteArray &data, ZPooledCStringFunction function);
