#include "ZMessage/mime/ZMimeParameterList.h"

#include <QHash>
#include <algorithm>
#include <limits>
#include <vector>

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "Platform/text/ZStringEncoding.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZBasic/text/ZComposedCharacters.h"
#include "ZBasic/text/ZStringExtensions.h"
#include "ZMessage/codecs/ZEncodedWords.h"
#include "ZMessage/codecs/ZHeaderDataExtensions.h"
#include "ZMessage/codecs/ZHeaderParser.h"
#include "ZMessage/codecs/ZMimeCharsetManager.h"
#include "ZMessage/mime/ZHeaderNames.h"
#include "ZMessage/service/ZMessagingExceptions.h"

const QString ZStrCharset = QStringLiteral("charset");
const QString ZStrBoundary = QStringLiteral("boundary");
const QString ZStrName = QStringLiteral("name");
const QString ZStrFilename = QStringLiteral("filename");
const QString ZStrCreationDate = QStringLiteral("creation-date");
const QString ZStrModificationDate = QStringLiteral("modification-date");
const QString ZStrReadDate = QStringLiteral("read-date");
const QString ZStrSize = QStringLiteral("size");
const QString ZStrFormat = QStringLiteral("format");

Z_DEFINE_CLASS(ZMimeParameterList, ZObject, 0) {}

namespace {

const char kParameterForNameOperation[] = "-[ZMimeParameterList parameterForName:mimeCharset:]";

// The ASCII reading of the bytes; null when one is not ASCII.
QString asciiText(QByteArrayView bytes) { return zStringFromBytes(bytes, NSASCIIStringEncoding); }

// The leading decimal digits as a section number; -1 without digits or past
// the 64-bit range.
qint64 sectionNumber(QByteArrayView digits)
{
    qint64 number = 0;
    qsizetype i = 0;
    for (; i < digits.size() && digits[i] >= '0' && digits[i] <= '9'; ++i) {
        const int digit = digits[i] - '0';
        if (number > (std::numeric_limits<qint64>::max() - digit) / 10)
            return -1;
        number = number * 10 + digit;
    }
    return i == 0 ? -1 : number;
}

// A quoted string's inside that can be written back between quotes as it
// is: every backslash escapes a byte, no bare quote, no line break.
bool isWellEscaped(const QByteArray &value)
{
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value.at(i);
        if (c == '\r' || c == '\n' || c == '"')
            return false;
        if (c == '\\' && ++i >= value.size())
            return false;
    }
    return true;
}

// Plain ASCII that a parameter value can carry as it is. A control
// character (a line break above all) would end the header line, so such a
// text is written in an encoded form like any other that needs a charset.
bool isPlainParameterText(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u > 0x7E || (u < 0x20 && u != '\t'))
            return false;
    }
    return true;
}

} // namespace

// Items

ZListItem::ZListItem(const QByteArray &extendedName, const QByteArray &extendedValue,
                     ValueForm form)
    : m_quotedString(form == ValueForm::QuotedString), m_value(extendedValue)
{
    QByteArrayView rest(extendedName);
    if (rest.endsWith('*')) {
        m_extended = true;
        rest.chop(1);
    }
    const qsizetype star = rest.lastIndexOf('*');
    if (star >= 0) {
        m_name = QString::fromLatin1(rest.first(star));
        m_section = sectionNumber(rest.sliced(star + 1));
    } else {
        m_name = QString::fromLatin1(rest);
    }
    if (m_extended && m_section <= 0) {
        const qsizetype first = extendedValue.indexOf('\'');
        const qsizetype second = first < 0 ? -1 : extendedValue.indexOf('\'', first + 1);
        if (second >= 0) {
            const QByteArrayView value(extendedValue);
            m_charset = asciiText(value.first(first));
            m_language = asciiText(value.sliced(first + 1, second - first - 1));
        }
    }
}

ZListItem::ZListItem(const QString &name, qint64 section, Extended extended,
                     const QByteArray &value)
    : m_name(name), m_section(section), m_extended(extended == Extended::Yes), m_value(value)
{
}

QByteArray ZListItem::encodedName() const
{
    return zm::lossyASCIIData(m_name);
}

QByteArray ZListItem::data() const
{
    if (m_name.isNull() || m_value.isNull())
        return QByteArray();
    QByteArray out = encodedName();
    if (m_section >= 0)
        out += '*' + QByteArray::number(m_section);
    if (m_extended)
        out += '*';
    out += '=';
    // A value read from a quoted string keeps its escapes; quoting it again
    // would double every backslash each time the field is written back.
    if (m_quotedString && m_value.contains('\\') && isWellEscaped(m_value))
        out += '"' + m_value + '"';
    else
        out += zm::dataByQuotingWithSpecials(m_value, ZHeaderParser::mimeTSpecials());
    return out;
}

int ZListItem::compare(const ZListItem &other) const
{
    if (!m_name.isNull() && !other.m_name.isNull()) {
        const int byName = m_name.compare(other.m_name, Qt::CaseInsensitive);
        if (byName != 0)
            return byName < 0 ? -1 : 1;
    }
    if (m_section != other.m_section)
        return m_section < other.m_section ? -1 : 1;
    return 0;
}

// Reading

namespace {

bool isEightBitByte(const ZToken &token)
{
    return token.type() >= ZToken::special(0x80) && token.type() <= ZToken::special(0xFF);
}

// The rest of an unquoted value that holds raw 8-bit bytes (a UTF-8 file name
// written without quotes): the atoms and 8-bit bytes that follow it with no
// blank between. The tokenizer ends an atom at such a byte, and the value
// was cut there ("R" for "Résumé.pdf"). An ASCII value has none.
QByteArray adjacentUnquotedBytes(ZHeaderParser &parser)
{
    QByteArray bytes;
    for (;;) {
        const QByteArray rest = parser.remainder();
        if (rest.isEmpty() || rest.at(0) == ' ' || rest.at(0) == '\t' || rest.at(0) == '\r' ||
            rest.at(0) == '\n')
            return bytes;
        const auto next = parser.peek();
        if (next->type() != ZToken::Atom && !isEightBitByte(*next))
            return bytes;
        bytes += parser.next()->value();
    }
}

} // namespace

ZMimeParameterList::ZMimeParameterList() = default;

ZMimeParameterList::ZMimeParameterList(const QByteArray &data)
{
    ZHeaderParser parser(data, ZHeaderParser::Delimiters::MIME);
    for (;;) {
        const auto token = parser.next();
        if (token->type() == ZToken::End)
            return;
        if (token->type() == ZToken::special(';'))
            continue;
        if (token->type() == ZToken::Atom) {
            const auto equals = parser.next();
            if (equals->type() == ZToken::special('=')) {
                const auto value = parser.next();
                if (value->type() == ZToken::Atom || value->type() == ZToken::QuotedString ||
                    isEightBitByte(*value)) {
                    const QByteArray bytes = value->type() == ZToken::QuotedString
                                                 ? value->value()
                                                 : value->value() + adjacentUnquotedBytes(parser);
                    if (!token->value().isNull() && !bytes.isNull())
                        m_list.append(ZListItem(token->value(), bytes,
                                                value->type() == ZToken::QuotedString
                                                    ? ZListItem::ValueForm::QuotedString
                                                    : ZListItem::ValueForm::Token));
                    continue;
                }
            }
        }
        ZLog("Illegal MIME header parameter-list '%@'", data);
        return;
    }
}

void ZMimeParameterList::addValue(const QByteArray &value, const QByteArray &name)
{
    if (name.isNull())
        ZException::raise(NSInvalidArgumentException, "attempt to insert nil name");
    if (value.isNull())
        ZException::raise(NSInvalidArgumentException, "attempt to insert nil value for name '%@'",
                          asciiText(name));
    m_list.append(ZListItem(name, value));
}

void ZMimeParameterList::removeValuesForName(const QByteArray &name)
{
    if (name.isNull())
        return;
    removeParameterForName(QString::fromLatin1(name));
}

void ZMimeParameterList::removeParameterForName(const QString &name)
{
    if (name.isNull())
        return;
    for (qsizetype i = m_list.size() - 1; i >= 0; --i) {
        if (m_list[i].name().compare(name, Qt::CaseInsensitive) == 0)
            m_list.removeAt(i);
    }
}

// Decoding

namespace {

using Sections = std::vector<const ZListItem *>;

// The value an item stands for: a quoted string without its escapes (a
// backslash at the very end stays).
QByteArray unescapedValue(const ZListItem &item)
{
    const QByteArray &value = item.value();
    if (!item.isQuotedString() || !value.contains('\\'))
        return value;
    QByteArray out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value.at(i) == '\\' && i + 1 < value.size())
            ++i;
        out += value.at(i);
    }
    return out;
}

// The decoded value of one parameter's sections.
QString decodedSections(Sections sections, const QString &mimeCharset)
{
    std::stable_sort(sections.begin(), sections.end(),
                     [](const ZListItem *a, const ZListItem *b) { return a->compare(*b) < 0; });
    // An unsectioned item hides any sections of the same name; sections are
    // joined in order, gaps and repeats taken as they come.
    const ZListItem &first = *sections.front();
    QByteArray joined;
    if (first.section() < 0) {
        joined = unescapedValue(first);
    } else {
        for (const ZListItem *item : sections)
            joined += unescapedValue(*item);
    }
    if (first.isExtended()) {
        try {
            const QString value = zm::stringByDecodingValue(joined, mimeCharset);
            if (!value.isNull())
                return value;
        } catch (const ZException &e) {
            if (e.name() != ZParseException)
                throw;
            ZLog("%@: %@", kParameterForNameOperation, e);
        }
    }
    return zm::stringByDecodingTextOrAsIs(joined, mimeCharset, kParameterForNameOperation);
}

// The sections of every name, names in list order under their first
// spelling; one pass, so a list of many parameters stays linear.
QList<std::pair<QString, Sections>> groupedSections(const QList<ZListItem> &list)
{
    QList<std::pair<QString, Sections>> groups;
    QHash<QString, qsizetype> indexes;
    for (const ZListItem &item : list) {
        const QString key = item.name().toCaseFolded();
        auto found = indexes.constFind(key);
        if (found == indexes.constEnd()) {
            found = indexes.insert(key, groups.size());
            groups.append({item.name(), Sections()});
        }
        groups[*found].second.push_back(&item);
    }
    return groups;
}

} // namespace

QString ZMimeParameterList::parameterForName(const QString &name, const QString &mimeCharset) const
{
    if (name.isNull())
        return QString();
    Sections sections;
    for (const ZListItem &item : m_list) {
        if (item.name().compare(name, Qt::CaseInsensitive) == 0)
            sections.push_back(&item);
    }
    return sections.empty() ? QString() : decodedSections(std::move(sections), mimeCharset);
}

QStringList ZMimeParameterList::names() const
{
    QStringList names;
    for (const auto &group : groupedSections(m_list))
        names.append(group.first);
    return names;
}

ZMimeParameters ZMimeParameterList::parameters() const
{
    ZMimeParameters parameters;
    for (const auto &group : groupedSections(m_list)) {
        const QString value = decodedSections(group.second, QString());
        if (!value.isNull())
            parameters.insert(group.first, value);
    }
    return parameters;
}

QString ZMimeParameterList::string() const
{
    if (m_list.isEmpty())
        return QString();
    QString text(QLatin1String(""));
    for (const auto &group : groupedSections(m_list)) {
        const QString value = decodedSections(group.second, QString());
        if (!value.isNull())
            text += QStringLiteral("; ") + group.first + u'=' + value;
    }
    return text;
}

// Setting

namespace {

// Where the composed character sequence holding the middle unit starts: the
// first piece of a split ends there. 0 when the text cannot be split.
qsizetype splitPoint(const QString &text)
{
    if (text.isEmpty())
        return 0;
    ZComposedCharacters sequences(text);
    return sequences.rangeOfComposedCharacterSequenceAtIndex(text.size() / 2).location;
}

} // namespace

void ZMimeParameterList::setParameter(const QString &value, const QString &name,
                                      ZParameterEncoding encoding)
{
    if (name.isNull())
        ZException::raise(NSInvalidArgumentException, "attempt to insert nil name");
    removeParameterForName(name);
    if (value.isNull())
        return;

    QString itemName = name;
    while (!itemName.isEmpty() && (itemName.front() == u' ' || itemName.front() == u'\t'))
        itemName.remove(0, 1);
    while (!itemName.isEmpty() && (itemName.back() == u' ' || itemName.back() == u'\t'))
        itemName.chop(1);
    itemName = itemName.toLower();
    const qint64 nameLength = qint64(zb::UTF8StringLength(itemName));

    // Pieces still to write, the next one last. A piece too long for a line
    // is replaced by its two halves, so the sections come out in order.
    QStringList pieces{value};
    qint64 section = -1;
    QString charset;
    try {
        while (!pieces.isEmpty()) {
            const QString piece = pieces.takeLast();
            QByteArray bytes;
            ZListItem::Extended extended = ZListItem::Extended::No;
            if (charset.isEmpty() && isPlainParameterText(piece)) {
                bytes = piece.toLatin1();
            } else if (encoding != ZParameterEncoding::RFC2231) {
                const QString wordCharset =
                    charset.isEmpty() ? zm::preferredMimeCharset(piece) : charset;
                bytes = zm::dataByEncodingTextWithMimeCharset(piece, wordCharset,
                                                              ZMimeHeaderEncodingB);
            } else {
                if (charset.isEmpty()) {
                    charset = zm::preferredMimeCharset(piece);
                    // An us-ascii value is written unescaped, control
                    // characters included; UTF-8 percent-encodes them.
                    if (charset.compare(ZMimeCharsetASCII, Qt::CaseInsensitive) == 0)
                        charset = ZMimeCharsetUTF8;
                }
                bytes = zm::dataByEncodingValueWithAttribute(piece, section <= 0, charset);
                if (bytes.isNull())
                    ZException::raise(ZCharsetNotFoundException,
                                      "'%@' cannot hold the value of parameter '%@'", charset,
                                      itemName);
                extended = ZListItem::Extended::Yes;
            }
            if (encoding == ZParameterEncoding::RFC2231) {
                const qint64 estimate =
                    zm::dataByQuotingWithSpecials(bytes, ZHeaderParser::mimeTSpecials()).size() +
                    nameLength + (section >= 0 ? section / 10 + 2 : 0) +
                    (extended == ZListItem::Extended::Yes ? 1 : 0) + 2;
                const qsizetype split = splitPoint(piece);
                if (estimate > ZMimeHeaderLineMaxLen - 1 && split > 0) {
                    if (section < 0)
                        section = 0;
                    pieces.append(piece.mid(split));
                    pieces.append(piece.first(split));
                    continue;
                }
            }
            m_list.append(ZListItem(itemName, section, extended, bytes));
            if (section >= 0)
                ++section;
        }
    } catch (const ZException &e) {
        if (e.name() != ZCharsetNotFoundException)
            throw;
        zb::raise(ZMessagingException, &e, "%@", e.reason());
    }
}

// Output

QByteArray ZMimeParameterList::foldedDataWithUsedLength(quint64 usedLength) const
{
    if (m_list.isEmpty())
        return QByteArray();
    // Signed room: a line already over the limit, or an item longer than a
    // line, makes every following item start a new line.
    qint64 room = ZMimeHeaderLineMaxLen -
                  qint64(std::min<quint64>(usedLength, quint64(ZMimeHeaderLineMaxLen) + 1));
    QByteArray out("");
    for (const ZListItem &item : m_list) {
        const QByteArray data = item.data();
        if (data.isNull())
            continue;
        const qint64 n = data.size();
        if (room >= n + 2) {
            out += "; " + data;
            room -= n + 2;
        } else {
            out += ";\r\n " + data;
            room = ZMimeHeaderLineMaxLen - 1 - n;
        }
    }
    return out;
}
