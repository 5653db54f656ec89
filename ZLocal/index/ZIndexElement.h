#pragma once
// ZIndexElement: one entry of a local folder's message index: the name and
// modification time of the message file, the header and message sizes, the
// POP3 UID the message came with, its received date, its flags, its
// corrected charset and its header cache. It changes only under its index's
// element lock; elements compare by identity (one entry is one object).
//
// Archived as class version 4 (typedstream): "@" POP3 UID, "*" file name,
// "d" file time, "I" header size, "I" size, "*" received date, "@" flags,
// "+" header cache encoding, "*" corrected charset. Versions 0 to 3 are read
// too (docs/local-store.md).

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

#include "Platform/archive/ZCoding.h"
#include "Platform/core/ZDate.h"
#include "Platform/runtime/ZClass.h"
#include "Platform/runtime/ZObject.h"
#include "ZLocal/index/ZHeaderCache.h"

class ZFile;
class ZFileHandle;
class ZFlags;
class ZIndexElement;
class ZMessage;

// A message that stands for an index element of a local folder (its element
// is copied whole when the message is appended elsewhere).
class ZIndexElementCarrier {
public:
    virtual ~ZIndexElementCarrier() = default;
    virtual std::shared_ptr<ZIndexElement> internalID() const = 0;
    // A copy of the element, taken under the lock of the index that holds it.
    virtual std::shared_ptr<ZIndexElement> copyOfInternalID() const = 0;
};

class ZIndexElement : public ZObject, public ZCoding {
    Z_OBJECT(ZIndexElement)
public:
    using Ref = std::shared_ptr<ZIndexElement>;
    // A size or header size that is not known.
    static constexpr quint32 missingSize = 0x7fffffff;

    // No message: both sizes missing, everything else empty.
    ZIndexElement();
    // A copy of every field (the charset stays shared: it is interned).
    ZIndexElement(const ZIndexElement &other);
    Ref copy() const { return std::make_shared<ZIndexElement>(*this); }

    // The element for a message about to be stored: from a local message its
    // element's fields (not the file name and time); else UID and size of a
    // POP3 or mirror message, the header size, received date, flags, header
    // cache and corrected charset. A failure while reading the message passes.
    static Ref elementWithMessage(const std::shared_ptr<ZMessage> &message);
    // The element for a message file; null when the file cannot be read.
    static Ref elementWithFile(const ZFile &file);

    const QByteArray &fileName() const { return _fileName; }
    void setFileName(const QByteArray &name) { _fileName = name; }
    QString fileNameString() const { return QString::fromUtf8(_fileName); }
    void setFileNameString(const QString &name) { _fileName = name.toUtf8(); }
    bool isFileNameString(const QString &name) const { return fileNameString() == name; }
    // True when the name is one plain path component (not empty, ".", ".."
    // and without "/" or NUL): only such a name is ever used as a path.
    bool hasPlainFileName() const;

    double fileModificationTimeInterval() const { return _fileModificationTimeInterval; }
    void setFileModificationTimeInterval(double t) { _fileModificationTimeInterval = t; }
    ZDate fileModificationDate() const;
    void setFileModificationDate(const ZDate &date);

    const QString &POP3UID() const { return _POP3UID; }
    void setPOP3UID(const QString &uid) { _POP3UID = uid; }
    quint32 headerSize() const { return _headerSize; }
    void setHeaderSize(quint32 size) { _headerSize = size; }
    quint32 size() const { return _size; }
    void setSize(quint32 size) { _size = size; }
    // RFC 822 date text; null when unknown.
    const QByteArray &receivedDate() const { return _receivedDate; }
    void setReceivedDate(const QByteArray &date) { _receivedDate = date; }
    // Null when the element has none (unread).
    const std::shared_ptr<ZFlags> &flags() const { return _flags; }
    // Stores an immutable copy.
    void setFlags(const std::shared_ptr<ZFlags> &flags);
    // Null when none. An element read from an index file keeps the cache's
    // bytes and decodes them (interning the texts) on the first call here;
    // the record then lives until the cache is set again.
    const ZHeaderCache *headerCache() const;
    bool hasHeaderCache() const;
    // One field's data as a copy (null when missing), without decoding the
    // whole record.
    QByteArray headerCacheField(ZHeaderCache::Field field) const;
    void setHeaderCache(const ZHeaderCache *cache);
    // Interned; null when none.
    const char *correctedCharset() const { return _correctedCharset; }
    void setCorrectedCharset(const char *charset);
    QString correctedCharsetString() const;

    // The message file inside the directory; null without a plain name.
    std::shared_ptr<ZFile> fileWithParentFile(const ZFile &directory) const;
    bool existsWithParentFile(const ZFile &directory) const;
    // True when the file is gone (or was missing); false without a name.
    bool deleteWithParentFile(const ZFile &directory) const;
    // True when the file's time differs from the stored one (a missing file
    // has time 0); false without a name.
    bool isFileModifiedWithParentFile(const ZFile &directory) const;
    // Takes name, time, sizes and header cache from the file; keeps UID,
    // received date, flags and charset. False when the file cannot be read.
    bool updateWithParentFile(const ZFile &directory);
    // The same from an element made from the file (elementWithFile).
    void takeFileFieldsFrom(const ZIndexElement &fromFile);
    // Whether an element made from the file (elementWithFile) still stands
    // for the message this one was made for: the same header cache, and the
    // same size where this element's size is the file's own (a POP3 or
    // mirror message keeps the size its server reported). A file that fails
    // this holds another message, never this one edited.
    bool isSameMessageAs(const ZIndexElement &fromFile) const;
    // The header cache in its byte encoding (empty when none).
    QByteArray encodedHeaderCache() const;
    // Keeps a header cache made from a message as its encoding alone, as an
    // element read from an index file keeps it (decoded on the first
    // request): an element listed for long takes less memory, and each
    // write of the index takes the bytes as they are. Only before the
    // element is shared.
    void keepHeaderCacheEncoded();
    // Measures the header block again; false when the file cannot be read.
    bool updateHeaderSizeWithParentFile(const ZFile &directory);
    std::shared_ptr<ZFileHandle> fileHandleForReadingWithParentFile(const ZFile &directory) const;

    void encodeWithCoder(ZArchiver &coder) const override;
    void initWithCoder(ZUnarchiver &coder) override;

    // The fields of a current archived element, as an index file's own
    // reader finds them (the header cache's bytes point into the file).
    struct ArchivedFields {
        QString POP3UID;
        QByteArray fileName;
        double fileModificationTimeInterval = 0;
        quint32 headerSize = missingSize;
        quint32 size = missingSize;
        QByteArray receivedDate;
        std::shared_ptr<ZFlags> flags;
        QByteArrayView headerCache;
        // The header cache's bytes live as long as the element (in the
        // memory it was made in): kept without a copy.
        bool headerCacheStays = false;
        QByteArray correctedCharset;
    };
    // Takes them into a new element as initWithCoder would; false (nothing
    // taken) for a header cache that is neither canonical nor empty.
    bool takeArchivedFields(ArchivedFields &&fields);

private:
    void reset();
    void takeFromMessage(ZMessage &message);
    void setDecodedHeaderCache(std::optional<ZHeaderCache> cache);

    QByteArray _fileName;
    double _fileModificationTimeInterval = 0;
    QString _POP3UID;
    quint32 _headerSize = missingSize;
    quint32 _size = missingSize;
    QByteArray _receivedDate;
    std::shared_ptr<ZFlags> _flags;
    const char *_correctedCharset = nullptr;
    // The header cache read from an index file: a canonical encoding, null
    // otherwise.
    QByteArray _encodedHeaderCache;
    // The record: made from the encoding at most once, by whichever reader
    // comes first.
    mutable std::atomic<std::shared_ptr<const ZHeaderCache>> _headerCache;
};

namespace zlocal {
// The modification time of a path in seconds since 1970 at the precision
// the file system keeps; 0 when nothing is there.
double modificationTimeIntervalSince1970(const QString &path);
// Sets it; false on failure.
bool setModificationTimeIntervalSince1970(const QString &path, double seconds);
} // namespace zlocal
