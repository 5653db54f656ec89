/*
 * Checks Qt values against what a type code asks for and writes the primitive forms into the
 * Writer's buffer. integerOf, realOf, bytesOf and listOf convert or raise, so a value that does
 * not fit is refused before it is written. The write methods append to out and number new strings
 * in the order they are written.
 */
#include "Platform/archive/ZTypedStreamWriter.h"

#include <bit>
#include <cmath>
#include <limits>

namespace ztypedstream {

const char *typeNameOf(const QVariant &v)
{
    return v.isValid() ? v.metaType().name() : "nil";
}

bool isSigned(int typeId)
{
    switch (typeId) {
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return true;
    default:
        return false;
    }
}

bool isUnsigned(int typeId)
{
    switch (typeId) {
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

bool isReal(int typeId)
{
    return typeId == QMetaType::Float || typeId == QMetaType::Double;
}

qint64 integerOf(const QVariant &v, int bits)
{
    const int id = v.isValid() ? v.metaType().id() : QMetaType::UnknownType;
    if (isSigned(id)) {
        // One check serves signed and unsigned codes of a width: 8 bits takes -128 to 255. Width
        // 64 is let through first, because shifting a 64-bit one by 64 is undefined.
        const qint64 n = v.toLongLong();
        if (bits == 64 || (n >= -(qint64(1) << (bits - 1)) && n < (qint64(1) << bits)))
            return n;
    } else if (isUnsigned(id)) {
        const quint64 n = v.toULongLong();
        // An unsigned value above the signed range comes back negative with the same 64 bits.
        if (bits == 64 || n < (quint64(1) << bits)) return qint64(n);
    } else {
        failArchive("a %s value cannot be written as an integer", typeNameOf(v));
    }
    failArchive("%@ does not fit in %d bits", v, bits);
}

double realOf(const QVariant &v)
{
    const int id = v.isValid() ? v.metaType().id() : QMetaType::UnknownType;
    if (isReal(id) || isSigned(id) || isUnsigned(id)) return v.toDouble();
    failArchive("a %s value cannot be written as a real number", typeNameOf(v));
}

QByteArray bytesOf(const QVariant &v)
{
    if (!v.isValid()) return QByteArray();
    if (v.metaType().id() == QMetaType::QByteArray) return v.toByteArray();
    if (v.metaType().id() == QMetaType::QString) {
        const QString s = v.toString();
        return s.isNull() ? QByteArray() : s.toUtf8();
    }
    failArchive("a %s value cannot be written as a byte string", typeNameOf(v));
}

QVariantList listOf(const QVariant &v, qint64 count)
{
    const int id = v.isValid() ? v.metaType().id() : QMetaType::UnknownType;
    if (id != QMetaType::QVariantList && id != QMetaType::QStringList)
        failArchive("a %s value cannot be written as an array or struct", typeNameOf(v));
    const QVariantList list = v.toList();
    if (list.size() != count)
        failArchive("%lld values given for %lld elements or fields", list.size(), count);
    return list;
}

void Writer::writeInteger(qint64 v, bool shortForm)
{
    // 100 is the single byte 64 (hex) and 200 becomes 81 c8 00. -32768 is 81 00 80 in short form
    // but 82 00 80 ff ff otherwise, since the 2-byte form for ints ends at -32767.
    if (v >= smallestLiteral && v <= largestLiteral) {
        writeByte(qint8(v));
    } else if (shortForm || (v >= -int2Limit && v <= int2Limit)) {
        writeByte(tagInt2);
        writeLittleEndian(qint16(v));
    } else if (v >= std::numeric_limits<qint32>::min() &&
               v <= std::numeric_limits<qint32>::max()) {
        writeByte(tagInt4);
        writeLittleEndian(qint32(v));
    } else {
        writeByte(tagInt8);
        writeLittleEndian(v);
    }
}

void Writer::writeByteString(QByteArrayView bytes)
{
    writeInteger(bytes.size());
    out.append(bytes);
}

void Writer::writeSharedString(const QByteArray &text)
{
    if (text.isNull()) {
        writeByte(tagNil);
        return;
    }
    const auto found = strings.constFind(text);
    if (found != strings.constEnd()) {
        writeReference(*found);
        return;
    }
    writeByte(tagNew);
    writeByteString(text);
    // The size before the insertion is the new index: the first string is entry 0, later referred
    // to as -110. Entries must not be removed, or the numbers would no longer match the reader's
    // table.
    strings.insert(text, strings.size());
}

void Writer::writeReal(double x, bool isFloat)
{
    // 2.0 is written as the byte 02, 0.1 as a tag and its IEEE bytes. The double 16777217.0 keeps
    // the real form, because single precision rounds it to 16777216.
    if (!std::isnan(x) && x < realAsIntLimit && x >= -realAsIntLimit) {
        const float narrowed = float(x);
        // Narrowing can round upwards: 2147483600.0 becomes 2147483648.0f, which no qint32 holds,
        // and converting it would be undefined.
        if (narrowed > -2147483648.0f && narrowed < 2147483648.0f) {
            const qint32 k = qint32(narrowed);
            if (isFloat ? float(k) == float(x) : double(k) == x) {
                writeInteger(k);
                return;
            }
        }
    }
    writeByte(tagReal);
    if (isFloat)
        writeLittleEndian(std::bit_cast<quint32>(float(x)));
    else
        writeLittleEndian(std::bit_cast<quint64>(x));
}

} // namespace ztypedstream
