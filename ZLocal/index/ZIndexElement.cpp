/*
 * Builds index elements from messages or message files, checks them against the files in a
 * directory, and reads and writes their archived form. The header cache has two forms, a canonical
 * encoding and a decoded record; where both are present the encoding is what gets compared and
 * written, and the record is made from it on request. Code that replaces the cache has to deal
 * with both forms together. The methods that take a directory reach the file through
 * fileWithParentFile, which refuses a name that is not one plain path component.
 */
#include "ZLocal/index/ZIndexElement.h"

#include <QFile>
#include <QTimeZone>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>

#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "Platform/core/ZFileHandle.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZRange.h"
#include "ZBasic/files/ZFile.h"
#include "ZBasic/support/ZCStringPool.h"
#include "ZLocal/index/ZHeaderItems.h"
#include "ZMessage/codecs/ZMessageDateTime.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZHeaders.h"
#include "ZMessage/mime/ZMessage.h"

Z_DEFINE_CLASS(ZIndexElement, ZObject, 4) {}

namespace {

constexpr int headerCacheVersionInIndexElement = 4;

// The RFC 822 text of a received date read from an older element (a date
// object without a zone of its own is written in UTC).
QByteArray receivedDateText(const QVariant &value)
{
    if (!value.canConvert<ZDate>() || value.metaType() != QMetaType::fromType<ZDate>())
        return QByteArray();
    return zm::messageDateTimeDescriptionWithTimeZone(value.value<ZDate>(), QTimeZone::utc())
        .toUtf8();
}

// Another element's header cache bytes as a copy of their own: an element
// read from a large index keeps them without owning them (they live as long
// as that element).
QByteArray ownedBytes(const QByteArray &bytes)
{
    return bytes.isNull() ? QByteArray() : QByteArray(bytes.constData(), bytes.size());
}

QString stringObject(const QVariant &value)
{
    return value.metaType() == QMetaType::fromType<QString>() ? value.toString() : QString();
}

std::shared_ptr<ZFlags> flagsObject(const QVariant &value) { return zObject<ZFlags>(value); }

// A POP3 or mirror message found by class name: its UID and size, when the
// class is in the process and the message is one of its kind.
bool takeUIDAndSize(ZMessage &message, const char *className, const char *uidSelector,
                    QString *uid, quint32 *size)
{
    // The class is looked up by name at run time, so this code needs none of its declarations.
    // False means the message is of another kind, and uid and size are then untouched.
    ZClass *cls = ZClass::named(QString::fromLatin1(className));
    if (!cls || !message.isKindOfClass(cls))
        return false;
    const ZSelector uidSel(uidSelector), sizeSel("size");
    if (message.respondsToSelector(uidSel))
        *uid = message.performSelector(uidSel).toString();
    if (message.respondsToSelector(sizeSel)) {
        // Sizes from 0 to 0x7ffffffe are kept. A negative one, or one of 0x7fffffff and more,
        // becomes missingSize, so the cast to 32 bits cannot wrap a huge value into a plausible
        // small one.
        const qint64 s = message.performSelector(sizeSel).toLongLong();
        *size = s >= 0 && s < qint64(ZIndexElement::missingSize) ? quint32(s)
                                                                 : ZIndexElement::missingSize;
    }
    return true;
}

} // namespace

namespace zlocal {

double modificationTimeIntervalSince1970(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
}

bool setModificationTimeIntervalSince1970(const QString &path, double seconds)
{
    struct timespec times[2];
    // The first entry is the access time; UTIME_OMIT leaves it as it is on disk.
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    // Rounding down, not towards zero, keeps the nanoseconds from going negative for times before
    // 1970: -1.25 gives -2 whole seconds and 750000000 nanoseconds.
    const double whole = std::floor(seconds);
    times[1].tv_sec = time_t(whole);
    times[1].tv_nsec = long(std::llround((seconds - whole) * 1e9));
    // Rounding can reach a full second: a fraction of 0.9999999999 gives 1000000000, which
    // utimensat does not accept as nanoseconds, so it is carried into the seconds.
    if (times[1].tv_nsec >= 1000000000) {
        times[1].tv_sec += 1;
        times[1].tv_nsec -= 1000000000;
    }
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

} // namespace zlocal

ZIndexElement::ZIndexElement() { ZHeaderCacheInitialize(); }

// The encoding is copied byte for byte because the other element may only refer to memory it does
// not own, while the decoded record is constant and can be shared. The atomic member has no copy
// of its own and is loaded explicitly.
ZIndexElement::ZIndexElement(const ZIndexElement &other)
    : ZObject(), ZCoding(), _fileName(other._fileName),
      _fileModificationTimeInterval(other._fileModificationTimeInterval), _POP3UID(other._POP3UID),
      _headerSize(other._headerSize), _size(other._size), _receivedDate(other._receivedDate),
      _flags(other._flags), _correctedCharset(other._correctedCharset),
      _encodedHeaderCache(ownedBytes(other._encodedHeaderCache)), _headerCache(other._headerCache.load())
{
}

void ZIndexElement::reset()
{
    _fileName.clear();
    _fileModificationTimeInterval = 0;
    _POP3UID.clear();
    _headerSize = missingSize;
    _size = missingSize;
    _receivedDate.clear();
    _flags.reset();
    setDecodedHeaderCache(std::nullopt);
    _correctedCharset = nullptr;
}

bool ZIndexElement::hasPlainFileName() const
{
    return !_fileName.isEmpty() && _fileName != "." && _fileName != ".." && !_fileName.contains('/')
           && !_fileName.contains('\0');
}

ZDate ZIndexElement::fileModificationDate() const
{
    return ZDate::withTimeIntervalSince1970(_fileModificationTimeInterval);
}

void ZIndexElement::setFileModificationDate(const ZDate &date)
{
    _fileModificationTimeInterval = date.timeIntervalSince1970();
}

void ZIndexElement::setFlags(const std::shared_ptr<ZFlags> &flags)
{
    _flags = flags ? flags->copy() : nullptr;
}

// The pointer returned is borrowed: _headerCache owns the record, so the pointer ends when the
// cache is set again or the element goes away. Null means there is neither a record nor an
// encoding.
const ZHeaderCache *ZIndexElement::headerCache() const
{
    std::shared_ptr<const ZHeaderCache> cache = _headerCache.load();
    if (cache || _encodedHeaderCache.isNull())
        return cache.get();
    // A canonical encoding always decodes.
    auto decoded = std::make_shared<const ZHeaderCache>(*ZDecodeHeaderCache(
        _encodedHeaderCache.constData(), _encodedHeaderCache.size(), headerCacheVersionInIndexElement));
    // Readers may decode at the same time, but one record is stored and all of them return that
    // one. On failure the exchange loads the winner's record into cache. The strong form matters:
    // a weak exchange may fail without a reason, and cache would then still be null.
    if (_headerCache.compare_exchange_strong(cache, decoded))
        return decoded.get();
    return cache.get(); // another reader was first
}

bool ZIndexElement::hasHeaderCache() const
{
    return !_encodedHeaderCache.isNull() || _headerCache.load();
}

QByteArray ZIndexElement::headerCacheField(ZHeaderCache::Field field) const
{
    // The encoding is asked first, so reading one field neither decodes the record nor leaves one
    // behind in memory.
    if (!_encodedHeaderCache.isNull())
        return ZHeaderCacheFieldOfEncoding(_encodedHeaderCache, field);
    return ZHeaderCacheFieldData(_headerCache.load().get(), field);
}

void ZIndexElement::setHeaderCache(const ZHeaderCache *cache)
{
    setDecodedHeaderCache(cache ? std::optional<ZHeaderCache>(*cache) : std::nullopt);
}

void ZIndexElement::setDecodedHeaderCache(std::optional<ZHeaderCache> cache)
{
    // The old encoding must go along with the old record. If it stayed, headerCacheField and
    // encodedHeaderCache would go on answering from it and the new record would not be written to
    // the index.
    _encodedHeaderCache = QByteArray();
    _headerCache.store(cache ? std::make_shared<const ZHeaderCache>(std::move(*cache)) : nullptr);
}

void ZIndexElement::setCorrectedCharset(const char *charset)
{
    // The pooled pointer is stored, not the caller's, so the caller may pass a temporary buffer,
    // as takeFromMessage does.
    _correctedCharset = charset ? ZCStringPool::defaultPooledCString(charset) : nullptr;
}

QString ZIndexElement::correctedCharsetString() const
{
    return _correctedCharset ? QString::fromUtf8(_correctedCharset) : QString();
}

void ZIndexElement::takeFromMessage(ZMessage &message)
{
    QString uid;
    quint32 size = missingSize;
    // The second class is tried only when the message is not of the first. When neither fits, the
    // UID stays null and the size stays missing.
    if (!takeUIDAndSize(message, "ZPOP3Message", "UID", &uid, &size))
        takeUIDAndSize(message, "ZOLocalMessage", "POP3UID", &uid, &size);
    _POP3UID = uid;
    _size = size;
    const qint64 headerSize = message.headerSize();
    _headerSize = headerSize >= 0 && headerSize < qint64(missingSize) ? quint32(headerSize)
                                                                      : missingSize;
    double seconds = 0;
    qint64 offset = 0;
    // The offset, in seconds, becomes a fixed zone, so the text keeps the local time and zone the
    // message was received with. Without a date the field is left as it was, which is null in a
    // new element.
    if (message.getReceivedTimeIntervalSince1970(&seconds, &offset)) {
        const ZDate date = ZDate::withTimeIntervalSince1970(seconds);
        _receivedDate =
            zm::messageDateTimeDescriptionWithTimeZone(date, QTimeZone(int(offset)))
                .toUtf8();
    }
    setFlags(message.flags());
    setDecodedHeaderCache(ZCreateHeaderCacheWithMessage(message));
    const QString charset = message.correctedCharset();
    if (!charset.isNull())
        setCorrectedCharset(charset.toUtf8().constData());
}

// A message that stands for an index element hands over that element's fields; any other message
// is read itself. The result is not null in either case: no message, or a carrier without an
// element, gives an empty element.
ZIndexElement::Ref ZIndexElement::elementWithMessage(const std::shared_ptr<ZMessage> &message)
{
    auto element = std::make_shared<ZIndexElement>();
    if (!message)
        return element;
    if (auto *carrier = dynamic_cast<ZIndexElementCarrier *>(message.get())) {
        // The other folder's index may change its element meanwhile: read a
        // copy taken under that index's lock.
        const Ref other = carrier->copyOfInternalID();
        if (other) {
            element->_POP3UID = other->_POP3UID;
            element->_headerSize = other->_headerSize;
            element->_size = other->_size;
            element->_receivedDate = other->_receivedDate;
            element->_flags = other->_flags;
            element->_encodedHeaderCache = ownedBytes(other->_encodedHeaderCache);
            element->_headerCache.store(other->_headerCache.load());
            element->_correctedCharset = other->_correctedCharset;
        }
        return element;
    }
    element->takeFromMessage(*message);
    return element;
}

ZIndexElement::Ref ZIndexElement::elementWithFile(const ZFile &file)
{
    const std::optional<QByteArray> bytes = file.contents();
    if (!bytes)
        return nullptr;
    auto message = std::make_shared<ZMessage>(nullptr, *bytes);
    auto element = std::make_shared<ZIndexElement>();
    // This has to run before the assignments below, since it also sets both sizes from the message
    // and they are then replaced by the ones measured on the file's bytes.
    element->takeFromMessage(*message);
    // Measured on the bytes: a file added by hand may end its lines with LF
    // alone, which the message's own count (CR LF each) would overstate.
    ZRange header;
    ZHeaders::getHeaderRange(&header, nullptr, *bytes);
    element->_headerSize = header.length < qint64(missingSize) ? quint32(header.length) : missingSize;
    element->setFileNameString(file.name());
    element->_fileModificationTimeInterval = zlocal::modificationTimeIntervalSince1970(file.path());
    element->_size = bytes->size() < qsizetype(missingSize) ? quint32(bytes->size()) : missingSize;
    return element;
}

// The guard for every file operation here: the name may come from an index file, and one such as
// "../x" must not lead out of the directory. The result does not say that the file exists.
std::shared_ptr<ZFile> ZIndexElement::fileWithParentFile(const ZFile &directory) const
{
    if (!hasPlainFileName()) {
        if (!_fileName.isEmpty())
            ZLog("Message index: file name '%@' is not a plain name; skipped",
                 QString::fromUtf8(_fileName));
        return nullptr;
    }
    return ZFile::fileWithParentFile(&directory, fileNameString());
}

bool ZIndexElement::existsWithParentFile(const ZFile &directory) const
{
    const auto file = fileWithParentFile(directory);
    return file && file->exists();
}

bool ZIndexElement::deleteWithParentFile(const ZFile &directory) const
{
    const auto file = fileWithParentFile(directory);
    if (!file)
        return false;
    if (!file->exists())
        return true;
    // The second check counts a failed deletion as done when the file has meanwhile disappeared by
    // other means.
    return file->deleteAll() || !file->exists();
}

bool ZIndexElement::isFileModifiedWithParentFile(const ZFile &directory) const
{
    const auto file = fileWithParentFile(directory);
    if (!file)
        return false;
    // The doubles are compared exactly. That works because elementWithFile stores what this same
    // conversion returned, so an untouched file gives the identical value; a time that went
    // through a coarser form would look modified.
    return zlocal::modificationTimeIntervalSince1970(file->path()) != _fileModificationTimeInterval;
}

bool ZIndexElement::updateWithParentFile(const ZFile &directory)
{
    // The file is found by the present name and read into a separate element first, so a file that
    // cannot be read leaves this one unchanged.
    const auto file = fileWithParentFile(directory);
    if (!file)
        return false;
    const Ref fresh = elementWithFile(*file);
    if (!fresh)
        return false;
    takeFileFieldsFrom(*fresh);
    return true;
}

void ZIndexElement::takeFileFieldsFrom(const ZIndexElement &fromFile)
{
    _fileName = fromFile._fileName;
    _fileModificationTimeInterval = fromFile._fileModificationTimeInterval;
    _headerSize = fromFile._headerSize;
    _size = fromFile._size;
    // Both forms of the cache are taken together, so that the encoding and the record cannot
    // describe different messages.
    _encodedHeaderCache = ownedBytes(fromFile._encodedHeaderCache);
    _headerCache.store(fromFile._headerCache.load());
}

QByteArray ZIndexElement::encodedHeaderCache() const
{
    return _encodedHeaderCache.isNull() ? ZEncodeHeaderCache(_headerCache.load().get()) : _encodedHeaderCache;
}

void ZIndexElement::keepHeaderCacheEncoded()
{
    // Nothing is done when there is no record to encode or when an encoding is kept already.
    const std::shared_ptr<const ZHeaderCache> cache = _headerCache.load();
    if (!cache || !_encodedHeaderCache.isNull())
        return;
    QByteArray encoded = ZEncodeHeaderCache(cache.get());
    // A record whose encoding would not come back as it is stays decoded.
    if (!ZIsCanonicalHeaderCacheEncoding(encoded.constData(), encoded.size()))
        return;
    _encodedHeaderCache = std::move(encoded);
    // Dropping the record ends any pointer that headerCache() gave out before, which is one reason
    // why this must happen before the element is shared.
    _headerCache.store(nullptr);
}

bool ZIndexElement::isSameMessageAs(const ZIndexElement &fromFile) const
{
    // With a known size of 1200 and no UID, a file of 1250 bytes is another message whatever its
    // headers say. With a UID the size is left out and the header caches alone decide.
    if (_size != missingSize && _POP3UID.isEmpty() && _size != fromFile._size)
        return false;
    // An element without a cache (an old index) has nothing to compare.
    return !hasHeaderCache() || encodedHeaderCache() == fromFile.encodedHeaderCache();
}

bool ZIndexElement::updateHeaderSizeWithParentFile(const ZFile &directory)
{
    const auto file = fileWithParentFile(directory);
    if (!file)
        return false;
    const std::optional<QByteArray> bytes = file->contents();
    if (!bytes)
        return false;
    ZRange header;
    ZHeaders::getHeaderRange(&header, nullptr, *bytes);
    _headerSize = header.length < qint64(missingSize) ? quint32(header.length) : missingSize;
    return true;
}

std::shared_ptr<ZFileHandle> ZIndexElement::fileHandleForReadingWithParentFile(const ZFile &directory) const
{
    const auto file = fileWithParentFile(directory);
    return file ? file->fileHandleForReading() : nullptr;
}

// The order and kinds of these calls are the file format: initWithCoder reads the same sequence
// for version 4, so a change here needs a new class version and a branch there. A null UID and
// missing flags are written as null objects, which read back as null.
void ZIndexElement::encodeWithCoder(ZArchiver &coder) const
{
    coder.encodeObject(_POP3UID.isNull() ? QVariant() : QVariant(_POP3UID));
    coder.encodeCString(_fileName.isNull() ? QByteArray() : _fileName);
    coder.encodeDouble(_fileModificationTimeInterval);
    coder.encodeUnsignedInt(_headerSize);
    coder.encodeUnsignedInt(_size);
    coder.encodeCString(_receivedDate);
    coder.encodeObject(_flags ? zVariant(_flags) : QVariant());
    coder.encodeBytes(_encodedHeaderCache.isNull() ? ZEncodeHeaderCache(_headerCache.load().get())
                                                   : _encodedHeaderCache);
    coder.encodeCString(_correctedCharset ? QByteArray(_correctedCharset) : QByteArray());
}

bool ZIndexElement::takeArchivedFields(ArchivedFields &&fields)
{
    const QByteArrayView cache = fields.headerCache;
    // Tested before any field is moved, so that a refusal leaves the element as it was. An empty
    // cache is accepted and simply leaves the element without one; old values are not cleared,
    // hence the need for a new element.
    const bool canonical = ZIsCanonicalHeaderCacheEncoding(cache.data(), cache.size());
    if (!canonical && !cache.isEmpty())
        return false;
    _POP3UID = std::move(fields.POP3UID);
    _fileName = std::move(fields.fileName);
    _fileModificationTimeInterval = fields.fileModificationTimeInterval;
    _headerSize = fields.headerSize;
    _size = fields.size;
    _receivedDate = std::move(fields.receivedDate);
    _flags = std::move(fields.flags);
    // fromRawData makes no copy, so the bytes have to outlive the element when headerCacheStays is
    // set. Otherwise they are copied, as the view points into memory that may go first.
    if (canonical)
        _encodedHeaderCache = fields.headerCacheStays ? QByteArray::fromRawData(cache.data(), cache.size())
                                                      : cache.toByteArray();
    if (!fields.correctedCharset.isNull())
        setCorrectedCharset(fields.correctedCharset.constData());
    return true;
}

void ZIndexElement::initWithCoder(ZUnarchiver &coder)
{
    // Older versions lack some fields, and those are then not assigned below. Clearing first gives
    // them their defaults instead of values from an earlier use.
    reset();
    const qint64 version = coder.versionForClassName(QStringLiteral("ZIndexElement"));
    _POP3UID = stringObject(coder.decodeObject());
    if (version >= 3) {
        _fileName = coder.decodeCString();
        _fileModificationTimeInterval = coder.decodeDouble();
    } else {
        // Before version 3 the name was an object, and only version 2 has a date object after it.
        // Versions 0 and 1 go straight on to the sizes and keep a file time of 0; reading a date
        // there would shift every later field.
        _fileName = stringObject(coder.decodeObject()).toUtf8();
        if (version == 2) {
            const QVariant date = coder.decodeObject();
            if (date.metaType() == QMetaType::fromType<ZDate>())
                _fileModificationTimeInterval = date.value<ZDate>().timeIntervalSince1970();
        }
    }
    _headerSize = coder.decodeUnsignedInt();
    _size = coder.decodeUnsignedInt();
    if (version >= 4)
        _receivedDate = coder.decodeCString();
    else
        _receivedDate = receivedDateText(coder.decodeObject());
    _flags = flagsObject(coder.decodeObject());
    if (version >= 4) {
        // Kept as read, and decoded only when asked for: opening a folder of
        // many messages needs a handful of summaries first. Any other
        // encoding is decoded now (and refused now when cut).
        const QByteArray cache = coder.decodeBytes();
        if (ZIsCanonicalHeaderCacheEncoding(cache.constData(), cache.size()))
            _encodedHeaderCache = cache;
        else
            setDecodedHeaderCache(ZDecodeHeaderCache(cache.constData(), cache.size(), headerCacheVersionInIndexElement));
        const QByteArray charset = coder.decodeCString();
        // Versions before 4 hold a header items object in this place and no charset after it. An
        // object of another class, or none, leaves the element without a header cache, which
        // isSameMessageAs allows for.
        if (!charset.isNull())
            setCorrectedCharset(charset.constData());
    } else if (auto items = zObject<ZHeaderItems>(coder.decodeObject())) {
        setDecodedHeaderCache(items->headerCache());
    }
}
