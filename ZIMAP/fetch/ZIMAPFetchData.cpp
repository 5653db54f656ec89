/*
 * Turns the parenthesised data of a FETCH response into a list of typed item objects and prints
 * such a list back as text. decodeFetchDataItems chooses a parser by the item's name, and each
 * parser moves the one shared response cursor past its own value, so the next item is read from
 * wherever the last parser stopped. fetchDataWithResponse pairs the response's items with its
 * message number.
 */
#include "ZIMAP/fetch/ZIMAPFetchData.h"

#include "Platform/core/ZFormat.h"
#include "Platform/runtime/ZClass.h"
#include "ZIMAP/fetch/ZIMAPBodyStructure.h"
#include "ZIMAP/fetch/ZIMAPEnvelope.h"
#include "ZIMAP/fetch/ZIMAPFetchItems.h"
#include "ZIMAP/wire/ZIMAPResponse.h"

#include <QStringList>

Z_DEFINE_CLASS(ZIMAPFetchData, ZObject, 0) {}

std::shared_ptr<ZIMAPFetchData> ZIMAPFetchData::fetchDataWithResponse(ZIMAPResponse &response)
{
    const auto &items = response.fetchDataItems();
    if (!items)
        return nullptr;
    return std::make_shared<ZIMAPFetchData>(response.number(), *items);
}

QString ZIMAPFetchData::description() const
{
    QStringList items;
    for (const auto &item : _dataItems) {
        // A null entry fails the cast and then the else-if, so it leaves no gap in the text.
        if (const auto *flags = dynamic_cast<const ZFlags *>(item.get()))
            items << zimap::flagsItemDescription(*flags);
        else if (item)
            items << item->description();
    }
    return zFormat("%ld FETCH (%@)", _messageNumber, items.join(QLatin1Char(' ')));
}

namespace zimap {

// Gives nullopt when no "(" stands at the cursor, but an empty list for "()".
std::optional<ZIMAPFetchItems> decodeFetchDataItems(ZIMAPResponse &r)
{
    r.skipSpaces();
    if (r.peekByte() != '(')
        return std::nullopt;
    ZIMAPFetchItems items;
    for (;;) {
        // Past "(" the first time, past the separating space later; an item
        // this client does not know is thereby passed over byte by byte.
        r.readByte();
        std::shared_ptr<ZObject> item;
        switch (r.peekByte()) {
        case 'B':
        case 'b':
            // The longer name goes first: BODY is a prefix of BODYSTRUCTURE and would match it,
            // leaving "STRUCTURE" unread.
            if (r.readString("BODYSTRUCTURE"))
                item = ZIMAPBodyStructure::initWithResponse(&r);
            else if (r.readString("BODY"))
                item = r.peekByte() == '[' ? std::shared_ptr<ZObject>(ZIMAPBody::initWithResponse(&r))
                                           : ZIMAPBodyStructure::initWithResponse(&r);
            break;
        case 'E':
        case 'e':
            if (r.readString("ENVELOPE"))
                item = ZIMAPEnvelope::initWithResponse(&r);
            break;
        case 'F':
        case 'f':
            if (r.readString("FLAGS"))
                item = r.readFlags(ZIMAPKeywords::Replaced);
            break;
        case 'I':
        case 'i':
            if (r.readString("INTERNALDATE"))
                item = ZIMAPInternalDate::initWithResponse(&r);
            break;
        case 'R':
        case 'r':
            // Longer name first here too; a ".HEADER" or ".TEXT" suffix is left for ZIMAPRFC822 to
            // read.
            if (r.readString("RFC822.SIZE"))
                item = ZIMAPRFC822Size::initWithResponse(&r);
            else if (r.readString("RFC822"))
                item = ZIMAPRFC822::initWithResponse(&r);
            break;
        case 'U':
        case 'u':
            if (r.readString("UID"))
                item = ZIMAPUID::initWithResponse(&r);
            break;
        default:
            break;
        }
        // A parser that fails returns null; its item is dropped and the items around it are kept.
        if (item)
            items.append(item);
        // In "(UID 7 FLAGS (\Seen))" the space after 7 starts another pass, while the ")" after
        // the flag list ends the loop.
        if (r.peekByte() == ')') {
            r.readByte();
            break;
        }
        if (r.isAtEnd())
            break;
    }
    return items;
}

} // namespace zimap
