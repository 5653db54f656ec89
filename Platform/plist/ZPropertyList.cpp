/*
 * Turns property-list bytes into QVariant trees and back, and does the same for whole files.
 * fromData looks at how the bytes begin and passes them to one of three readers, while toData
 * picks one of two writers. readFile collects a file's bytes and hands them to fromData; writeFile
 * has toData encode the whole tree before it opens anything, so a value that cannot be encoded
 * leaves the disk untouched. The helpers in the namespace settle which Qt types count as which
 * kind, and the conversions beside kindOf rely on its answer.
 */
#include "Platform/plist/ZPropertyList.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <cstring>

#include "Platform/core/ZException.h"
#include "Platform/core/ZFileSync.h"
#include "Platform/plist/ZPropertyListCodecs.h"

namespace zplatform::plist {

void raiseMalformed(const QString &what)
{
    throw ZException(NSParseErrorException, zFormat("malformed property list: %@", what));
}

void raiseInvalidValue(const QString &what)
{
    throw ZException(NSInvalidArgumentException, what);
}

QString typeNameOf(const QVariant &value)
{
    // An empty QVariant has no type name to print, so the message gets these words instead.
    if (!value.isValid()) return QStringLiteral("an empty value");
    return QString::fromLatin1(value.metaType().name());
}

Kind kindOf(const QVariant &value)
{
    // ZDate is not one of Qt's built-in types, so it has no constant to use as a case label and is
    // compared ahead of the switch.
    if (value.metaType() == QMetaType::fromType<ZDate>()) return Kind::Date;
    switch (value.typeId()) {
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        return Kind::Dictionary;
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return Kind::Array;
    case QMetaType::QString:
        return Kind::String;
    case QMetaType::Bool:
        return Kind::Bool;
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
        return Kind::Integer;
    // These two can exceed the signed range, so the value decides: 9223372036854775807 is still
    // Integer, one more is Unsigned. The types above always fit in a qint64.
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return value.toULongLong() > quint64(std::numeric_limits<qint64>::max()) ? Kind::Unsigned
                                                                                 : Kind::Integer;
    case QMetaType::Float:
    case QMetaType::Double:
        return Kind::Real;
    case QMetaType::QByteArray:
        return Kind::Data;
    case QMetaType::QDateTime:
        return value.toDateTime().isValid() ? Kind::Date : Kind::Invalid;
    default:
        return Kind::Invalid;
    }
}

// Call this after kindOf has said Dictionary. Copying a hash into a map also sorts its keys, so
// the writers' output does not depend on hash order.
QVariantMap dictionaryOf(const QVariant &value)
{
    if (value.typeId() == QMetaType::QVariantHash) {
        const QVariantHash hash = value.toHash();
        QVariantMap map;
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            map.insert(it.key(), it.value());
        return map;
    }
    return value.toMap();
}

QVariantList arrayOf(const QVariant &value)
{
    // toList also turns a QStringList into a list of string variants, so both types that kindOf
    // calls Array come out alike.
    return value.toList();
}

ZDate dateOf(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<ZDate>()) return value.value<ZDate>();
    return ZDate::fromDateTime(value.toDateTime());
}

} // namespace zplatform::plist

using namespace zplatform::plist;

namespace {
// The version digits are left out on purpose of the test: a file of another version still goes to
// the binary reader, which refuses it by name.
const char binaryMagic[] = "bplist";
}

QVariant ZPropertyList::fromData(const QByteArray &bytes, Format *format)
{
    const Format found = bytes.startsWith(binaryMagic) ? Format::Binary
                         : looksLikeText(bytes)        ? Format::Text
                                                       : Format::XML;
    // Set before parsing, so the caller learns the form even when the reader raises.
    if (format) *format = found;
    switch (found) {
    case Format::Binary: return readBinary(bytes);
    case Format::Text: return readText(bytes);
    case Format::XML: break;
    }
    return readXML(bytes);
}

QByteArray ZPropertyList::toData(const QVariant &plist, Format format)
{
    if (format == Format::Text)
        raiseInvalidValue(QStringLiteral("the text form of property lists is read only"));
    return format == Format::Binary ? writeBinary(plist) : writeXML(plist);
}

void ZPropertyList::validate(const QVariant &plist, Format format)
{
    (void)toData(plist, format);
}

QVariant ZPropertyList::readFile(const QString &path, Format *format)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw ZException(NSFileHandleOperationException,
                         zFormat("cannot read property list %@: %@", path, file.errorString()),
                         {{QStringLiteral("NSFilePath"), path}});
    }
    if (file.size() > maxFileBytes) {
        throw ZException(
            NSFileHandleOperationException,
            zFormat("property list %@ is too large (%lld bytes)", path, qint64(file.size())),
            {{QStringLiteral("NSFilePath"), path}});
    }
    // Read in chunks: asking for the largest allowed size at once makes the
    // device allocate all of it, for every file however small.
    constexpr qint64 readChunkBytes = 64 * 1024;
    QByteArray bytes;
    while (bytes.size() <= maxFileBytes) {
        const QByteArray chunk = file.read(qMin(readChunkBytes, maxFileBytes + 1 - bytes.size()));
        if (chunk.isEmpty())
            break;
        bytes += chunk;
    }
    // read() gives an empty chunk both at the end and on an error; the error state tells the two
    // apart.
    if (file.error() != QFileDevice::NoError) {
        throw ZException(NSFileHandleOperationException,
                         zFormat("cannot read property list %@: %@", path, file.errorString()),
                         {{QStringLiteral("NSFilePath"), path}});
    }
    try {
        return fromData(bytes, format);
    } catch (const ZException &e) {
        // The exception keeps its name and its other details; the path is added to the details and
        // put in front of the reason.
        QVariantMap info = e.userInfo();
        info.insert(QStringLiteral("NSFilePath"), path);
        throw ZException(e.name(), zFormat("%@: %@", path, e.reason()), info);
    }
}

void ZPropertyList::writeFile(const QVariant &plist, const QString &path, Format format, int mode)
{
    const QByteArray bytes = toData(plist, format);
    QSaveFile file(path);
    // Cancelling first makes QSaveFile drop the temporary file, so the old file at path stays as
    // it was.
    auto fail = [&](const QString &why) {
        file.cancelWriting();
        throw ZException(NSFileHandleOperationException,
                         zFormat("cannot write property list %@: %@", path, why),
                         {{QStringLiteral("NSFilePath"), path}});
    };
    if (!file.open(QIODevice::WriteOnly)) fail(file.errorString());
    // Set the bits on the temporary file before any byte is in it, so a
    // private file is never readable by others, not even for a moment.
    QFileDevice::Permissions permissions;
    // Qt's permission flags do not have the Unix octal values, so each bit is translated: 0640
    // gives ReadOwner, WriteOwner and ReadGroup. Bits outside 0777 are ignored.
    const std::pair<int, QFileDevice::Permission> bits[] = {
        {0400, QFileDevice::ReadOwner},  {0200, QFileDevice::WriteOwner},
        {0100, QFileDevice::ExeOwner},   {0040, QFileDevice::ReadGroup},
        {0020, QFileDevice::WriteGroup}, {0010, QFileDevice::ExeGroup},
        {0004, QFileDevice::ReadOther},  {0002, QFileDevice::WriteOther},
        {0001, QFileDevice::ExeOther}};
    for (const auto &[bit, permission] : bits) {
        if (mode & bit) permissions |= permission;
    }
    if (!file.setPermissions(permissions)) fail(file.errorString());
    if (file.write(bytes) != bytes.size()) fail(file.errorString());
    int failure = 0;
    if (!zCommitDurably(file, &failure)) {
        throw ZException(NSFileHandleOperationException,
                         zFormat("cannot write property list %@: %s", path, std::strerror(failure)),
                         {{QStringLiteral("NSFilePath"), path}});
    }
}
