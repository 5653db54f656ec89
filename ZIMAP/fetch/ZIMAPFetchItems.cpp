/*
 * Parses and prints the simpler FETCH data items: UID, size, internal date and message data, whole
 * or by section. Each initWithResponse starts with the item's name already consumed, reads the
 * value at the response's cursor and leaves the cursor after it; a null result means the item
 * could not be read. Message bytes are copied out of the response, and the descriptions show only
 * their length. headerFieldsSection works the other way, building section text from header field
 * names.
 */
#include "ZIMAP/fetch/ZIMAPFetchItems.h"

#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZIMAP/wire/ZIMAPDateTime.h"
#include "ZIMAP/wire/ZIMAPResponse.h"

#include <QTimeZone>
#include <algorithm>

Z_DEFINE_CLASS(ZIMAPUID, ZObject, 0) {}
Z_DEFINE_CLASS(ZIMAPRFC822Size, ZObject, 0) {}
Z_DEFINE_CLASS(ZIMAPInternalDate, ZObject, 0) {}
Z_DEFINE_CLASS(ZIMAPRFC822, ZObject, 0) {}
Z_DEFINE_CLASS(ZIMAPBody, ZObject, 0) {}

namespace {

// A view does not own its bytes, so the item keeps a copy. Null stays null and an empty string
// stays merely empty, which dataText shows as "NIL" against "{0}".
QByteArray copiedInIMAPFetchItems(QByteArrayView bytes)
{
    return bytes.data() ? bytes.toByteArray() : QByteArray();
}

// Item data in descriptions: its length only, never message text in a log.
QString dataText(const QByteArray &data)
{
    return data.isNull() ? QStringLiteral("NIL") : zFormat("{%lld}", qint64(data.size()));
}

// Printable ASCII without space or colon, the characters a mail header field name may have.
bool isFieldNameCharacter(QChar c)
{
    return c.unicode() >= 33 && c.unicode() <= 126 && c != u':';
}

// A field name as an IMAP astring: bare when it is made of atom characters,
// else quoted (a field name holds no line break or 8-bit byte, so a quoted
// string always fits).
QString astringOfFieldName(const QString &name)
{
    // The cast to quint8 loses nothing, because headerFieldsSection lets through only names whose
    // characters are at most 126. A "]" forces quotes whatever isAtomByte says of it.
    const bool bare = std::all_of(name.begin(), name.end(), [](QChar c) {
        return c != u']' && ZResponse::isAtomByte(quint8(c.unicode()));
    });
    if (bare)
        return name;
    QString quoted = QStringLiteral("\"");
    for (QChar c : name) {
        // Quotes and backslashes are escaped inside the quoted form: a"b becomes "a\"b".
        if (c == u'"' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    return quoted + u'"';
}

} // namespace

std::shared_ptr<ZIMAPUID> ZIMAPUID::initWithResponse(ZIMAPResponse *response)
{
    if (!response) {
        ZLog("*** UID parse error: response not found");
        return nullptr;
    }
    return std::make_shared<ZIMAPUID>(response->readLongLongNumber());
}

QString ZIMAPUID::description() const
{
    return zFormat("UID %lld", _UID);
}

std::shared_ptr<ZIMAPRFC822Size> ZIMAPRFC822Size::initWithResponse(ZIMAPResponse *response)
{
    if (!response) {
        ZLog("*** RFC822.SIZE parse error: response not found");
        return nullptr;
    }
    return std::make_shared<ZIMAPRFC822Size>(response->readLongLongNumber());
}

QString ZIMAPRFC822Size::description() const
{
    return zFormat("RFC822.SIZE %lld", _size);
}

std::shared_ptr<ZIMAPInternalDate> ZIMAPInternalDate::initWithResponse(ZIMAPResponse *response)
{
    if (!response) {
        ZLog("*** INTERNALDATE parse error: response not found");
        return nullptr;
    }
    const QByteArrayView text = response->readNStringBytes();
    // NIL gives a default-constructed date object, whereas text that does not parse gives null, so
    // the two cases stay distinct.
    if (!text.data())
        return std::make_shared<ZIMAPInternalDate>();
    double seconds = 0;
    qint64 offset = 0;
    if (!ZIMAPParseDateTime(text.data(), quint64(text.size()), &seconds, &offset)) {
        ZLog("*** INTERNALDATE parse error: '%@'", QString::fromLatin1(text));
        return nullptr;
    }
    return std::make_shared<ZIMAPInternalDate>(seconds, offset);
}

QString ZIMAPInternalDate::description() const
{
    // An offset beyond 14 hours (50400 seconds) either way is shown in UTC instead. The instant
    // printed is the same; only the zone it is written in changes.
    const QTimeZone zone = std::abs(_secondsFromGMT) <= 14 * 3600 ? QTimeZone(int(_secondsFromGMT))
                                                                  : QTimeZone::utc();
    return zFormat("INTERNALDATE \"%@\"",
                   zimap::IMAPDateTimeDescriptionWithTimeZone(
                       ZDate::withTimeIntervalSince1970(_timeIntervalSince1970), zone));
}

std::shared_ptr<ZIMAPRFC822> ZIMAPRFC822::initWithResponse(ZIMAPResponse *response)
{
    if (!response) {
        ZLog("*** RFC822 parse error: response not found");
        return nullptr;
    }
    // Plain RFC822 has no suffix and keeps Whole; the suffix is looked for only after a ".".
    qint64 section = Whole;
    if (response->peekByte() == '.') {
        response->readByte();
        if (response->readString("HEADER"))
            section = Header;
        else if (response->readString("TEXT"))
            section = Text;
    }
    return std::make_shared<ZIMAPRFC822>(section, copiedInIMAPFetchItems(response->readNStringBytes()));
}

QString ZIMAPRFC822::description() const
{
    // Indexed by section, so the order must match the values of Whole, Header and Text; a value
    // outside 0 to 2 prints as plain RFC822.
    static const char *const names[] = {"RFC822", "RFC822.HEADER", "RFC822.TEXT"};
    const char *name = _section >= 0 && _section <= 2 ? names[_section] : names[0];
    return zFormat("%s %@", name, dataText(_data));
}

std::shared_ptr<ZIMAPBody> ZIMAPBody::initWithResponse(ZIMAPResponse *response)
{
    if (!response) {
        ZLog("*** BODY parse error: response not found");
        return nullptr;
    }
    response->skipSpaces();
    // The result is ignored on purpose: decodeFetchDataItems has already consumed the name, while
    // other callers may still have it at the cursor.
    response->readString("BODY");
    if (response->readByte() != '[') {
        ZLog("*** BODY parse error: missing '[' at start of section");
        return nullptr;
    }
    const QByteArrayView section = response->readUpToByte(']');
    // Tests for missing data, not for emptiness, since "BODY[]" with an empty section is valid and
    // means the whole message.
    if (!section.data() || response->readByte() != ']') {
        ZLog("*** BODY parse error: missing ']' at end of section");
        return nullptr;
    }
    qint64 origin = -1;
    // This byte is consumed either way: in "BODY[TEXT] {5}" it is the separating space, in
    // "BODY[TEXT]<100> {5}" the "<" that brings origin 100. Without an origin the value stays -1,
    // which description tests for.
    if (response->readByte() == '<') {
        origin = response->readLongLongNumber();
        response->skipSpaces();
        if (response->readByte() != '>') {
            ZLog("*** BODY parse error: missing '>' at end of origin");
            return nullptr;
        }
    }
    return std::make_shared<ZIMAPBody>(QString::fromLatin1(section), origin,
                                       copiedInIMAPFetchItems(response->readNStringBytes()));
}

// Names that cannot be header fields are logged and dropped, the rest keep their order: "From" and
// "Bad Name" with Fields::Only give "HEADER.FIELDS (From)".
QString ZIMAPBody::headerFieldsSection(const QStringList &names, Fields fields)
{
    QStringList kept;
    for (const QString &name : names) {
        if (!name.isEmpty() && std::all_of(name.begin(), name.end(), isFieldNameCharacter))
            kept.append(astringOfFieldName(name));
        else
            ZLog("*** BODY: '%@' is not a header field name; left out", name);
    }
    // With no usable name the result is a null string rather than an empty "()" list, so callers
    // must check for it.
    if (kept.isEmpty())
        return QString();
    return zFormat("%s (%@)", fields == Fields::Only ? "HEADER.FIELDS" : "HEADER.FIELDS.NOT",
                   kept.join(QLatin1Char(' ')));
}

QString ZIMAPBody::description() const
{
    if (_origin < 0)
        return zFormat("BODY[%@] %@", _section, dataText(_data));
    return zFormat("BODY[%@]<%lld> %@", _section, _origin, dataText(_data));
}
