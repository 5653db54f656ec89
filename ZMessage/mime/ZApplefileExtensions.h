#pragma once
// Mac files in mail: the content types of AppleSingle (application/
// applefile), AppleDouble (multipart/appledouble) and BinHex
// (application/mac-binhex40); the x-mac-type, x-mac-creator and
// x-mac-hide-extension parameters written by and for Mac mailers; which body
// part of an AppleDouble multipart is its header and which its data fork;
// and the entries of an application/applefile body.
//
// The content type, parameter list and multipart classes answer through
// these functions, so each takes only the values it judges. Names handed out
// here (the real name entry) come from mail: make them safe with
// ZSanitizeFileName before they become a path. Pure functions; any thread.

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

extern const QString ZXMacTypeParameter;          // "x-mac-type"
extern const QString ZXMacCreatorParameter;       // "x-mac-creator"
extern const QString ZXMacHideExtensionParameter; // "x-mac-hide-extension"

namespace zm {

// The media type and subtype tests (without regard to case).
bool isApplefile(const QString &type, const QString &subtype);
bool isAppleDouble(const QString &type, const QString &subtype);
bool isBinhex(const QString &type, const QString &subtype);

// A four-character code from the value of x-mac-type or x-mac-creator, read
// as a base-16 number (as strtoll reads it, so "" and junk give 0); none for a
// null value (the parameter is absent).
std::optional<quint32> xMacCodeForParameterValue(const QString &value);
// The parameter value of a code: upper-case hexadecimal without leading
// zeros ('TEXT' gives "54455854", 0 gives "0"). None gives a null value,
// which removes the parameter.
QString parameterValueForXMacCode(std::optional<quint32> code);
// x-mac-hide-extension: true when the value is "yes" in any case; the value
// to store for a flag is "yes", or null (remove the parameter).
bool xMacHideExtensionForParameterValue(const QString &value);
QString parameterValueForXMacHideExtension(bool hidden);

// The body parts of an AppleDouble multipart, by index; isApplefileAt(i)
// tells whether body part i is application/applefile. The header part is
// part 0 when it is application/applefile. The data fork is part 1 when
// there are two or more and part 1 is not application/applefile, else part 0
// when it is not. ZNotFound for none.
qint64 appleDoubleHeaderPartIndex(qint64 partCount,
                                  const std::function<bool(qint64 index)> &isApplefileAt);
qint64 appleDoubleDataForkPartIndex(qint64 partCount,
                                    const std::function<bool(qint64 index)> &isApplefileAt);

// An application/applefile body: true for more than 37 bytes with the
// AppleSingle or AppleDouble magic and a version of 2 or later. A wrong
// magic logs "Illegal magic number 0x%08x", a wrong version "Illegal version
// number 0x%08x".
bool isValidASData(const QByteArray &data);
// The bytes of the first entry with the ID (1 data fork, 2 resource fork, 3
// real name, 4 comment); null without such an entry, and when the entry
// reaches past the data (logged). Descriptors reaching past the data end the
// search. Meant for data that isValidASData accepts; anything else reads
// safely, as data without entries.
QByteArray dataForkWithASData(const QByteArray &data);
QByteArray resourceForkWithASData(const QByteArray &data);
QByteArray realnameWithASData(const QByteArray &data);
QByteArray commentWithASData(const QByteArray &data);
// Entry 9 in host byte order: type and creator (32 bits each), eight 16-bit
// fields, two single bytes, a 16-bit and a 32-bit field. A shorter entry is
// padded with zero bytes to 32 first, bytes past 32 stay as they are, and an
// empty entry is returned empty. Null without entry 9.
QByteArray finderInfoWithASData(const QByteArray &data);

} // namespace zm
