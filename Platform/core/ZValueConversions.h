#pragma once
// How stored values read as numbers and truth values, the way the original
// platform's string, number and settings classes read them. Stateless; any
// thread.

#include <QStringView>
#include <QVariant>

namespace zplatform {

// Whether the value is a number (integers, reals and booleans) or a text.
bool isNumber(const QVariant &value);
bool isText(const QVariant &value);

// Texts: leading white space is skipped, then the longest decimal prefix is
// read and the rest ignored ("42abc" is 42, "abc" is 0). Integers saturate at
// the ends of their range.
qint32 textIntValue(QStringView text);
qint64 textIntegerValue(QStringView text);
double textDoubleValue(QStringView text);
// True for a text starting with Y, y, T or t, or with a number (sign and
// leading zeros skipped) whose first digit is 1 to 9.
bool textBoolValue(QStringView text);

// Numbers: reals are truncated toward zero, and saturate at the ends of the
// signed 64-bit range (not a number reads as 0); booleans are 0 or 1;
// unsigned values above the signed range keep their bits. Anything that is
// not a number gives 0.
qint64 numberIntegerValue(const QVariant &number);
quint64 numberUnsignedIntegerValue(const QVariant &number);
double numberDoubleValue(const QVariant &number);
bool numberBoolValue(const QVariant &number);

// The settings store's readings: a number as above, a text as its integer or
// real prefix; for truth values a text "YES" or "true" is true and "NO" or
// "false" false, whatever the case, any other text is true when its integer
// is not 0. *ok is false when the value is neither a number nor a text, which
// then reads as 0.
qint64 integerFromValue(const QVariant &value, bool *ok = nullptr);
double doubleFromValue(const QVariant &value, bool *ok = nullptr);
bool boolFromValue(const QVariant &value, bool *ok = nullptr);

} // namespace zplatform
