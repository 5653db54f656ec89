/*
 * Parses a body structure from an IMAP response into a tree of nodes and writes such a tree back
 * as list text. The reader moves one shared cursor forward: read handles the parentheses, then the
 * multipart or single-part routine takes the fields in their fixed order and calls read again,
 * through adopt, for nested parts. A structural error in a nested part makes the whole result
 * null. Fields at the end may be missing, so the reader checks for the closing parenthesis before
 * each of them.
 */
#include "ZIMAP/fetch/ZIMAPBodyStructure.h"

#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZIMAP/fetch/ZIMAPEnvelope.h"
#include "ZIMAP/wire/ZIMAPResponse.h"
#include "ZIMAP/wire/ZIMAPText.h"
#include "ZMessage/mime/ZMimeParameterList.h"

Z_DEFINE_CLASS(ZIMAPBodyStructure, ZObject, 0) {}

namespace {

// Null stays null and does not turn into an empty value, so listText can later write NIL for a
// missing field and "" for an empty one.
QByteArray copied(QByteArrayView bytes)
{
    return bytes.data() ? bytes.toByteArray() : QByteArray();
}

QString ascii(QByteArrayView bytes)
{
    return bytes.data() ? QString::fromLatin1(bytes.data(), bytes.size()) : QString();
}

bool isDigit(quint8 b) { return b >= '0' && b <= '9'; }

} // namespace

// Reads body structures at a response's cursor, one level of recursion per
// nesting level of the data, bounded by ZIMAPMaxNestingDepth.
class ZBodyStructureReader {
public:
    explicit ZBodyStructureReader(ZIMAPResponse &response) : r(response) {}

    ZIMAPBodyStructure::Ref read(int depth, bool bodyStructure)
    {
        if (depth > ZIMAPMaxNestingDepth) {
            ZLog("*** BODYSTRUCTURE parse error: nested deeper than %d levels", ZIMAPMaxNestingDepth);
            return nullptr;
        }
        auto node = std::make_shared<ZIMAPBodyStructure>();
        r.skipSpaces();
        // The leading word is optional. Nested structures come without it and take the flag that
        // adopt passes down; a plain "BODY" leaves the flag as it was.
        if (r.readString("BODY") && r.readString("STRUCTURE"))
            bodyStructure = true;
        node->_bodyStructure = bodyStructure;
        r.skipSpaces();
        if (r.readByte() != '(') {
            ZLog("*** BODYSTRUCTURE parse error: missing '(' at start");
            return nullptr;
        }
        r.skipSpaces();
        // A second "(" means that the first element is itself a body, so this is a multipart:
        // (("TEXT" "PLAIN" ...)("TEXT" "HTML" ...) "ALTERNATIVE"). A single part starts with its
        // type instead.
        const bool ok = r.peekByte() == '(' ? readMultipart(*node, depth) : readSinglePart(*node, depth);
        if (!ok)
            return nullptr;
        r.skipSpaces();
        if (r.readByte() != ')') {
            ZLog("*** BODYSTRUCTURE parse error: missing ')' at end");
            return nullptr;
        }
        return node;
    }

private:
    // Also moves past the spaces, so the field reader called next starts right at its value.
    bool nextIsNotEnd()
    {
        r.skipSpaces();
        return !r.isAtEnd() && r.peekByte() != ')';
    }

    // Reads one nested structure and links it both ways. The node must already be owned by a
    // shared pointer for sharedSelf, which read sees to by creating it with make_shared.
    bool adopt(ZIMAPBodyStructure &node, int depth)
    {
        ZIMAPBodyStructure::Ref child = read(depth + 1, node._bodyStructure);
        if (!child)
            return false;
        child->setParent(std::static_pointer_cast<ZIMAPBodyStructure>(node.sharedSelf()));
        node._bodies.append(child);
        return true;
    }

    bool readMultipart(ZIMAPBodyStructure &node, int depth)
    {
        node._multipart = true;
        // The data names just the subtype, after the last child, so the type is filled in here.
        node._type = QStringLiteral("multipart");
        while (r.skipSpaces(), r.peekByte() == '(')
            if (!adopt(node, depth))
                return false;
        node._subtype = ascii(r.readStringBytes());
        if (nextIsNotEnd())
            node._parameterList = readParameterList();
        if (nextIsNotEnd() && !readDisposition(node, " in multipart"))
            return false;
        if (nextIsNotEnd())
            node._languages = readLanguages();
        return skipExtensions(depth);
    }

    bool readSinglePart(ZIMAPBodyStructure &node, int depth)
    {
        // NIL is read (not merely refused) so the fields after it stay in place.
        const QByteArrayView type = r.readNStringBytes();
        const QByteArrayView subtype = r.readNStringBytes();
        // A part without a type is treated as application/octet-stream, and the subtype read with
        // it is ignored.
        if (!type.data() || type.compare("NIL", Qt::CaseInsensitive) == 0) {
            node._type = QStringLiteral("application");
            node._subtype = QStringLiteral("octet-stream");
        } else {
            node._type = ascii(type);
            node._subtype = subtype.data() ? ascii(subtype) : QStringLiteral("");
        }
        node._parameterList = readParameterList();
        node._ID = copied(r.readNStringBytes());
        node._desc = copied(r.readNStringBytes());
        node._encoding = copied(r.readNStringBytes());
        node._size = r.readLongLongNumber();
        // For an embedded message the envelope and the structure of its body stand between the
        // size and the line count. A missing envelope is tolerated, but a body that does not parse
        // fails the part.
        if (node._type.compare(QLatin1String("message"), Qt::CaseInsensitive) == 0 &&
            node._subtype.compare(QLatin1String("rfc822"), Qt::CaseInsensitive) == 0) {
            node._envelope = ZIMAPEnvelope::initWithResponse(&r);
            if (!adopt(node, depth))
                return false;
        }
        // Tried for every single part, whether or not it has a line count. This relies on the
        // number reader leaving other input in place, or the MD5 field would be lost.
        node._lines = r.readLongLongNumber();
        if (nextIsNotEnd())
            node._MD5 = copied(r.readNStringBytes());
        if (nextIsNotEnd() && !readDisposition(node, ""))
            return false;
        if (nextIsNotEnd())
            node._languages = readLanguages();
        return skipExtensions(depth);
    }

    // NIL, or "(" name value ... ")" of strings; anything else gives no list
    // and reads nothing.
    std::shared_ptr<ZMimeParameterList> readParameterList()
    {
        r.skipSpaces();
        const quint8 first = r.peekByte();
        if (first == 'N' || first == 'n') {
            // The first letter was only peeked at, so all three bytes of NIL are still to be
            // passed. readDisposition has already read it and skips two.
            r.skipBy(3);
            return nullptr;
        }
        if (first != '(')
            return nullptr;
        r.readByte();
        auto list = std::make_shared<ZMimeParameterList>();
        for (;;) {
            r.skipSpaces();
            // An unclosed list stops at the end of the data and keeps the pairs read so far.
            if (r.isAtEnd())
                break;
            if (r.peekByte() == ')') {
                r.readByte();
                break;
            }
            const qint64 before = r.index();
            const QByteArrayView name = r.readStringBytes();
            const QByteArrayView value = r.readStringBytes();
            // A missing name or value is stored as empty, not null. ("CHARSET" "UTF-8" "NAME"
            // "a.txt") gives two pairs.
            list->addValue(value.data() ? value.toByteArray() : QByteArray(""),
                           name.data() ? name.toByteArray() : QByteArray(""));
            // Each round moves at least one byte on, so malformed input cannot keep the loop
            // running.
            if (r.index() == before)
                r.readByte(); // no string here: pass the byte over
        }
        return list;
    }

    // Accepts NIL, which leaves both fields unset, or a list such as ("attachment" ("filename"
    // "a.pdf")). Anything else fails the whole structure, as the position of the later fields
    // would be unknown.
    bool readDisposition(ZIMAPBodyStructure &node, const char *where)
    {
        r.skipSpaces();
        const quint8 b = r.readByte();
        if (b == 'N' || b == 'n') {
            r.skipBy(2);
            return true;
        }
        if (b != '(') {
            ZLog("*** BODYSTRUCTURE parse error: illegal character '%c' at start of disposition%s", char(b),
                 where);
            return false;
        }
        node._disposition = ascii(r.readStringBytes());
        node._dispositionParameterList = readParameterList();
        r.skipSpaces();
        if (r.readByte() != ')') {
            ZLog("*** BODYSTRUCTURE parse error: missing ')' at end of disposition%s", where);
            return false;
        }
        return true;
    }

    // Takes a list or a single string, which becomes a list of one; no value at all means that
    // none was given.
    std::optional<QStringList> readLanguages()
    {
        r.skipSpaces();
        if (r.peekByte() == '(')
            return r.readStringList();
        const QByteArrayView language = r.readNStringBytes();
        if (!language.data())
            return std::nullopt;
        return QStringList{ascii(language)};
    }

    // Extension data this client does not use: while a space follows, one
    // item (a list, a number or a string) is passed over. Lists are walked
    // without recursion, at most ZIMAPMaxNestingDepth deep in all.
    bool skipExtensions(int depth)
    {
        while (r.peekByte() == ' ') {
            int level = 0;
            // The level counts open parentheses, and one item is done when it is back at 0. For
            // ("a" (1 2)) it goes 1, 2, 1, 0; each continue goes to the loop condition, so the
            // final ")" ends the item.
            do {
                r.skipSpaces();
                if (r.isAtEnd())
                    return true;
                const quint8 b = r.peekByte();
                if (b == '(') {
                    // The level is added to the depth of the enclosing body, so both kinds of
                    // nesting draw on the same limit.
                    if (depth + ++level > ZIMAPMaxNestingDepth) {
                        ZLog("*** BODYSTRUCTURE parse error: extension data nested deeper than %d levels",
                             ZIMAPMaxNestingDepth);
                        return false;
                    }
                    r.readByte();
                    continue;
                }
                if (b == ')') {
                    // This ")" closes the body structure itself and is left unread for read, which
                    // expects it.
                    if (level == 0)
                        return true;
                    r.readByte();
                    --level;
                    continue;
                }
                const qint64 before = r.index();
                if (isDigit(b))
                    r.readDigits();
                else
                    r.readNStringBytes();
                // Passes over a byte that starts neither a number nor a string, so the loop moves
                // on.
                if (r.index() == before)
                    r.readByte();
            } while (level > 0);
        }
        return true;
    }

    ZIMAPResponse &r;
};

ZIMAPBodyStructure::ZIMAPBodyStructure() = default;
ZIMAPBodyStructure::~ZIMAPBodyStructure() = default;

ZIMAPBodyStructure::Ref ZIMAPBodyStructure::initWithResponse(ZIMAPResponse *response)
{
    if (!response) {
        ZLog("*** BODYSTRUCTURE parse error: response not found");
        return nullptr;
    }
    // The cursor is not put back on failure; it stays where parsing stopped.
    return ZBodyStructureReader(*response).read(0, false);
}

namespace {

QString nstring(const QByteArray &bytes)
{
    return ZIMAPGetNString(bytes.isNull() ? QVariant() : QVariant(bytes));
}

QString parameterText(const std::shared_ptr<ZMimeParameterList> &list)
{
    // No list gives NIL, while a list without pairs gives "()".
    if (!list)
        return QStringLiteral("NIL");
    QStringList pairs;
    for (const ZListItem &item : list->items())
        pairs << ZIMAPGetQuotedString(item.encodedName()) << ZIMAPGetQuotedString(item.value());
    return QLatin1Char('(') + pairs.join(QLatin1Char(' ')) + QLatin1Char(')');
}

} // namespace

// Builds the text from the stored fields, not from the original bytes: skipped extension data is
// gone, and a disposition or language the server left out appears as NIL. Children of a multipart
// follow one another without spaces, as in ((...)(...) "mixed" NIL NIL NIL).
QString ZIMAPBodyStructure::listText() const
{
    QStringList parts;
    if (_multipart) {
        QString children;
        for (const Ref &child : _bodies)
            children += child->listText();
        parts << children << ZIMAPGetQuotedString(_subtype) << parameterText(_parameterList);
    } else {
        parts << ZIMAPGetQuotedString(_type) << ZIMAPGetQuotedString(_subtype)
              << parameterText(_parameterList) << nstring(_ID) << nstring(_desc) << nstring(_encoding)
              << QString::number(_size);
        if (_envelope)
            parts << _envelope->fieldsText();
        for (const Ref &child : _bodies)
            parts << child->listText();
        // A negative count is left out, so the MD5 field then follows directly.
        if (_lines >= 0)
            parts << QString::number(_lines);
        parts << nstring(_MD5);
    }
    parts << (_disposition.isNull()
                  ? QStringLiteral("NIL")
                  : QLatin1Char('(') + ZIMAPGetQuotedString(_disposition) + QLatin1Char(' ') +
                        parameterText(_dispositionParameterList) + QLatin1Char(')'));
    if (!_languages)
        parts << QStringLiteral("NIL");
    else {
        QStringList quoted;
        for (const QString &language : *_languages)
            quoted << ZIMAPGetQuotedString(language);
        parts << QLatin1Char('(') + quoted.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return QLatin1Char('(') + parts.join(QLatin1Char(' ')) + QLatin1Char(')');
}

QString ZIMAPBodyStructure::description() const
{
    // The word is added here and not in listText, which calls itself for the children and would
    // repeat it at every level.
    return _bodyStructure ? QStringLiteral("BODYSTRUCTURE ") + listText() : listText();
}
