/*
 * Parses one mailbox listing line into attribute bits, a delimiter byte and a decoded name, and
 * prints such a line back. The three parts are read in wire order, and only a null response or a
 * bad delimiter makes the parse fail. The delimiter reader is exposed for other replies that carry
 * the same field.
 */
#include "ZIMAP/mailbox/ZIMAPListInfo.h"

#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZIMAP/wire/ZIMAPResponse.h"
#include "ZIMAP/wire/ZIMAPText.h"

#include <QStringList>

Z_DEFINE_CLASS(ZIMAPListInfo, ZObject, 0) {}

namespace {

struct AttributeName {
    const char *name;
    qint64 bit;
};

// Serves both directions: parsing ORs in the bit of a matching name, and description walks the
// rows in this order. A new attribute needs an enum bit and a row here.
constexpr AttributeName attributeNames[] = {
    {"\\Noinferiors", ZIMAPListInfo::Noinferiors},   {"\\Noselect", ZIMAPListInfo::Noselect},
    {"\\Marked", ZIMAPListInfo::Marked},             {"\\Unmarked", ZIMAPListInfo::Unmarked},
    {"\\HasChildren", ZIMAPListInfo::HasChildren},   {"\\HasNoChildren", ZIMAPListInfo::HasNoChildren},
    {"\\Sent", ZIMAPListInfo::Sent},                 {"\\Drafts", ZIMAPListInfo::Drafts},
};

} // namespace

namespace zimap {

bool readDelimiter(ZIMAPResponse &response, char &delimiter, const char *what)
{
    response.skipSpaces();
    if (response.peekByte() == '"') {
        response.readByte();
        quint8 b = response.readByte();
        // The second quote has already been consumed here, so the empty string must return before
        // the closing-quote read below, which would eat a byte of the name.
        if (b == '"') {
            delimiter = 0;
            return true;
        }
        // After a backslash the next byte is taken literally, so a quoted pair of backslashes
        // gives one backslash as the delimiter.
        if (b == '\\')
            b = response.readByte();
        delimiter = char(b);
        response.readByte(); // the closing quote
        return true;
    }
    const QString atom = response.readAtom();
    if (atom.compare(QLatin1String("NIL"), Qt::CaseInsensitive) != 0) {
        ZLog("*** %s parse error: expected NIL, got %@", what, atom);
        return false;
    }
    delimiter = 0;
    return true;
}

} // namespace zimap

std::shared_ptr<ZIMAPListInfo> ZIMAPListInfo::initWithResponse(ZIMAPResponse *response)
{
    if (!response) {
        ZLog("*** LIST parse error: response not found");
        return nullptr;
    }
    qint64 attributes = 0;
    // A list that cannot be read is no error; the attributes just stay 0.
    if (const auto list = response->readSimpleList()) {
        for (const QString &attribute : *list)
            for (const AttributeName &known : attributeNames)
                if (attribute.compare(QLatin1String(known.name), Qt::CaseInsensitive) == 0)
                    attributes |= known.bit;
    }
    char delimiter = 0;
    if (!zimap::readDelimiter(*response, delimiter, "LIST"))
        return nullptr;
    const QByteArrayView name = response->readAStringBytes();
    return std::make_shared<ZIMAPListInfo>(attributes, delimiter,
                                           name.data() ? ZIMAPGetMailboxString(name) : QString());
}

QString ZIMAPListInfo::delimiterString() const
{
    return _delimiter ? QString(QLatin1Char(_delimiter)) : QString();
}

QString ZIMAPListInfo::description() const
{
    QStringList attributes;
    // Attributes print in table order, not in the order received: (\HasChildren \Noselect) is
    // stored as 0x12 and prints as \Noselect \HasChildren.
    for (const AttributeName &known : attributeNames)
        if (_nameAttributes & known.bit)
            attributes << QLatin1String(known.name);
    const QString delimiter = _delimiter ? ZIMAPGetQuotedString(delimiterString()) : QStringLiteral("NIL");
    return zFormat("LIST (%@) %@ %@", attributes.join(QLatin1Char(' ')), delimiter,
                   ZIMAPGetAString(_name.isNull() ? QVariant() : QVariant(_name)));
}
