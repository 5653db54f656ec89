/*
 * Quotes and unquotes display names and turns an addr-spec into wire bytes. The quoting code is
 * shared by text and bytes: one walk decides whether quotes are needed, using a test for a single
 * unit that the caller passes in, and a second one writes them. Encoding an addr-spec runs in a
 * fixed order: find the comments, refuse a non-ASCII local part, encode the comments, convert the
 * domain, and last check that the result is ASCII.
 */
#include "ZMessage/addresses/ZAddressQuoting.h"

#include <QList>
#include <cstring>

#include "Platform/core/ZException.h"
#include "Platform/text/ZCharacterSet.h"
#include "ZBasic/text/ZIDNExtensions.h"
#include "ZMessage/addresses/ZAddressScanner.h"
#include "ZMessage/codecs/ZEncodedWords.h"
#include "ZMessage/codecs/ZHeaderParser.h"

const QString ZInvalidAddressException = QStringLiteral("ZInvalidAddressException");

namespace {

bool isRFC2822Special(unsigned c)
{
    // strchr also matches the terminating NUL, so 0 is ruled out first. The 0x80 limit matters
    // because strchr narrows its argument to a char: U+0128 would be cut to 0x28 and taken for
    // "(".
    return c != 0 && c < 0x80 && std::strchr(ZHeaderParser::RFC2822Specials(), int(c)) != nullptr;
}

bool isFoldingControl(unsigned c) { return c == '\t' || c == '\n' || c == '\r'; }

bool textUnitNeedsQuoting(char16_t c)
{
    if (isRFC2822Special(c))
        return true;
    // Must come before the control range below, which would otherwise catch TAB, CR and LF.
    if (isFoldingControl(c))
        return false;
    if (c < 0x20 || c == 0x7F)
        return true;
    static const ZCharacterSet &controls = ZCharacterSet::controlCharacterSet();
    return c >= 0x80 && controls.characterIsMember(c);
}

bool byteNeedsQuoting(char byte)
{
    const unsigned c = static_cast<unsigned char>(byte);
    return c >= 0x7F || (c < 0x20 && !isFoldingControl(c)) || isRFC2822Special(c);
}

// Comments and quoted parts are walked so that a name that already holds
// them balanced is left alone; whatever stands outside both must not be a
// special or a control character.
template <typename Units, typename NeedsQuoting>
bool needsQuoting(const Units &units, NeedsQuoting unitNeedsQuoting)
{
    bool inQuotes = false;
    qsizetype depth = 0;
    for (qsizetype i = 0; i < units.size(); ++i) {
        const auto c = units[i];
        const bool escaped = i > 0 && units[i - 1] == '\\';
        // Parentheses count only outside quotes, and quotes only outside comments, so neither can
        // unbalance the other. A ")" with nothing open drops the depth to -1 and settles the
        // answer at once; "a (b" ends the walk with depth 1 and needs quoting too.
        if (!inQuotes && !escaped && c == ')') {
            if (--depth < 0)
                return true;
        } else if (!inQuotes && !escaped && c == '(') {
            ++depth;
        } else if (depth == 0 && !escaped && c == '"') {
            inQuotes = !inQuotes;
        } else if (!inQuotes && depth == 0 && unitNeedsQuoting(c)) {
            return true;
        }
    }
    return inQuotes || depth != 0;
}

template <typename Units> Units quoted(const Units &units)
{
    Units out;
    out.reserve(units.size() + 2);
    out.append('"');
    for (qsizetype i = 0; i < units.size(); ++i) {
        // The text a"b comes out as "a\"b"; unquoted() takes the same backslashes off again.
        if (units[i] == '\\' || units[i] == '"')
            out.append('\\');
        out.append(units[i]);
    }
    out.append('"');
    return out;
}

template <typename Units> Units unquoted(const Units &units)
{
    const qsizetype n = units.size();
    // The length test keeps a lone double quote, which is both first and last unit, from being
    // read as a pair.
    if (n < 2 || units[0] != '"' || units[n - 1] != '"')
        return units;
    if (n == 2)
        return Units("");
    if (!units.contains('\\'))
        return units.mid(1, n - 2);
    Units out;
    out.reserve(n - 2);
    for (qsizetype i = 1; i < n - 1; ++i) {
        // A backslash right before the closing quote escapes nothing and stays.
        if (units[i] == '\\' && i + 1 < n - 1)
            ++i;
        out.append(units[i]);
    }
    return out;
}

bool isASCII(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() > 0x7F)
            return false;
    }
    return true;
}

} // namespace

QString ZQuoteDisplayName(const QString &displayName)
{
    if (displayName.isEmpty() ||
        !needsQuoting(QStringView(displayName), [](QChar c) { return textUnitNeedsQuoting(c.unicode()); }))
        return displayName;
    return quoted(displayName);
}

QString ZUnquoteDisplayName(const QString &displayName)
{
    return unquoted(displayName);
}

QByteArray ZQuoteEncodedDisplayName(const QByteArray &displayName)
{
    if (displayName.isEmpty() || !needsQuoting(displayName, byteNeedsQuoting))
        return displayName;
    return quoted(displayName);
}

QByteArray ZUnquoteEncodedDisplayName(const QByteArray &displayName)
{
    return unquoted(displayName);
}

QByteArray ZEncodeAddrSpec(const QString &addrSpec)
{
    if (addrSpec.isNull())
        return QByteArray();
    if (isASCII(addrSpec))
        return addrSpec.toLatin1();

    // Comments, as the scan from "(" finds them; one never closed runs to the
    // end and ends the search.
    struct Comment {
        // In "a(ü)@b" start is 1, contentEnd is 3 (the closing parenthesis) and end is 4. For an
        // unclosed comment both ends are the text length.
        qsizetype start, end, contentEnd;
        bool nonASCII;
    };
    QList<Comment> comments;
    ZAddressScanner scanner(addrSpec);
    const qsizetype n = addrSpec.size();
    for (qsizetype x = addrSpec.indexOf(u'('); x >= 0;) {
        const qsizetype e = scanner.commentEnd(x);
        const qsizetype contentEnd = e < 0 ? n : e - 1;
        comments.append({x, e < 0 ? n : e, contentEnd,
                         !isASCII(QStringView(addrSpec).sliced(x + 1, contentEnd - x - 1))});
        if (e < 0)
            break;
        // Resuming at the end of the comment skips the parentheses nested in it.
        x = addrSpec.indexOf(u'(', e);
    }
    // Mail must never go to a different mailbox because a local part lost its
    // letters to substitutes, so a local part that is not ASCII is refused
    // before anything else can fail. The local part is what stands outside
    // comments before the first "@" outside them.
    qsizetype next = 0;
    for (qsizetype i = 0; i < n && addrSpec.at(i) != u'@'; ++i) {
        if (next < comments.size() && i == comments.at(next).start) {
            // One less than the end, because the loop's own step then lands on the first unit
            // after the comment.
            i = comments.at(next++).end - 1;
        } else if (addrSpec.at(i).unicode() > 0x7F) {
            ZException::raise(ZInvalidAddressException,
                              "The address \"%@\" cannot be sent: its local part is not ASCII",
                              addrSpec);
        }
    }

    QString text;
    text.reserve(n);
    qsizetype copied = 0;
    for (const Comment &c : comments) {
        if (!c.nonASCII)
            continue;
        // Copies up to and including the "(". The copy resumes at contentEnd, so the ")" arrives
        // with the next piece, and ASCII comments travel unchanged inside these pieces.
        text += QStringView(addrSpec).sliced(copied, c.start + 1 - copied);
        text += QString::fromLatin1(
            zm::dataByEncodingWord(addrSpec.mid(c.start + 1, c.contentEnd - c.start - 1)));
        copied = c.contentEnd;
    }
    text += QStringView(addrSpec).sliced(copied);

    const ZRange domain = zDomainRangeThatNeedsMapping(text, true);
    if (!domain.isNotFound()) {
        const QString ascii = zb::ZB_IDNToASCIIWithOptions(text.mid(domain.location, domain.length),
                                                           zb::ZIDNAAllowUnassigned);
        // A refused domain is left as it stands, so the ASCII check below raises for it.
        if (!ascii.isNull())
            text.replace(domain.location, domain.length, ascii);
    }
    if (!isASCII(text))
        ZException::raise(ZInvalidAddressException,
                          "The address \"%@\" cannot be sent: its domain cannot be written in ASCII",
                          addrSpec);
    return text.toLatin1();
}
