/*
 * Stores one UID with its marks and optional received date, and converts it to and from an
 * archive. encodeWithCoder writes the fields in a fixed order without names, so initWithCoder must
 * read them in that same order, adjusted by the class version found in the archive.
 */
#include "ZPOP/uidlist/UIDElement.h"

#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"

Z_DEFINE_CLASS(UIDElement, ZObject, 3) {}

namespace {
// Both bounds are 2 but are used differently: the logged mark exists from version 2 on, the unused
// one in version 2 exactly. After the date, version 1 thus holds one char, version 2 four and
// version 3 three.
constexpr qint64 versionWithUnusedMark = 2;
constexpr qint64 versionWithLoggedMark = 2;

[[noreturn]] void raiseBadArchive(const char *what)
{
    ZException::raise(NSInvalidUnarchiveOperationException, "*** -[UIDElement initWithCoder:]: %s",
                      what);
}

bool lowestBit(qint8 value)
{
    return (value & 1) != 0;
}
} // namespace

UIDElement::UIDElement(const QString &UID) : _UID(UID) {}

UIDElement::UIDElement(const QString &UID, std::optional<ZDate> receivedDate, bool deletedFromTrash,
                       bool received, bool logged)
    : _UID(UID), _receivedDate(receivedDate), _deletedFromTrash(deletedFromTrash),
      _received(received), _logged(logged)
{
}

void UIDElement::setReceived(bool received)
{
    _received = received;
    // A repeated true moves the date to the present, so ZPOP3UIDList compares the mark before
    // calling this.
    _receivedDate = received ? std::optional<ZDate>(ZDate::now()) : std::nullopt;
}

void UIDElement::encodeWithCoder(ZArchiver &coder) const
{
    coder.encodeObject(_UID);
    coder.encodeObject(_receivedDate ? QVariant::fromValue(*_receivedDate) : QVariant());
    coder.encodeChar(_deletedFromTrash ? 1 : 0);
    coder.encodeChar(_received ? 1 : 0);
    coder.encodeChar(_logged ? 1 : 0);
}

void UIDElement::initWithCoder(ZUnarchiver &coder)
{
    const qint64 version = coder.versionForClassName(QStringLiteral("UIDElement"));
    const QVariant uid = coder.decodeObject();
    if (uid.metaType() != QMetaType::fromType<QString>())
        raiseBadArchive("the UID is not a string");
    const QVariant date = coder.decodeObject();
    if (date.isValid() && date.metaType() != QMetaType::fromType<ZDate>())
        raiseBadArchive("the received date is not a date");
    // Fields are assigned only after both type checks, so a wrong type leaves the element as it
    // was.
    _UID = uid.toString();
    _receivedDate = date.isValid() ? std::optional<ZDate>(date.value<ZDate>()) : std::nullopt;
    _deletedFromTrash = lowestBit(coder.decodeChar());
    if (version < versionWithLoggedMark) {
        _received = true;
        _logged = false;
        return;
    }
    _received = lowestBit(coder.decodeChar());
    if (version == versionWithUnusedMark)
        coder.decodeChar();
    _logged = lowestBit(coder.decodeChar());
}
