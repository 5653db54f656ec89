/*
 * Holds a charset name with two switches and derives the rest from the name: encoding, title and
 * availability are looked up afresh on each call. Equality and hash look at the name alone, so
 * entries that differ only in their switches count as equal.
 */
#include "Ostrel/desktop/encodings/ZEncoding.h"

#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/text/ZStringExtensions.h"
#include "ZMessage/codecs/ZMimeCharsetManager.h"

#include <QHashFunctions>

Z_DEFINE_CLASS(ZEncoding, ZObject, 0) {}

ZStringEncoding ZEncoding::stringEncoding() const
{
    return ZMimeCharsetManager::sharedMimeCharsetManager().stringEncodingForMimeCharsetName(
        _mimeCharset);
}

QString ZEncoding::localizedName() const
{
    return zLocalizedNameOfStringEncoding(stringEncoding());
}

bool ZEncoding::isAvailable() const
{
    return zb::isStringEncodingAvailable(stringEncoding());
}

bool ZEncoding::isEqual(const ZObject &other) const
{
    const auto *encoding = dynamic_cast<const ZEncoding *>(&other);
    return encoding && encoding->_mimeCharset.compare(_mimeCharset, Qt::CaseInsensitive) == 0;
}

size_t ZEncoding::hash() const
{
    // Folds case as isEqual does: "UTF-8" and "utf-8" are equal and so must hash alike.
    return qHash(_mimeCharset.toLower());
}

void ZEncoding::encodeWithCoder(ZArchiver &coder) const
{
    // initWithCoder reads these values in the same order, so both sides have to change together.
    coder.encodeObject(_mimeCharset);
    coder.encodeChar(_uses ? 1 : 0);
    coder.encodeChar(_warns ? 1 : 0);
}

void ZEncoding::initWithCoder(ZUnarchiver &coder)
{
    const QVariant name = coder.decodeObject();
    // An invalid variant passes and leaves a null name; a valid value of another type raises
    // before any member changes.
    if (name.isValid() && name.typeId() != QMetaType::QString)
        throw ZException(NSInvalidUnarchiveOperationException,
                         QStringLiteral("The charset name of an encoding is not a string"));
    _mimeCharset = name.toString();
    _uses = coder.decodeChar() != 0;
    _warns = coder.decodeChar() != 0;
}
