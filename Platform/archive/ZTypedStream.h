#pragma once
// Constants of the typedstream byte format shared by ZArchiver and
// ZUnarchiver: head-byte tags, the header, and the built-in classes that
// carry strings, data, numbers, collections, dates and null. Internal to
// Platform/archive.

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

namespace ztypedstream {

// Head bytes, read as signed 8-bit numbers. -128 to -111 are reserved tags.
inline constexpr qint8 tagInt2 = -127; // 0x81: int16 follows
inline constexpr qint8 tagInt4 = -126; // 0x82: int32 follows
inline constexpr qint8 tagReal = -125; // 0x83: IEEE float or double follows
inline constexpr qint8 tagNew = -124;  // 0x84: a new string, object, class or C string
inline constexpr qint8 tagNil = -123;  // 0x85: nil; also ends a class chain
inline constexpr qint8 tagEnd = -122;  // 0x86: end of an object's values
inline constexpr qint8 tagInt8 = -121; // 0x87: int64 follows
inline constexpr qint64 firstTag = -128;
inline constexpr qint64 lastTag = -111;
inline constexpr qint64 smallestLiteral = -110;
inline constexpr qint64 largestLiteral = 127;
// A reference to table entry n is written as the integer n - referenceBias.
inline constexpr qint64 referenceBias = 110;
// The 2-byte form covers -32767..32767 for ints; shorts use it for all values.
inline constexpr qint64 int2Limit = 32767;
// Integral reals beyond this magnitude keep the REAL form.
inline constexpr double realAsIntLimit = 2147483646.0;

inline constexpr quint8 streamerVersion = 4;
inline constexpr int systemVersion = 1000;
inline constexpr char littleEndianSignature[] = "streamtyped";
inline constexpr char bigEndianSignature[] = "typedstream";

// The root class of every chain, ZObject in the run time.
inline constexpr char rootClassName[] = "NSObject";

// Class names and versions of the built-in forms.
inline constexpr char stringClass[] = "NSString";
inline constexpr int stringClassVersion = 1;
inline constexpr char mutableStringClass[] = "NSMutableString";
inline constexpr char dataClass[] = "NSData";
inline constexpr char mutableDataClass[] = "NSMutableData";
inline constexpr char numberClass[] = "NSNumber";
inline constexpr char valueClass[] = "NSValue";
inline constexpr char arrayClass[] = "NSArray";
inline constexpr char mutableArrayClass[] = "NSMutableArray";
inline constexpr char setClass[] = "NSSet";
inline constexpr char mutableSetClass[] = "NSMutableSet";
inline constexpr char dictionaryClass[] = "NSDictionary";
inline constexpr char mutableDictionaryClass[] = "NSMutableDictionary";
inline constexpr char dateClass[] = "NSDate";
inline constexpr char nullClass[] = "NSNull";
// Read only, as its characters: the attributes are checked and dropped.
inline constexpr char attributedStringClass[] = "NSAttributedString";
inline constexpr char mutableAttributedStringClass[] = "NSMutableAttributedString";

// Bytes from an archive made fit for an error text: at most 64 of them,
// control and non-ASCII bytes as \xNN.
QString printable(QByteArrayView bytes);

} // namespace ztypedstream
