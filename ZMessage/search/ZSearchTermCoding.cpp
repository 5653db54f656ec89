/*
 * Holds the shared failure path of term decoding and the strict string reader built on it.
 */
#include "ZMessage/search/ZSearchTermCoding.h"

#include "Platform/core/ZException.h"

namespace zm {

void raiseBadTermArchive(const ZObject &term, const char *what)
{
    ZException::raise(NSInvalidUnarchiveOperationException, "*** -[%@ initWithCoder:]: %s",
                      term.className(), what);
}

QString decodeTermString(ZUnarchiver &coder, const ZObject &term, const char *what)
{
    const QVariant value = coder.decodeObject();
    if (!value.isValid())
        return QString();
    // The exact type is compared because QVariant::toString would also turn a number such as 5
    // into text.
    if (value.metaType() != QMetaType::fromType<QString>())
        raiseBadTermArchive(term, what);
    return value.toString();
}

} // namespace zm
