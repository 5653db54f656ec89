#pragma once
// The byte-level forms of the typedstream format as ZArchiver writes them:
// head bytes, integers in their shortest form, reals (integral ones as
// integers), byte strings and the table of shared strings; and the readings
// of Qt values as the integers, reals, byte strings and lists that type
// codes ask for. A value that does not fit raises
// NSInvalidArchiveOperationException. Internal to Platform/archive; one
// archiver's thread at a time.

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QVariant>
#include <QVariantList>
#include <cstddef>
#include <type_traits>

#include "Platform/archive/ZTypedStream.h"
#include "Platform/core/ZException.h"

namespace ztypedstream {

template <typename... Args> [[noreturn]] void failArchive(const char *format, const Args &...args)
{
    ZException::raise(NSInvalidArchiveOperationException, format, args...);
}

// The value's type name for an error text; "nil" for no value.
const char *typeNameOf(const QVariant &v);
bool isSigned(int typeId);
bool isUnsigned(int typeId);
bool isReal(int typeId);

// A value of a signed or unsigned integer type that fits in bits.
qint64 integerOf(const QVariant &v, int bits);
// A value of a number type.
double realOf(const QVariant &v);
// Bytes, or a string as UTF-8; null for no value.
QByteArray bytesOf(const QVariant &v);
// A list of exactly count values.
QVariantList listOf(const QVariant &v, qint64 count);

// The archive's bytes so far and its shared strings (text -> index).
struct Writer {
    QByteArray out;
    QHash<QByteArray, qint64> strings;

    void writeByte(qint8 b) { out.append(char(b)); }

    template <typename T> void writeLittleEndian(T v)
    {
        using U = std::make_unsigned_t<T>;
        const U u = U(v);
        for (size_t i = 0; i < sizeof(T); ++i)
            out.append(char((u >> (8 * i)) & 0xff));
    }

    // shortForm: a short, which uses the 2-byte form for its whole range.
    void writeInteger(qint64 v, bool shortForm = false);
    void writeReference(qint64 index) { writeInteger(index - referenceBias); }
    void writeByteString(QByteArrayView bytes);
    void writeSharedString(const QByteArray &text);
    void writeTypeString(const QByteArray &types) { writeSharedString(types); }
    // Integral values that single precision holds, within the int32 range,
    // use the integer form: this is what the stored archives hold, and -0.0
    // becomes 0 there too.
    void writeReal(double x, bool isFloat);
};

} // namespace ztypedstream
