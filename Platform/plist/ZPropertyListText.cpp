// The old text form of property lists, read only: dictionaries
// { key = value; ... }, arrays ( value, ... ), quoted strings with C-like
// escapes, unquoted strings of letters, digits and _$+/:.-, data <0fbd 77>,
// and // and /* */ comments. Every value is a string, a dictionary, an array
// or data. Hand-written key-binding files use this form.
//
// The strings-file form is a dictionary without its braces: entries
// key = value; (or key; for a key that is its own value) up to the end of
// the text, and nothing at all for an empty one. The Keymap pane writes
// the user's key bindings so.
//
// No recursion: containers are kept on an explicit stack, bounded by the
// nesting depth every form has.
#include "Platform/plist/ZPropertyList.h"

#include <QStringDecoder>
#include <cctype>
#include <vector>

#include "Platform/core/ZFormat.h"
#include "Platform/plist/ZPropertyListCodecs.h"

namespace zplatform::plist {

namespace {

bool isUnquotedCharacter(char16_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '$' || c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
}

bool isHexDigit(char16_t c)
{
    // isxdigit is undefined for values outside the range of an unsigned char, so wider characters
    // are turned away first.
    return c < 0x80 && std::isxdigit(int(c));
}

// Parses one text from start to end; m_pos moves forward through it and is also the place that
// errors report. Use an object for a single read().
class TextReader {
public:
    explicit TextReader(QString text) : m_text(std::move(text)) {}

    QVariant read()
    {
        // What the grammar allows next. The states ending in OrClose also accept the closing
        // bracket, which lets an empty container and a comma before ")" through.
        enum class Expect { Value, KeyOrClose, ValueOrClose, Equals, Semicolon, CommaOrClose, End };
        struct Frame {
            bool isDictionary;
            QVariantMap map;
            QVariantList list;
            QString key;
        };
        std::vector<Frame> stack;
        QVariant result;
        Expect expect = Expect::Value;
        // The outermost frame is a strings file's dictionary, closed by the
        // end of the text rather than a brace.
        bool stringsFile = false;
        // True while the strings file's own dictionary is on top; containers nested inside it
        // follow the ordinary rules.
        auto isStringsFileFrame = [&] { return stringsFile && stack.size() == 1; };
        // Puts a finished value into its container, or makes it the result.
        auto place = [&](QVariant value) {
            if (stack.empty()) {
                // A string at the top followed by "=" or ";" opens a strings file.
                skipSpaceAndComments();
                // For "a" = "b"; the string "a" turns out to be a key: a frame is pushed with it
                // as the pending key, and the "=" is left for the main loop. For "a"; the entry is
                // complete at once. A string followed by anything else is the result itself.
                if (value.typeId() == QMetaType::QString && !atEnd() && (peek() == '=' || peek() == ';')) {
                    stringsFile = true;
                    stack.push_back(Frame{true, {}, {}, value.toString()});
                    expect = Expect::Equals;
                    if (peek() == ';') {
                        stack.back().map.insert(stack.back().key, value);
                        expect = Expect::Semicolon;
                    }
                    return;
                }
                result = std::move(value);
                expect = Expect::End;
            } else if (!stack.back().isDictionary) {
                stack.back().list.append(std::move(value));
                expect = Expect::CommaOrClose;
            } else if (expect == Expect::KeyOrClose) {
                stack.back().key = value.toString();
                expect = Expect::Equals;
                // "key;" in a strings file: the key is its own value.
                skipSpaceAndComments();
                // Not accepted inside braces, where a key must be followed by "=".
                if (isStringsFileFrame() && !atEnd() && peek() == ';') {
                    stack.back().map.insert(stack.back().key, value);
                    expect = Expect::Semicolon;
                }
            } else {
                stack.back().map.insert(stack.back().key, std::move(value));
                expect = Expect::Semicolon;
            }
        };
        auto close = [&] {
            Frame frame = std::move(stack.back());
            stack.pop_back();
            place(frame.isDictionary ? QVariant(frame.map) : QVariant(frame.list));
        };

        // Each round skips space and comments, then handles one token according to expect. The
        // continue statements inside the switch go on with this loop.
        for (;;) {
            skipSpaceAndComments();
            if (atEnd()) {
                // The text may end only between entries here; a last entry without its ";" is
                // still waiting in Semicolon and fails as an unexpected end.
                if (isStringsFileFrame() && expect == Expect::KeyOrClose)
                    return stack.back().map;
                // Nothing but space and comments: a strings file without entries.
                if (stack.empty() && expect == Expect::Value)
                    return QVariantMap();
                if (expect != Expect::End)
                    fail(QStringLiteral("unexpected end"));
                return result;
            }
            const char16_t c = peek();
            switch (expect) {
            case Expect::End:
                fail(QStringLiteral("text after the value"));
            case Expect::Equals:
                if (c != '=')
                    fail(QStringLiteral("\"=\" expected"));
                ++m_pos;
                expect = Expect::Value;
                continue;
            case Expect::Semicolon:
                // A missing ";" before the closing brace is forgiven.
                if (c == '}' && !isStringsFileFrame()) {
                    ++m_pos;
                    close();
                } else if (c == ';') {
                    ++m_pos;
                    expect = Expect::KeyOrClose;
                } else {
                    fail(QStringLiteral("\";\" expected"));
                }
                continue;
            case Expect::CommaOrClose:
                ++m_pos;
                if (c == ')')
                    close();
                else if (c == ',')
                    expect = Expect::ValueOrClose;
                else
                    fail(QStringLiteral("\",\" or \")\" expected"));
                continue;
            case Expect::KeyOrClose:
                if (c == '}' && !isStringsFileFrame()) {
                    ++m_pos;
                    close();
                } else if (c == '"' || isUnquotedCharacter(c)) {
                    place(readString());
                } else {
                    fail(QStringLiteral("dictionary key expected"));
                }
                continue;
            case Expect::ValueOrClose:
                // Reached after "(" and after a comma, so ( ) and (a, b, ) are both accepted,
                // while (a,,b) fails as a missing value.
                if (c == ')') {
                    ++m_pos;
                    close();
                    continue;
                }
                [[fallthrough]];
            case Expect::Value:
                if (c == '{' || c == '(') {
                    // The frame of a strings file counts as a level too, so brackets inside one
                    // can nest one level less.
                    if (int(stack.size()) >= ZPropertyList::maxNestingDepth)
                        fail(QStringLiteral("nested too deeply"));
                    ++m_pos;
                    stack.push_back(Frame{c == '{', {}, {}, {}});
                    expect = c == '{' ? Expect::KeyOrClose : Expect::ValueOrClose;
                } else if (c == '<') {
                    place(readData());
                } else if (c == '"' || isUnquotedCharacter(c)) {
                    place(readString());
                } else {
                    fail(QStringLiteral("value expected"));
                }
                continue;
            }
        }
    }

private:
    bool atEnd() const { return m_pos >= m_text.size(); }
    // Callers must have ruled out atEnd().
    char16_t peek() const { return m_text.at(m_pos).unicode(); }

    // Line and column are worked out from the start of the text here, on failure, so normal
    // parsing does not track them. Both count from 1, and the column counts UTF-16 units.
    [[noreturn]] void fail(const QString &what) const
    {
        qsizetype line = 1, column = 1;
        for (qsizetype i = 0; i < m_pos && i < m_text.size(); ++i) {
            if (m_text.at(i) == QLatin1Char('\n')) {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        raiseMalformed(zFormat("%@ at line %lld, column %lld", what, qint64(line), qint64(column)));
    }

    void skipSpaceAndComments()
    {
        while (!atEnd()) {
            const char16_t c = peek();
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++m_pos;
            } else if (c == '/' && m_pos + 1 < m_text.size() && m_text.at(m_pos + 1) == QLatin1Char('/')) {
                // Stops at the newline, which the next round skips as space.
                while (!atEnd() && peek() != '\n')
                    ++m_pos;
            } else if (c == '/' && m_pos + 1 < m_text.size() && m_text.at(m_pos + 1) == QLatin1Char('*')) {
                const qsizetype end = m_text.indexOf(QLatin1String("*/"), m_pos + 2);
                if (end < 0)
                    fail(QStringLiteral("unterminated comment"));
                m_pos = end + 2;
            } else {
                return;
            }
        }
    }

    // The caller has seen a quote or an unquoted character, so an unquoted string has at least one
    // character and the parse moves on.
    QString readString()
    {
        if (peek() != '"') {
            const qsizetype start = m_pos;
            while (!atEnd() && isUnquotedCharacter(peek()))
                ++m_pos;
            return m_text.mid(start, m_pos - start);
        }
        ++m_pos;
        QString text;
        for (;;) {
            if (atEnd())
                fail(QStringLiteral("unterminated string"));
            const char16_t c = peek();
            ++m_pos;
            if (c == '"')
                return text;
            if (c != '\\') {
                text += QChar(c);
                continue;
            }
            if (atEnd())
                fail(QStringLiteral("unterminated string"));
            const char16_t e = peek();
            ++m_pos;
            switch (e) {
            case 'a': text += QChar(u'\a'); break;
            case 'b': text += QChar(u'\b'); break;
            case 'f': text += QChar(u'\f'); break;
            case 'n': text += QChar(u'\n'); break;
            case 'r': text += QChar(u'\r'); break;
            case 't': text += QChar(u'\t'); break;
            case 'v': text += QChar(u'\v'); break;
            case 'U':
            case 'u': {
                // All four digits are checked before any is taken, so a short escape is an error.
                // A character beyond 16 bits takes two escapes, one for each surrogate:
                // \Ud83d\Ude00.
                for (int i = 0; i < 4; ++i)
                    if (m_pos + i >= m_text.size() || !isHexDigit(m_text.at(m_pos + i).unicode()))
                        fail(QStringLiteral("bad \\U escape"));
                text += QChar(char16_t(m_text.mid(m_pos, 4).toUShort(nullptr, 16)));
                m_pos += 4;
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    // Up to three octal digits: one byte of the text's encoding,
                    // taken as Latin-1.
                    int value = e - '0';
                    // One digit is already taken, so at most two more follow: \351 gives 3 * 64 +
                    // 5 * 8 + 1 = 233, an e with an acute accent. The mask below keeps one byte,
                    // so \777 (511) becomes 255.
                    for (int i = 0; i < 2 && !atEnd() && peek() >= '0' && peek() <= '7'; ++i)
                        value = value * 8 + (peek() - '0'), ++m_pos;
                    text += QChar(char16_t(value & 0xFF));
                } else {
                    text += QChar(e); // \" \\ and any other character stand for themselves
                }
            }
        }
    }

    // Collects the digits first and converts them together, so spaces and comments may fall
    // anywhere, even within a byte: <0fbd 77> becomes the three bytes 0F BD 77.
    QByteArray readData()
    {
        ++m_pos;
        QByteArray digits;
        for (;;) {
            skipSpaceAndComments();
            if (atEnd())
                fail(QStringLiteral("unterminated data"));
            const char16_t c = peek();
            ++m_pos;
            if (c == '>') {
                // Half a byte at the end is refused here, as fromHex would not report it.
                if (digits.size() % 2)
                    fail(QStringLiteral("odd number of hexadecimal digits in data"));
                return QByteArray::fromHex(digits);
            }
            // fromHex skips characters that are not digits, so they have to be caught before they
            // reach it.
            if (!isHexDigit(c))
                fail(QStringLiteral("bad character in data"));
            digits.append(char(c));
        }
    }

    QString m_text;
    qsizetype m_pos = 0;
};

} // namespace

// "<" is left out because XML starts with it. Data or an unquoted word at the top is therefore not
// recognised here, although TextReader can parse both. Empty or blank input gives false.
bool looksLikeText(const QByteArray &bytes)
{
    // Steps over a UTF-8 byte order mark.
    qsizetype i = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (i < bytes.size() && (bytes.at(i) == ' ' || bytes.at(i) == '\t' || bytes.at(i) == '\n' ||
                                bytes.at(i) == '\r'))
        ++i;
    if (i >= bytes.size())
        return false;
    const char c = bytes.at(i);
    return c == '{' || c == '(' || c == '"' ||
           (c == '/' && i + 1 < bytes.size() && (bytes.at(i + 1) == '/' || bytes.at(i + 1) == '*'));
}

QVariant readText(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Storing the result in a QString runs the decoding here, so hasError() below covers the whole
    // input.
    QString text = decoder(bytes);
    if (decoder.hasError())
        raiseMalformed(QStringLiteral("the text form is not UTF-8"));
    // A byte order mark left in the text would be taken for neither space nor a value, and the
    // parse would fail on it.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return TextReader(std::move(text)).read();
}

} // namespace zplatform::plist
