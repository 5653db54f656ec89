#pragma once
// ZHeaderParser cuts the raw bytes of a structured header value into tokens:
// atoms (an RFC 2047 encoded word is one atom), quoted strings, comments and
// single special characters, under the RFC 2822 specials or the MIME
// tspecials. It works on bytes, not text, and steps over ISO-2022-JP two-byte
// segments whole, so Japanese text written without encoded words never ends a
// token in the middle of a character. ZToken is one token.
//
// A parser is made over one value, read forward with next() (peek() looks
// ahead) until a token of kind ZToken::End, and dropped. Nothing raises:
// unterminated comments and quoted strings are logged and take the rest of
// the value. A parser and its tokens belong to one thread at a time.

#include <QByteArray>
#include <memory>

#include "Platform/runtime/ZObject.h"

class ZToken : public ZObject {
    Z_OBJECT(ZToken)
public:
    // Token kinds. Any other kind is a single byte standing alone: a special,
    // a control byte, DEL, a byte of 0x80-0xFF or an ESC that starts no
    // ISO-2022-JP segment; the kind is the byte's unsigned value
    // (special(';'), 59, for ";").
    enum class Kind : qint64 {
        Atom = -1,         // value: the atom; a whole encoded word from "=?" to "?="
        QuotedString = -2, // value: between the quotes, escapes kept
        Comment = -3,      // value: between the outer parentheses
        End = -4,          // value: null
    };
    using enum Kind;
    // The kind of a byte standing alone.
    static constexpr Kind special(unsigned char byte) { return Kind(byte); }

    // A token of kind End with a null value.
    ZToken();
    ZToken(Kind type, const QByteArray &value);
    static std::shared_ptr<ZToken> tokenWithType(Kind type, const QByteArray &value);
    // The one shared end token of the process.
    static std::shared_ptr<ZToken> endToken();

    Kind type() const { return m_type; }
    const QByteArray &value() const { return m_value; }
    QString description() const override;

private:
    Kind m_type;
    QByteArray m_value;
};

class ZHeaderParser : public ZObject {
    Z_OBJECT(ZHeaderParser)
public:
    // The special characters that end an atom and stand alone. A value
    // outside the two (read from elsewhere) counts as MIME.
    enum class Delimiters : qint64 { RFC2822 = 0, MIME = 1 };

    // Comments are returned as tokens unless skipsComment.
    ZHeaderParser();
    explicit ZHeaderParser(const QByteArray &data, Delimiters delimiterType = Delimiters::RFC2822,
                           bool skipsComment = false);

    // The token after the last one next() returned (the first at the start).
    std::shared_ptr<ZToken> next();
    // The token after the last one peek() or next() returned, without moving
    // next(): successive peeks walk forward.
    std::shared_ptr<ZToken> peek();
    // The bytes from after the last token next() returned to the end (blanks
    // included), or a null array when no byte follows.
    QByteArray remainder() const;

    // The two special sets, NUL-terminated.
    static const char *RFC2822Specials();
    static const char *mimeTSpecials();

private:
    std::shared_ptr<ZToken> nextToken();
    // Moves m_currentLoc to the first byte at or after it that is not a space,
    // tab, CR or LF; answers it, or ZNotFound (m_currentLoc then at the end).
    qint64 skipWhitespaceAndNewline();
    // Moves m_currentLoc past an ISO-2022-JP two-byte segment that starts
    // there (ESC $ @ or ESC $ B up to ESC ( B or ESC ( J; an unclosed one runs
    // to the end); leaves it alone when none starts there.
    qint64 skipISO2022JPMultiByteCharacters();
    bool isSpecial(unsigned char c) const;
    qint64 atomEnd(qint64 from);

    QByteArray m_data;
    const char *m_delimiters;
    qint64 m_currentLoc = 0;
    qint64 m_nextLoc = 0;
    qint64 m_peekLoc = 0;
    bool m_skipsComment = false;
};
