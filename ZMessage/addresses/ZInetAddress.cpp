/*
 * Holds an Internet address that is either a mailbox or a group of member addresses. A display
 * name arrives as text or as wire bytes; the other form is worked out on first request and kept,
 * with _cacheLock guarding both. Equality and hash look at the addr-spec or the members and leave
 * the display name out. Archiving and unarchiving share one fixed order of values. The last two
 * methods rewrite an address in place and take no lock, so they belong before the address is
 * shared between threads.
 */
#include "ZMessage/addresses/ZInetAddress.h"

#include <QMultiHash>
#include <typeinfo>

#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "Platform/text/ZStringCompare.h"
#include "ZBasic/text/ZIDNExtensions.h"
#include "ZBasic/text/ZStringExtensions.h"
#include "ZMessage/addresses/ZAddressScanner.h"
#include "ZMessage/codecs/ZEncodedWords.h"

Z_DEFINE_CLASS(ZInetAddress, ZAddress, 0)
{
    cls.addMethod("isMailbox", &ZInetAddress::isMailbox);
    cls.addMethod("isGroup", &ZInetAddress::isGroup);
    cls.addMethod("addrSpec", &ZInetAddress::addrSpec);
    cls.addMethod("displayName", &ZInetAddress::displayName);
    cls.addMethod("encodedAddrSpec", &ZInetAddress::encodedAddrSpec);
    cls.addMethod("encodedDisplayName", &ZInetAddress::encodedDisplayName);
}

namespace {

ZInetAddressList withoutNulls(const ZInetAddressList &list)
{
    // Members are dereferenced without a check further on, in hashing, comparing and listing, so
    // null ones must be dropped before they are stored.
    ZInetAddressList out;
    out.reserve(list.size());
    for (const auto &a : list) {
        if (a)
            out.append(a);
    }
    return out;
}

bool isASCIIInInetAddress(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() > 0x7F)
            return false;
    }
    return true;
}

} // namespace

ZInetAddress::ZInetAddress() = default;

ZInetAddress::~ZInetAddress() = default;

std::shared_ptr<ZInetAddress> ZInetAddress::initMailboxWithString(const QString &string)
{
    QString addrSpec, displayName;
    getAddrSpec(&addrSpec, &displayName, string);
    return initMailboxWithAddrSpec(addrSpec, displayName);
}

std::shared_ptr<ZInetAddress> ZInetAddress::initMailboxWithAddrSpec(const QString &addrSpec,
                                                                    const QString &displayName)
{
    auto address = std::make_shared<ZInetAddress>();
    address->_addrSpec = addrSpec;
    address->_displayName = displayName;
    return address;
}

std::shared_ptr<ZInetAddress> ZInetAddress::initMailboxWithEncodedAddrSpec(const QByteArray &addrSpec,
                                                                           const QByteArray &displayName,
                                                                           const QString &mimeCharset)
{
    auto address = std::make_shared<ZInetAddress>();
    // The addr-spec is decoded right away, while the display name stays as bytes together with its
    // charset until displayName() needs the text.
    address->_addrSpec = zm::stringByDecodingTextOrAsIs(addrSpec, mimeCharset);
    address->_encodedDisplayName = displayName;
    address->_charset = mimeCharset;
    return address;
}

std::shared_ptr<ZInetAddress> ZInetAddress::initGroupWithString(const QString &string)
{
    ZInetAddressList mailboxes;
    QString displayName;
    getMailboxes(&mailboxes, &displayName, string);
    return initGroupWithMailboxes(mailboxes, displayName);
}

std::shared_ptr<ZInetAddress> ZInetAddress::initGroupWithMailboxes(const ZInetAddressList &mailboxes,
                                                                   const QString &displayName)
{
    auto address = std::make_shared<ZInetAddress>();
    // Set explicitly here and in the other group initializer; the mailbox initializers leave the
    // type at its default.
    address->_addressType = GroupType;
    address->_mailboxes = withoutNulls(mailboxes);
    address->_displayName = displayName;
    return address;
}

std::shared_ptr<ZInetAddress> ZInetAddress::initGroupWithMailboxes(const ZInetAddressList &mailboxes,
                                                                   const QByteArray &encodedDisplayName,
                                                                   const QString &mimeCharset)
{
    auto address = std::make_shared<ZInetAddress>();
    address->_addressType = GroupType;
    address->_mailboxes = withoutNulls(mailboxes);
    address->_encodedDisplayName = encodedDisplayName;
    address->_charset = mimeCharset;
    return address;
}

void ZInetAddress::raiseInvalidType() const
{
    // Reached from the switches in isEqual() and hash() when the type is neither mailbox nor
    // group.
    ZException::raise(NSInternalInconsistencyException, "Invalid address type (%d)", _addressType);
}

qint32 ZInetAddress::type() const
{
    return 0;
}

bool ZInetAddress::isMailbox() const
{
    return _addressType == MailboxType;
}

bool ZInetAddress::isGroup() const
{
    return _addressType == GroupType;
}

QString ZInetAddress::addrSpec() const
{
    return isMailbox() ? _addrSpec : QString();
}

QString ZInetAddress::displayName() const
{
    QByteArray encoded;
    {
        std::lock_guard lock(_cacheLock);
        // Returns the text if it is known, and null if there are no bytes to derive it from
        // either.
        if (!_displayName.isNull() || _encodedDisplayName.isNull())
            return _displayName;
        encoded = _encodedDisplayName;
    }
    // Decoded outside the lock: the decoder may log, and a second thread that
    // races here decodes the same bytes to the same text.
    QString decoded;
    try {
        decoded = zm::stringByDecodingText(encoded, _charset);
    } catch (const ZException &e) {
        // An unsupported encoding is the one failure handled here; others go on to the caller. The
        // fallback turns each byte into one character and is not stored, so the next call tries to
        // decode again.
        if (e.name() != ZUnsupportedEncodingException)
            throw;
        ZLog("%@: %@", "-[ZInetAddress displayName]", e);
        return QString::fromLatin1(encoded);
    }
    std::lock_guard lock(_cacheLock);
    // Another thread may have stored the name while the lock was free. The first one stored is
    // kept, and both callers return it.
    if (_displayName.isNull())
        _displayName = decoded;
    return _displayName;
}

QByteArray ZInetAddress::encodedDisplayName() const
{
    QString name;
    {
        std::lock_guard lock(_cacheLock);
        // The mirror image of displayName(): bytes that were supplied are returned untouched, and
        // text is encoded only when there are none.
        if (!_encodedDisplayName.isNull() || _displayName.isNull())
            return _encodedDisplayName;
        name = _displayName;
    }
    QByteArray encoded;
    try {
        encoded = zm::dataByEncodingWord(name);
    } catch (const ZException &e) {
        if (e.name() != ZCharsetNotFoundException)
            throw;
        ZLog("%@: %@", "-[ZInetAddress encodedDisplayName]", e);
        // Null tells the caller that no charset holds the name. Nothing is stored, so a later call
        // tries again.
        return QByteArray();
    }
    std::lock_guard lock(_cacheLock);
    if (_encodedDisplayName.isNull())
        _encodedDisplayName = encoded;
    return _encodedDisplayName;
}

ZInetAddressList ZInetAddress::mailboxes() const
{
    return isGroup() ? _mailboxes : ZInetAddressList();
}

QStringList ZInetAddress::addrSpecs() const
{
    QStringList out;
    for (const auto &member : mailboxes()) {
        const QString spec = member->addrSpec();
        // A member that is itself a group has a null addr-spec, so it is left out and its own
        // members are not listed.
        if (!spec.isNull())
            out.append(spec);
    }
    return out;
}

QList<QByteArray> ZInetAddress::encodedAddrSpecs() const
{
    QList<QByteArray> out;
    for (const auto &member : mailboxes()) {
        const QByteArray spec = member->encodedAddrSpec();
        if (!spec.isNull())
            out.append(spec);
    }
    return out;
}

bool ZInetAddress::isEqual(const ZObject &other) const
{
    if (this == &other)
        return true;
    // Requires the same dynamic type on both sides, which keeps the comparison symmetric and makes
    // the cast below valid.
    if (typeid(other) != typeid(*this))
        return false;
    const auto &address = static_cast<const ZInetAddress &>(other);
    if (address._addressType != _addressType)
        return false;
    switch (_addressType) {
    case MailboxType:
        // Two addresses without an addr-spec are equal; this is settled before the strings are
        // compared.
        return (_addrSpec.isNull() && address._addrSpec.isNull()) ||
               zb::isEqualToStringCaseInsensitive(_addrSpec, address._addrSpec);
    case GroupType: {
        // The same members as many times each, in any order.
        if (_mailboxes.size() != address._mailboxes.size())
            return false;
        // Holds the other group's members that have no partner yet. For A, A, B against A, B, B
        // the first A is paired and removed, the second A finds nothing, and the groups differ
        // although their sizes match. The raw pointers are good for the length of this call, since
        // the other group owns the members.
        QMultiHash<size_t, const ZInetAddress *> unmatched;
        for (const auto &member : address._mailboxes)
            unmatched.insert(member->hash(), member.get());
        for (const auto &member : _mailboxes) {
            auto [candidate, end] = unmatched.equal_range(member->hash());
            // Equal hashes only nominate candidates; isEqual() decides, so a collision cannot pair
            // different members.
            while (candidate != end && !member->isEqual(**candidate))
                ++candidate;
            if (candidate == end)
                return false;
            // Removing the partner lets it be used once, which is what makes duplicates count.
            unmatched.erase(candidate);
        }
        return true;
    }
    default:
        raiseInvalidType();
    }
}

size_t ZInetAddress::hash() const
{
    switch (_addressType) {
    case MailboxType:
        // The key the case-insensitive equality compares, so that equal
        // addresses hash alike ("STRASSE" and "straße" included).
        return qHash(zComparisonKey(_addrSpec, NSCaseInsensitiveSearch | NSLiteralSearch));
    case GroupType: {
        // Addition gives the same sum in any order, as the order-blind equality needs. Overflow
        // merely wraps, and an empty group hashes to 0.
        size_t sum = 0;
        for (const auto &member : _mailboxes)
            sum += member->hash();
        return sum;
    }
    default:
        raiseInvalidType();
    }
}

void ZInetAddress::encodeWithCoder(ZArchiver &coder) const
{
    // The order is the members or addr-spec, then the name, then the type. initWithCoder() reads
    // in exactly this order, so the two must change together.
    ZAddress::encodeWithCoder(coder);
    if (isGroup()) {
        QVariantList members;
        for (const auto &member : _mailboxes)
            members.append(zVariant(member));
        coder.encodeObject(members);
    } else {
        coder.encodeObject(QVariant(_addrSpec));
    }
    QVariant name;
    {
        std::lock_guard lock(_cacheLock);
        // One form of the name is written, the text if it is known. Its type, string or byte
        // array, tells the reader which form it is. The lock is needed because displayName() may
        // be storing the text at the same moment.
        name = !_displayName.isNull() ? QVariant(_displayName) : QVariant(_encodedDisplayName);
    }
    coder.encodeObject(name);
    coder.encodeInt(_addressType);
}

void ZInetAddress::initWithCoder(ZUnarchiver &coder)
{
    ZAddress::initWithCoder(coder);
    // The type comes last in the archive, so the first two values are held unread until it says
    // what they must be.
    const QVariant addressData = coder.decodeObject();
    const QVariant name = coder.decodeObject();
    const qint32 type = coder.decodeInt();
    auto refuse = [](const char *what) {
        ZException::raise(NSInvalidUnarchiveOperationException, "ZInetAddress: %s", what);
    };
    if (type == MailboxType) {
        // A missing value is accepted and leaves the addr-spec null; a value of another type is
        // refused.
        if (addressData.isValid() && addressData.metaType() != QMetaType::fromType<QString>())
            refuse("the addr-spec is not a string");
        _addrSpec = addressData.toString();
    } else if (type == GroupType) {
        if (addressData.isValid() && addressData.metaType() != QMetaType::fromType<QVariantList>())
            refuse("the members are not an array");
        for (const QVariant &value : addressData.toList()) {
            auto member = zObject<ZInetAddress>(value);
            // Refusing these keeps the rule that a group holds no null member.
            if (!member)
                refuse("a member is not an address");
            _mailboxes.append(member);
        }
    } else {
        ZException::raise(NSInvalidUnarchiveOperationException, "Invalid address type (%d)", type);
    }
    // Assigned only after the data has passed the checks for that type.
    _addressType = type;
    // A name that is neither a string nor a byte array leaves both forms null.
    if (name.metaType() == QMetaType::fromType<QString>())
        _displayName = name.toString();
    else if (name.metaType() == QMetaType::fromType<QByteArray>())
        _encodedDisplayName = name.toByteArray();
}

void ZInetAddress::fixEncodedAddrSpecAndDisplayNameWithMimeCharset(const QString &mimeCharset)
{
    // "=?" opens an RFC 2047 encoded word, so such a text is really undecoded wire bytes. The
    // ASCII test ensures that toLatin1() loses nothing.
    if (_displayName.contains(QLatin1String("=?")) && isASCIIInInetAddress(_displayName)) {
        _encodedDisplayName = _displayName.toLatin1();
        // Cleared after the bytes are taken; with the text null, displayName() decodes them at its
        // next call.
        _displayName = QString();
        // A null charset keeps the one the address already has.
        if (!mimeCharset.isNull())
            _charset = mimeCharset;
    }
    if (isMailbox()) {
        if (_addrSpec.contains(QLatin1String("=?"))) {
            try {
                // Unlike the display name, the addr-spec has no encoded form to fall back on, so
                // it is decoded on the spot. If the result is null or the encoding is unsupported,
                // it stays as it was.
                const QString decoded = zm::stringByDecodingText(_addrSpec.toLatin1(), mimeCharset);
                if (!decoded.isNull())
                    _addrSpec = decoded;
            } catch (const ZException &e) {
                if (e.name() != ZUnsupportedEncodingException)
                    throw;
            }
        }
    } else {
        // Nested groups are reached too, since each member handles its own members. Members are
        // shared pointers, so other holders of them see the change.
        for (const auto &member : _mailboxes)
            member->fixEncodedAddrSpecAndDisplayNameWithMimeCharset(mimeCharset);
    }
}

void ZInetAddress::IDNToUnicode()
{
    if (isGroup()) {
        for (const auto &member : _mailboxes)
            member->IDNToUnicode();
        return;
    }
    const ZRange domain = zDomainRangeThatNeedsMapping(_addrSpec, false);
    if (domain.isNotFound())
        return;
    const QString ascii = _addrSpec.mid(domain.location, domain.length);
    const QString unicode = zb::ZB_IDNToUnicodeWithOptions(ascii, zb::ZIDNAAllowUnassigned);
    // A null result means the domain could not be converted, and its ASCII spelling is kept. Only
    // the domain's own range is replaced, so comments around it survive.
    if (!unicode.isNull() && unicode != ascii)
        _addrSpec.replace(domain.location, domain.length, unicode);
}
