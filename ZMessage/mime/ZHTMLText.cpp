/*
 * Converts HTML bytes to plain text in two stages: decodeDocument settles on one charset and
 * decodes, then Stripper walks the text once from left to right. At each position Stripper calls
 * tag, reference or character, and each returns the index to go on from. These steps share the
 * output and a pending-space flag; outside "pre", white space only sets the flag, and append()
 * writes a single space once more text follows on the same line.
 */
#include "ZMessage/mime/ZHTMLText.h"

#include <QSet>

#include "ZMessage/codecs/ZEncodedWords.h"

namespace {

// How far into a document its charset declaration is looked for.
constexpr qsizetype kCharsetSearchBytes = 4096;
// The longest character reference read ("&thetasym;" and "&#x10FFFF;" fit).
constexpr qsizetype kMaxReferenceLength = 10;

// Has no upper-case range because declaredCharset lower-cases the bytes before it scans them.
bool isCharsetByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' ||
           c == ':';
}

// A plain byte search that does not parse tags, so it reads both charset="UTF-8" and
// content="text/html; charset=utf-8" as "utf-8".
QString declaredCharset(const QByteArray &html)
{
    const QByteArray head = html.left(kCharsetSearchBytes).toLower();
    for (qsizetype at = head.indexOf("charset"); at >= 0; at = head.indexOf("charset", at + 7)) {
        qsizetype i = at + 7;
        while (i < head.size() && (head.at(i) == ' ' || head.at(i) == '\t'))
            ++i;
        // The word may turn up without a value, as in ordinary text; the search then moves on past
        // its seven letters to the next one.
        if (i >= head.size() || head.at(i) != '=') continue;
        ++i;
        while (i < head.size() && (head.at(i) == ' ' || head.at(i) == '"' || head.at(i) == '\''))
            ++i;
        const qsizetype start = i;
        while (i < head.size() && isCharsetByte(head.at(i)))
            ++i;
        if (i > start) return QString::fromLatin1(head.mid(start, i - start));
    }
    return QString();
}

// The first source that answers wins: a byte order mark, the charset of the MIME header, the
// document's own declaration, then a check for valid UTF-8. Failing these, stringWithData gets a
// null charset name. The mark is cut off before decoding so that it does not become a character of
// the text.
QString decodeDocument(const QByteArray &html, const QString &mimeCharset)
{
    if (html.startsWith("\xEF\xBB\xBF"))
        return zm::stringWithData(html.mid(3), QStringLiteral("utf-8"));
    if (html.startsWith("\xFF\xFE"))
        return zm::stringWithData(html.mid(2), QStringLiteral("utf-16le"));
    if (html.startsWith("\xFE\xFF"))
        return zm::stringWithData(html.mid(2), QStringLiteral("utf-16be"));
    if (!mimeCharset.isEmpty()) return zm::stringWithData(html, mimeCharset);
    const QString declared = declaredCharset(html);
    if (!declared.isEmpty()) return zm::stringWithData(html, declared);
    if (zm::isValidUTF8(html)) return zm::stringWithData(html, QStringLiteral("utf-8"));
    return zm::stringWithData(html, QString());
}

// A null answer tells reference() to treat the "&" as ordinary text. Names are matched with case,
// so "AMP" is not found. "#x20AC" and "#8364" both give the euro sign, as 0x20AC is 8364.
QString characterForReference(QStringView name)
{
    static const QHash<QString, QString> named = {
        {QStringLiteral("amp"), QStringLiteral("&")},
        {QStringLiteral("lt"), QStringLiteral("<")},
        {QStringLiteral("gt"), QStringLiteral(">")},
        {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")},
        {QStringLiteral("nbsp"), QStringLiteral("\u00A0")},
        {QStringLiteral("copy"), QStringLiteral("\u00A9")},
        {QStringLiteral("reg"), QStringLiteral("\u00AE")},
        {QStringLiteral("hellip"), QStringLiteral("\u2026")},
        {QStringLiteral("mdash"), QStringLiteral("\u2014")},
        {QStringLiteral("ndash"), QStringLiteral("\u2013")},
        {QStringLiteral("euro"), QStringLiteral("\u20AC")},
    };
    if (name.startsWith(QLatin1Char('#'))) {
        bool ok = false;
        const bool hex =
            name.size() > 1 && (name.at(1) == QLatin1Char('x') || name.at(1) == QLatin1Char('X'));
        const uint code = hex ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
        if (!ok) return QString();
        // Zero, surrogates and values above 0x10FFFF get the replacement character instead of
        // null, so the whole reference is consumed and not shown as typed.
        if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return QString(QChar(QChar::ReplacementCharacter));
        const char32_t c = char32_t(code);
        // A code above 0xFFFF becomes two QChars here, which a single QChar could not hold.
        return QString::fromUcs4(&c, 1);
    }
    return named.value(name.toString());
}

// Elements that stand on lines of their own.
bool isBlockElement(const QString &name)
{
    static const QSet<QString> blocks = {
        QStringLiteral("address"), QStringLiteral("article"), QStringLiteral("blockquote"),
        QStringLiteral("center"),  QStringLiteral("dd"),      QStringLiteral("div"),
        QStringLiteral("dl"),      QStringLiteral("dt"),      QStringLiteral("footer"),
        QStringLiteral("form"),    QStringLiteral("h1"),      QStringLiteral("h2"),
        QStringLiteral("h3"),      QStringLiteral("h4"),      QStringLiteral("h5"),
        QStringLiteral("h6"),      QStringLiteral("header"),  QStringLiteral("hr"),
        QStringLiteral("li"),      QStringLiteral("ol"),      QStringLiteral("p"),
        QStringLiteral("section"), QStringLiteral("table"),   QStringLiteral("title"),
        QStringLiteral("tr"),      QStringLiteral("ul"),
    };
    return blocks.contains(name);
}

// Keeps a reference to the text, which must outlive it, and serves for one run() since the output
// and state are not reset. Each handler returns an index beyond the one it was given, which is
// what ends the loop in run().
class Stripper {
public:
    explicit Stripper(const QString &text) : m_text(text) { m_out.reserve(text.size()); }

    QString run()
    {
        const qsizetype n = m_text.size();
        qsizetype i = 0;
        while (i < n) {
            const QChar c = m_text.at(i);
            if (c == QLatin1Char('<'))
                i = tag(i);
            else if (c == QLatin1Char('&'))
                i = reference(i);
            else
                i = character(i);
        }
        // Blocks that close at the end of the document leave line breaks behind; they are trimmed
        // here.
        while (!m_out.isEmpty() && m_out.back().isSpace())
            m_out.chop(1);
        return m_out;
    }

private:
    void append(const QString &s)
    {
        // No space is written at the start of the output or of a line. In "a <b> b" the white
        // space on both sides of the tag comes out as one space: "a b".
        if (m_pendingSpace && !m_out.isEmpty() && m_out.back() != QLatin1Char('\n'))
            m_out += QLatin1Char(' ');
        m_pendingSpace = false;
        m_out += s;
    }

    // Ends the current line and makes sure `lines` line breaks stand there.
    void breakLine(int lines)
    {
        m_pendingSpace = false;
        while (!m_out.isEmpty() &&
               (m_out.back() == QLatin1Char(' ') || m_out.back() == QLatin1Char('\t')))
            m_out.chop(1);
        // A block that opens the document adds no blank lines before the first text.
        if (m_out.isEmpty()) return;
        int present = 0;
        // Breaks already there count towards the request: after "</div>" has left one, "<p>" asks
        // for two and adds just one.
        for (qsizetype k = m_out.size() - 1; k >= 0 && m_out.at(k) == QLatin1Char('\n'); --k)
            ++present;
        for (; present < lines; ++present)
            m_out += QLatin1Char('\n');
    }

    qsizetype character(qsizetype i)
    {
        const QChar c = m_text.at(i);
        if (m_preDepth > 0) {
            // Preformatted text goes straight to the output with its spaces and line breaks;
            // dropping the carriage return makes CR LF a single break.
            if (c != QLatin1Char('\r')) m_out += c;
        } else if (c.isSpace()) {
            m_pendingSpace = true;
        } else {
            append(QString(c));
        }
        return i + 1;
    }

    qsizetype reference(qsizetype i)
    {
        // With "&" at index 0 the limit is 12, so the ";" may stand at index 11 at the latest,
        // after ten characters. The bound keeps each stray "&" from scanning the rest of the text.
        const qsizetype limit = qMin(m_text.size(), i + 2 + kMaxReferenceLength);
        qsizetype end = i + 1;
        while (end < limit && m_text.at(end) != QLatin1Char(';'))
            ++end;
        if (end < limit && end > i + 1) {
            const QString decoded =
                characterForReference(QStringView(m_text).mid(i + 1, end - i - 1));
            if (!decoded.isEmpty()) {
                append(decoded);
                return end + 1;
            }
        }
        // Only the "&" is consumed, and what follows is read as usual, so "AT&T" comes out
        // unchanged.
        append(QStringLiteral("&"));
        return i + 1;
    }

    // Skips to the end of the text after `from` that closes what opened
    // there; a text that never closes it drops the rest of the document.
    qsizetype skipPast(const QString &closing, qsizetype from)
    {
        const qsizetype at = m_text.indexOf(closing, from, Qt::CaseInsensitive);
        return at < 0 ? m_text.size() : at + closing.size();
    }

    qsizetype tag(qsizetype i)
    {
        const qsizetype n = m_text.size();
        // Comments are handled before other tags because they may hold a ">" that does not end
        // them.
        if (QStringView(m_text).mid(i, 4) == QLatin1String("<!--"))
            return skipPast(QStringLiteral("-->"), i + 4);
        const QChar next = i + 1 < n ? m_text.at(i + 1) : QChar();
        // In "a < b" a space follows the "<", so it is kept as text.
        const bool opensTag = next.isLetter() || next == QLatin1Char('/') ||
                              next == QLatin1Char('!') || next == QLatin1Char('?');
        // Once no ">" follows, none ever will: every later "<" is text.
        const qsizetype gt = opensTag && !m_noTagEnd ? m_text.indexOf(QLatin1Char('>'), i + 1) : -1;
        if (gt < 0) {
            // Set only after a search has failed; a "<" that opens no tag was not searched for and
            // proves nothing. Without this flag, many unclosed tags would each scan to the end.
            m_noTagEnd = m_noTagEnd || opensTag;
            append(QStringLiteral("<"));
            return i + 1;
        }
        qsizetype k = i + 1;
        const bool closing = m_text.at(k) == QLatin1Char('/');
        if (closing) ++k;
        const qsizetype nameStart = k;
        // Digits belong to names such as "h1". In "<!DOCTYPE html>" the "!" stops the scan at
        // once, and the empty name drops the tag without effect.
        while (k < gt && (m_text.at(k).isLetterOrNumber()))
            ++k;
        const QString name = m_text.mid(nameStart, k - nameStart).toLower();
        if (!closing && (name == QLatin1String("script") || name == QLatin1String("style"))) {
            // The closing text is sought without its ">", so "</script >" is found too; the ">" is
            // then looked for separately. The code or style rules in between never reach the
            // output.
            const qsizetype end = skipPast(QStringLiteral("</") + name, gt + 1);
            if (end >= n) return n;
            const qsizetype close = m_text.indexOf(QLatin1Char('>'), end);
            return close < 0 ? n : close + 1;
        }
        if (name == QLatin1String("br")) {
            m_pendingSpace = false;
            // Adds a break each time, so two "br" in a row leave an empty line, whereas breakLine
            // only tops up to the number asked for.
            m_out += QLatin1Char('\n');
        } else if (name == QLatin1String("pre")) {
            breakLine(1);
            // Nested "pre" elements are counted. A stray "</pre>" stops at zero; a negative depth
            // would make the next "<pre>" have no effect.
            m_preDepth = closing ? qMax(0, m_preDepth - 1) : m_preDepth + 1;
        } else if (name == QLatin1String("p")) {
            // Opening and closing tags both ask for two breaks, so "</p><p>" gives one blank line,
            // not two.
            breakLine(2);
        } else if (isBlockElement(name)) {
            breakLine(1);
        } else if (name == QLatin1String("td") || name == QLatin1String("th")) {
            // Cells of a row stay on one line, parted by a single space.
            m_pendingSpace = true;
        }
        return gt + 1;
    }

    const QString &m_text;
    QString m_out;
    bool m_pendingSpace = false;
    bool m_noTagEnd = false;
    int m_preDepth = 0;
};

} // namespace

namespace zm {

QString plainTextFromHTML(const QByteArray &html, const QString &mimeCharset)
{
    // Empty input answers an empty string that is not null.
    if (html.isEmpty()) return QString(QLatin1String(""));
    const QString text = decodeDocument(html, mimeCharset);
    return Stripper(text).run();
}

} // namespace zm
