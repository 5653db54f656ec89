#pragma once
// The encodings behind ZPropertyList, and what they share. Internal to
// the platform library.

#include <QByteArray>
#include <QString>
#include <QVariant>

#include "Platform/core/ZDate.h"

namespace zplatform::plist {

QVariant readXML(const QByteArray &bytes);
QByteArray writeXML(const QVariant &plist);
QVariant readBinary(const QByteArray &bytes);
QByteArray writeBinary(const QVariant &plist);
// The old text form (read only), strings files included. looksLikeText: the
// first thing after white space is "{", "(", a quoted string or a comment.
bool looksLikeText(const QByteArray &bytes);
QVariant readText(const QByteArray &bytes);

// "malformed property list: <what>"
[[noreturn]] void raiseMalformed(const QString &what);
// "<type> is not a property-list value" and the like.
[[noreturn]] void raiseInvalidValue(const QString &what);

// A short name of the value's type for messages.
QString typeNameOf(const QVariant &value);

enum class Kind { Dictionary, Array, String, Integer, Unsigned, Real, Bool, Data, Date, Invalid };
// What the value is written as; Unsigned for integers above the signed range.
Kind kindOf(const QVariant &value);

// The entries of a dictionary value (QVariantMap or QVariantHash), by key.
QVariantMap dictionaryOf(const QVariant &value);
QVariantList arrayOf(const QVariant &value);
ZDate dateOf(const QVariant &value);

} // namespace zplatform::plist
