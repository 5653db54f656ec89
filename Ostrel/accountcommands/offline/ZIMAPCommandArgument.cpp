/*
 * Holds the arguments of one IMAP STORE, COPY, MOVE, EXPUNGE or APPEND and turns them into a plain
 * property list and back. The factories fill in only the fields their operation uses and copy the
 * sets and flags they are given. The reader goes through the same factories, so a restored object
 * is built like a fresh one. The type at the head of the list decides its length and the meaning
 * of each position, which means that propertyList() and the reader have to change together.
 */
#include "Ostrel/accountcommands/offline/ZIMAPCommandArgument.h"

#include <optional>

#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"
#include "ZIMAP/wire/ZIMAPFlags.h"
#include "ZIMAP/wire/ZSequenceSet.h"
#include "ZMessage/mime/ZFlags.h"

Z_DEFINE_CLASS(ZIMAPCommandArgument, ZObject, 0) {}

namespace {

// The copy keeps later changes to the caller's set out of the argument. Null stays null and means
// that no set was given.
ZIMAPCommandArgument::Set argumentCopyOfSet(const ZIMAPCommandArgument::Set &set)
{
    return set ? set->copy() : nullptr;
}

ZIMAPCommandArgument::Flags argumentCopyOfFlags(const ZIMAPCommandArgument::Flags &flags)
{
    return flags ? ZFlags::flagsWithFlags(flags.get()) : nullptr;
}

// Only a null string becomes the placeholder. An empty name is written as empty text, so the two
// remain distinct in the list.
QVariant argumentTextOrMissing(const QString &text)
{
    return text.isNull() ? QVariant(ZIMAPCommandArgument::missingValue) : QVariant(text);
}

// The set travels as its description, which argumentSetOf parses again; the two text forms have to
// agree.
QVariant argumentSetOrMissing(const ZIMAPCommandArgument::Set &set)
{
    return set ? QVariant(set->description()) : QVariant(ZIMAPCommandArgument::missingValue);
}

QVariant argumentFlagsOrMissing(const ZIMAPCommandArgument::Flags &flags)
{
    return flags ? QVariant(zimap::IMAP_flagList(*flags)) : QVariant(ZIMAPCommandArgument::missingValue);
}

// Checks the stored type and not whether a conversion is possible. The numeric placeholder would
// convert to a string of digits and pass for a folder name.
bool argumentIsText(const QVariant &value)
{
    return value.typeId() == QMetaType::QString;
}

// Undoes argumentTextOrMissing: the placeholder, like any other value that is not text, gives a
// null string.
QString argumentTextOf(const QVariant &value)
{
    return argumentIsText(value) ? value.toString() : QString();
}

ZIMAPCommandArgument::Set argumentSetOf(const QVariant &value)
{
    return argumentIsText(value) ? ZSequenceSet::sequenceSetWithString(value.toString()) : nullptr;
}

// Flags are read from the same list text that argumentFlagsOrMissing writes; a value that is not
// text gives null.
ZIMAPCommandArgument::Flags argumentFlagsOf(const QVariant &value)
{
    return argumentIsText(value) ? zimap::flagsWithFlagList(value.toString()) : nullptr;
}

// Accepts more forms than propertyList() writes: numbers count as true when not zero, and text
// when it is "yes" or "true" in any case or a whole number other than 0. So " Yes " and "1" are
// true, "0" and "on" are false, and other types are false.
bool argumentSwitchOf(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::Double:
        return value.toBool();
    case QMetaType::QString: {
        const QString text = value.toString().trimmed();
        return text.compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0
               || text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || text.toLongLong() != 0;
    }
    default:
        return false;
    }
}

// Takes integer types only, so the text "2" or the double 2.0 is no operation type.
std::optional<qint64> argumentIntegerOf(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
        return value.toLongLong();
    case QMetaType::ULongLong:
        // Larger unsigned values are refused before the cast to the signed type.
        return value.toULongLong() > quint64(ZIMAPCommandArgument::missingValue)
                   ? std::nullopt
                   : std::optional<qint64>(qint64(value.toULongLong()));
    default:
        return std::nullopt;
    }
}

QString argumentOperationName(qint64 type)
{
    switch (type) {
    case ZIMAPCommandArgument::Store: return QStringLiteral("STORE");
    case ZIMAPCommandArgument::Copy: return QStringLiteral("COPY");
    case ZIMAPCommandArgument::Move: return QStringLiteral("MOVE");
    case ZIMAPCommandArgument::Expunge: return QStringLiteral("EXPUNGE");
    case ZIMAPCommandArgument::Append: return QStringLiteral("APPEND");
    default: return QStringLiteral("unknown");
    }
}

// The pointer test covers two missing sets and a shared one. A missing set never equals a present
// one, even an empty one.
bool argumentSameSet(const ZIMAPCommandArgument::Set &a, const ZIMAPCommandArgument::Set &b)
{
    return a == b || (a && b && a->isEqualToSequenceSet(b.get()));
}

bool argumentSameFlags(const ZIMAPCommandArgument::Flags &a, const ZIMAPCommandArgument::Flags &b)
{
    return a == b || (a && b && a->isEqualToFlags(b.get()));
}

} // namespace

// Either flag list may be null; it is then kept as missing and written as the placeholder.
ZIMAPCommandArgument::Ref ZIMAPCommandArgument::storeArgument(const QString &folderName, const Set &UIDs,
                                                              bool temporary, const Flags &flagsToAdd,
                                                              const Flags &flagsToRemove)
{
    auto argument = std::make_shared<ZIMAPCommandArgument>();
    argument->_type = Store;
    argument->_folderName = folderName;
    argument->_UIDSet = argumentCopyOfSet(UIDs);
    argument->_temporary = temporary;
    argument->_flagsToAdd = argumentCopyOfFlags(flagsToAdd);
    argument->_flagsToRemove = argumentCopyOfFlags(flagsToRemove);
    return argument;
}

// Serves Copy and Move, which share one layout, and throws for any other type before an object is
// made. The reader calls it only with these two.
ZIMAPCommandArgument::Ref ZIMAPCommandArgument::transferArgument(qint64 type, const QString &folderName,
                                                                 const Set &UIDs, bool temporary,
                                                                 const QString &destinationFolderName,
                                                                 const Set &destinationUIDs)
{
    if (type != Copy && type != Move)
        throw ZException(NSInvalidArgumentException, QStringLiteral("Not a copy or move: %1").arg(type));
    auto argument = std::make_shared<ZIMAPCommandArgument>();
    argument->_type = type;
    argument->_folderName = folderName;
    argument->_UIDSet = argumentCopyOfSet(UIDs);
    argument->_temporary = temporary;
    argument->_destinationFolderName = destinationFolderName;
    argument->_destinationUIDSet = argumentCopyOfSet(destinationUIDs);
    return argument;
}

ZIMAPCommandArgument::Ref ZIMAPCommandArgument::expungeArgument(const QString &folderName, const Set &UIDs,
                                                                bool temporary)
{
    auto argument = std::make_shared<ZIMAPCommandArgument>();
    argument->_type = Expunge;
    argument->_folderName = folderName;
    argument->_UIDSet = argumentCopyOfSet(UIDs);
    argument->_temporary = temporary;
    return argument;
}

// An append has no source, so the source folder and UID set stay unset and only the destination is
// recorded.
ZIMAPCommandArgument::Ref ZIMAPCommandArgument::appendArgument(const QString &destinationFolderName,
                                                               const Set &destinationUIDs)
{
    auto argument = std::make_shared<ZIMAPCommandArgument>();
    argument->_type = Append;
    argument->_destinationFolderName = destinationFolderName;
    argument->_destinationUIDSet = argumentCopyOfSet(destinationUIDs);
    return argument;
}

// Gives null for a value that is no list, an empty list, a head that is no integer, an unknown
// type or a wrong length. It does not reject a wrong element inside a list of the right length:
// that becomes a missing text, set or flag list, or a false switch.
ZIMAPCommandArgument::Ref ZIMAPCommandArgument::IMAPCommandArgumentWithPropertyList(const QVariant &propertyList,
                                                                                   qint64)
{
    if (propertyList.typeId() != QMetaType::QVariantList)
        return nullptr;
    const QVariantList list = propertyList.toList();
    const std::optional<qint64> type = list.isEmpty() ? std::nullopt : argumentIntegerOf(list.first());
    if (!type)
        return nullptr;
    switch (*type) {
    case Store:
        // The length has to fit exactly, which also makes the fixed indexes below valid. A Store
        // list of five elements is refused, not filled up.
        if (list.size() != 6)
            return nullptr;
        return storeArgument(argumentTextOf(list[1]), argumentSetOf(list[2]), argumentSwitchOf(list[3]), argumentFlagsOf(list[4]), argumentFlagsOf(list[5]));
    case Copy:
    case Move:
        // Six elements as for Store, but the last two are the destination folder and its UIDs
        // instead of flags.
        if (list.size() != 6)
            return nullptr;
        return transferArgument(*type, argumentTextOf(list[1]), argumentSetOf(list[2]), argumentSwitchOf(list[3]), argumentTextOf(list[4]),
                                argumentSetOf(list[5]));
    case Expunge:
        if (list.size() != 4)
            return nullptr;
        return expungeArgument(argumentTextOf(list[1]), argumentSetOf(list[2]), argumentSwitchOf(list[3]));
    case Append:
        // Three elements: the destination folder follows the type directly, with no source and no
        // temporary switch.
        if (list.size() != 3)
            return nullptr;
        return appendArgument(argumentTextOf(list[1]), argumentSetOf(list[2]));
    default:
        return nullptr;
    }
}

// Writes the type first and then the fields in the order in which the reader passes them to the
// factories. Absent values get the placeholder and are not left out, so the positions and the
// length stay fixed.
QVariantList ZIMAPCommandArgument::propertyList() const
{
    switch (_type) {
    case Store:
        return {_type, argumentTextOrMissing(_folderName), argumentSetOrMissing(_UIDSet), _temporary, argumentFlagsOrMissing(_flagsToAdd),
                argumentFlagsOrMissing(_flagsToRemove)};
    case Copy:
    case Move:
        return {_type, argumentTextOrMissing(_folderName), argumentSetOrMissing(_UIDSet), _temporary,
                argumentTextOrMissing(_destinationFolderName), argumentSetOrMissing(_destinationUIDSet)};
    case Expunge:
        return {_type, argumentTextOrMissing(_folderName), argumentSetOrMissing(_UIDSet), _temporary};
    case Append:
        return {_type, argumentTextOrMissing(_destinationFolderName), argumentSetOrMissing(_destinationUIDSet)};
    default:
        // The reader answers such a list with null, as the type is none it knows.
        return {_type};
    }
}

// Throws for an operation without source UIDs, such as Append. The check is a range, so it depends
// on the numeric order of the type constants; a type added between Store and Expunge would be let
// through.
void ZIMAPCommandArgument::setUIDSet(const Set &UIDs)
{
    if (_type < Store || _type > Expunge)
        throw ZException(NSInternalInconsistencyException,
                         zFormat("Cannot invoke %@ (type: %ld)", QStringLiteral("setUIDSet:"), _type));
    _UIDSet = argumentCopyOfSet(UIDs);
}

// Only operations that create messages in a destination have these UIDs; for the others it throws
// and changes nothing.
void ZIMAPCommandArgument::setDestinationUIDSet(const Set &UIDs)
{
    if (_type != Copy && _type != Move && _type != Append)
        throw ZException(NSInternalInconsistencyException,
                         zFormat("Cannot invoke %@ (type: %ld)", QStringLiteral("setDestinationUIDSet:"), _type));
    _destinationUIDSet = argumentCopyOfSet(UIDs);
}

// Text for people to read, not for parsing: a missing set or flag list shows as "()", and the
// temporary switch does not appear.
QString ZIMAPCommandArgument::description() const
{
    const auto setText = [](const Set &set) { return set ? set->description() : QStringLiteral("()"); };
    const auto flagText = [](const Flags &flags) {
        return flags ? zimap::IMAP_flagList(*flags) : QStringLiteral("()");
    };
    switch (_type) {
    case Store:
        // All four values go into one arg() call, which replaces the markers in a single pass.
        // With chained calls, a folder name containing "%2" would be filled in by the next value.
        return QStringLiteral("%1: STORE %2 +FLAGS %3 -FLAGS %4")
            .arg(_folderName, setText(_UIDSet), flagText(_flagsToAdd), flagText(_flagsToRemove));
    case Copy:
    case Move:
        // The destination UIDs are left out here, so two copies that differ only in them read the
        // same although isEqual tells them apart.
        return QStringLiteral("%1: %2 %3 %4")
            .arg(_folderName, argumentOperationName(_type), setText(_UIDSet), _destinationFolderName);
    case Expunge:
        return QStringLiteral("%1: EXPUNGE %2").arg(_folderName, setText(_UIDSet));
    case Append:
        return QStringLiteral("APPEND %1 %2").arg(_destinationFolderName, setText(_destinationUIDSet));
    default:
        return QString(QLatin1String(""));
    }
}

// Compares each field whatever the type; fields an operation does not use are unset on both sides
// and so agree. QString treats null and empty as equal, so a missing folder name equals an empty
// one here, although propertyList() writes them differently.
bool ZIMAPCommandArgument::isEqual(const ZObject &other) const
{
    const auto *argument = dynamic_cast<const ZIMAPCommandArgument *>(&other);
    return argument && argument->_type == _type && argument->_folderName == _folderName
           && argumentSameSet(argument->_UIDSet, _UIDSet) && argument->_temporary == _temporary
           && argumentSameFlags(argument->_flagsToAdd, _flagsToAdd) && argumentSameFlags(argument->_flagsToRemove, _flagsToRemove)
           && argument->_destinationFolderName == _destinationFolderName
           && argumentSameSet(argument->_destinationUIDSet, _destinationUIDSet);
}
