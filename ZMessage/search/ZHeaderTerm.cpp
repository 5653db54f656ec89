/*
 * Matches a string pattern against the decoded values of a named header. matchesMessage gathers
 * the candidate strings and leaves the comparison to the inherited string matching, so pattern,
 * style and options are handled there.
 */
#include "ZMessage/search/ZHeaderTerm.h"

#include "Platform/archive/ZArchiver.h"
#include "Platform/runtime/ZClass.h"
#include "ZMessage/mime/ZHeader.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/search/ZBodyTerm.h"
#include "ZMessage/search/ZSearchTermCoding.h"

Z_DEFINE_CLASS(ZHeaderTerm, ZStringTerm, 0) {}

std::shared_ptr<ZHeaderTerm> ZHeaderTerm::termWithPattern(const QString &pattern,
                                                          qint64 matchStyle,
                                                          const QString &headerName)
{
    return std::make_shared<ZHeaderTerm>(pattern, matchStyle, headerName);
}

bool ZHeaderTerm::matchesMessage(const std::shared_ptr<ZMessage> &message) const
{
    if (!message || _headerName.isEmpty())
        return false;
    // Handled before the lookup by name, which would otherwise search for a header literally
    // called "*".
    if (_headerName == QLatin1String("*"))
        return matchesAnyString(zm::headerDescriptions(message));
    const QString charset = message->correctedCharset();
    const QByteArray name = _headerName.toUtf8();
    // A header may occur more than once; each value is decoded and tried by itself, and the first
    // match ends the loop.
    for (const QByteArray &value : message->headersForName(_headerName)) {
        if (matchesString(ZHeader::headerWithValue(value, name)->decodedValueUsingMimeCharset(charset)))
            return true;
    }
    return false;
}

void ZHeaderTerm::encodeWithCoder(ZArchiver &coder) const
{
    ZStringTerm::encodeWithCoder(coder);
    coder.encodeObject(QVariant(_headerName));
}

void ZHeaderTerm::initWithCoder(ZUnarchiver &coder)
{
    ZStringTerm::initWithCoder(coder);
    // Read after the base fields, in the order encodeWithCoder wrote them.
    _headerName = zm::decodeTermString(coder, *this, "the header name is not a string");
}
