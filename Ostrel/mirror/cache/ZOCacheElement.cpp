// The element's fields, the UID pair, its times, header lookup, equality and
// hash. Building from messages and files: ZOCacheElementBuilding.cpp; the
// record: ZOCacheElementCoding.cpp.
#include "Ostrel/mirror/cache/ZOCacheElement.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QTimeZone>
#include <cstring>

#include "Ostrel/mirror/cache/ZOMessageFiles.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZLocal/index/ZBulkArena.h"
#include "ZMessage/codecs/ZMessageDateTime.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZHeaderNames.h"

Z_DEFINE_CLASS(ZOCacheElement, ZObject, 0) {}

namespace {

// The thirteen headers, in field order from Field::Date on.
const QString *const headerNames[ZOCacheElement::headerFieldCount] = {
    &ZStrDate, &ZStrSubject,     &ZStrFrom,      &ZStrSender,     &ZStrReplyTo,   &ZStrTo,        &ZStrCc,
    &ZStrBcc,  &ZStrContentType, &ZStrMessageID, &ZStrInReplyTo, &ZStrReferences, &ZStrXPriority,
};

struct HeaderTables {
    // By the address of the exported constants' text, then by lower case.
    QHash<const void *, int> byIdentity;
    QHash<QString, int> byName;
};

// Built once, on the first lookup. The position of a name in headerNames decides its field number,
// so that array must keep the order of the Field values.
const HeaderTables &headerTables()
{
    static const HeaderTables tables = [] {
        HeaderTables t;
        for (int i = 0; i < ZOCacheElement::headerFieldCount; ++i) {
            t.byIdentity.insert(headerNames[i]->constData(), ZOCacheElement::firstHeaderField + i);
            t.byName.insert(headerNames[i]->toLower(), ZOCacheElement::firstHeaderField + i);
        }
        return t;
    }();
    return tables;
}

constexpr quint64 uidHashFactor = 0x9E3779B1;

// The hash of a file name's bytes, folding groups of four bytes; of a long
// name only the first eight bytes and the last sixteen.
quint64 fileNameHash(const unsigned char *b, quint64 n)
{
    // The hash starts from the length. The multipliers are powers of 257, the largest being 257^4
    // = 4362470401 reduced modulo 2^32 to 67503105, so in the low 32 bits one group equals four of
    // the single-byte steps below.
    quint64 h = n;
    auto group = [&](quint64 at) {
        h = h * 67503105u + quint64(b[at]) * 16974593u + quint64(b[at + 1]) * 66049u + quint64(b[at + 2]) * 257u
            + quint64(b[at + 3]);
    };
    // Names of up to 23 bytes are hashed whole. The other branch reads 8 + 16 bytes, which still
    // covers a name of 24. From 25 on the middle is left out, so names that differ only there
    // collide and equality has to tell them apart.
    if (n <= 23) {
        quint64 at = 0;
        for (; at + 4 <= n; at += 4)
            group(at);
        for (; at < n; ++at)
            h = h * 257u + b[at];
    } else {
        group(0);
        group(4);
        for (quint64 at = n - 16; at < n; at += 4)
            group(at);
    }
    return h + (h << (n % 32));
}

} // namespace

ZOCacheElement::ZOCacheElement()
{
    // An offset of -1 marks an absent field. Zero would not do, being the valid offset of the
    // first string stored.
    _offsets.fill(-1);
}

ZOCacheElement::ZOCacheElement(const ZOCacheElement &other)
    : ZObject(),
      _uid(other._uid),
      _lastModifiedTimeInterval(other._lastModifiedTimeInterval),
      _sentTimeInterval(other._sentTimeInterval),
      _receivedTimeInterval(other._receivedTimeInterval),
      _flags(other._flags),
      _headerSize(other._headerSize),
      _size(other._size),
      _strings(other._stringsInArena ? QByteArray(other._strings.constData(), other._strings.size())
                                     : other._strings),
      _offsets(other._offsets)
{
    // An owned buffer is shared until one side changes it (each change makes
    // a new buffer), so a copy costs no string copy; bytes in the other's
    // arena are copied, since the copy may outlive it.
}

ZOCacheElement::~ZOCacheElement() = default;

// --- UID pair

void ZOCacheElement::setUid(qint64 uid)
{
    // Once there is a file name, the UID can be changed only through setTemporaryUid. The call is
    // then logged and ignored, so a lasting UID has to be set on an element without a file name.
    if (hasString(Field::FileName)) {
        ZLog("Cannot set uid");
        return;
    }
    _uid = uid;
}

void ZOCacheElement::setTemporaryUid(qint64 uid)
{
    if (!hasString(Field::FileName)) {
        ZLog("Cannot set temporary uid (uid: %lld)", _uid);
        return;
    }
    _uid = uid;
}

QString ZOCacheElement::messageFileName() const
{
    // A UID takes precedence over a stored name, so UID 42 gives "42" even when there is a file
    // name. A stored name that isPlainFileName turns down yields a null string.
    if (uid() >= 0)
        return QString::number(uid());
    if (!hasString(Field::FileName))
        return QString();
    const QByteArray name = fileName();
    return ostrel::isPlainFileName(name) ? QFile::decodeName(name) : QString();
}

// --- Strings

QByteArrayView ZOCacheElement::view(Field field) const
{
    const qint32 at = _offsets[size_t(field)];
    if (at < 0)
        return QByteArrayView();
    // Fields are stored with a terminating NUL and no length, so the end is found by strlen. The
    // view holds only until the strings are next replaced.
    const char *start = _strings.constData() + at;
    return QByteArrayView(start, qsizetype(std::strlen(start)));
}

const char *ZOCacheElement::cString(Field field) const
{
    const qint32 at = _offsets[size_t(field)];
    return at < 0 ? nullptr : _strings.constData() + at;
}

QByteArray ZOCacheElement::string(Field field) const
{
    const QByteArrayView bytes = view(field);
    if (bytes.isNull())
        return QByteArray();
    // Null means an absent field, so a present but empty one must come back as empty and not null.
    return bytes.isEmpty() ? QByteArray("") : bytes.toByteArray();
}

void ZOCacheElement::setStrings(const std::array<QByteArrayView, fieldCount> &fields, ZBulkArena *arena)
{
    // Each present field takes its bytes plus a NUL, and an absent one takes nothing. With "ab",
    // an absent field and "" the total is 3 + 1 = 4 bytes and the offsets are 0, -1 and 3.
    qsizetype total = 0;
    for (const QByteArrayView &bytes : fields)
        if (!bytes.isNull())
            total += bytes.size() + 1;
    // Without an arena, with nothing to store, or when the arena returns null, the strings go into
    // an owned buffer instead.
    char *out = arena && total > 0 ? static_cast<char *>(arena->allocate(size_t(total), 1)) : nullptr;
    const bool inArena = out != nullptr;
    QByteArray buffer;
    if (inArena) {
        // This array only refers to the arena's bytes, so the arena must outlive the element's use
        // of them. _stringsInArena records this for the copy constructor.
        buffer = QByteArray::fromRawData(out, total);
    } else {
        buffer = QByteArray(total, Qt::Uninitialized);
        out = buffer.data();
    }
    qint32 at = 0;
    for (int i = 0; i < fieldCount; ++i) {
        const QByteArrayView &bytes = fields[size_t(i)];
        if (bytes.isNull()) {
            _offsets[size_t(i)] = -1;
            continue;
        }
        _offsets[size_t(i)] = at;
        if (!bytes.isEmpty())
            std::memcpy(out + at, bytes.data(), size_t(bytes.size()));
        at += qint32(bytes.size());
        out[at++] = '\0';
    }
    _strings = buffer;
    _stringsInArena = inArena;
}

// Changing one field rebuilds the whole buffer, since the strings lie back to back. No arena is
// passed, so the result is an owned buffer even if the old strings were in an arena. Null bytes
// remove the field.
void ZOCacheElement::setString(Field field, const QByteArray &bytes)
{
    std::array<QByteArrayView, fieldCount> fields;
    for (int i = 0; i < fieldCount; ++i)
        fields[size_t(i)] = view(Field(i));
    QByteArrayView given;
    if (!bytes.isNull()) {
        // The value is cut at its first NUL, because view would stop there anyway.
        const qsizetype nul = bytes.indexOf('\0');
        given = QByteArrayView(bytes.constData(), nul < 0 ? bytes.size() : nul);
    }
    fields[size_t(field)] = given;
    // The views point into the old buffer, which lives until setStrings has
    // copied them into the new one.
    setStrings(fields);
    // The sent time is derived from the date text and must follow it. A missing or unreadable date
    // leaves it unknown. setStrings does not do this, so a caller that sets the fields directly
    // has to see to the time itself.
    if (field == Field::Date) {
        _sentTimeInterval = unknownTime;
        const QByteArrayView date = view(Field::Date);
        double seconds = 0;
        if (!date.isNull() && ZParseMessageDateTime(date.data(), quint64(date.size()), &seconds, nullptr))
            _sentTimeInterval = seconds;
    }
}

void ZOCacheElement::setFlags(const std::shared_ptr<ZFlags> &flags)
{
    // A copy is kept so that later changes to the caller's object do not reach the element.
    _flags = flags ? flags->copy() : nullptr;
}

quint32 ZOCacheElement::systemFlags() const
{
    return _flags ? _flags->systemFlags() : 0;
}

// --- Times

bool ZOCacheElement::getSentTimeIntervalSince1970(double *seconds, qint64 *offset) const
{
    // The cached time has no zone offset, so it serves only callers that do not ask for one. The
    // others have the date text parsed again.
    if (!offset && _sentTimeInterval != unknownTime) {
        if (seconds)
            *seconds = _sentTimeInterval;
        return true;
    }
    const QByteArrayView date = view(Field::Date);
    if (date.isNull())
        return false;
    return ZParseMessageDateTime(date.data(), quint64(date.size()), seconds, offset);
}

bool ZOCacheElement::getReceivedTimeIntervalSince1970(double *seconds, qint64 *offset) const
{
    if (_receivedTimeInterval == unknownTime)
        return false;
    if (seconds)
        *seconds = _receivedTimeInterval;
    // No offset is stored with the received time. The one reported is the local zone's at the
    // moment of the call, for example 3600 for a clock one hour ahead of UTC.
    if (offset)
        *offset = QDateTime::currentDateTime().offsetFromUtc();
    return true;
}

// --- Headers

bool ZOCacheElement::headerFieldForName(const QString &name, Field *field)
{
    if (name.isNull())
        return false;
    const HeaderTables &tables = headerTables();
    // The exported constants and copies sharing their text are found by address, without lowering
    // the name. Any other string falls through to the lookup by lower case.
    int index = tables.byIdentity.value(name.constData(), -1);
    if (index < 0)
        index = tables.byName.value(name.toLower(), -1);
    if (index < 0)
        return false;
    if (field)
        *field = Field(index);
    return true;
}

bool ZOCacheElement::getHeaderCString(QByteArray *value, const QString &name) const
{
    Field field;
    if (!headerFieldForName(name, &field))
        return false;
    // True says that the header is one the element has a field for, not that it is present. An
    // absent one gives a null value.
    if (value)
        *value = string(field);
    return true;
}

// --- Identity

bool ZOCacheElement::isEqual(const ZObject &other) const
{
    if (this == &other)
        return true;
    const auto *element = dynamic_cast<const ZOCacheElement *>(&other);
    if (!element)
        return false;
    // An element with a file name never equals one without, even at the same UID: 5 with a file
    // and 5 without are different.
    if (hasString(Field::FileName)) {
        if (!element->hasString(Field::FileName))
            return false;
        if (_uid >= 0)
            return _uid == element->_uid;
        return view(Field::FileName) == element->view(Field::FileName);
    }
    // With neither a UID nor a file name, an element equals only itself, which the pointer test
    // above has settled.
    if (_uid < 0)
        return false;
    return !element->hasString(Field::FileName) && _uid == element->_uid;
}

size_t ZOCacheElement::hash() const
{
    // The file name is not looked at here, so elements with the same UID share a hash even where
    // isEqual separates them.
    if (_uid >= 0)
        return size_t(quint64(_uid) * uidHashFactor);
    if (hasString(Field::FileName)) {
        const QByteArrayView name = view(Field::FileName);
        return size_t(fileNameHash(reinterpret_cast<const unsigned char *>(name.data()), quint64(name.size())));
    }
    return ZObject::hash();
}

QString ZOCacheElement::description() const
{
    return zFormat("<ZOCacheElement uid %lld file %@>", _uid, QString::fromUtf8(view(Field::FileName)));
}
