#pragma once
// Header text to bytes and back: whole header texts that mix plain text and
// RFC 2047 encoded words, encoded words themselves (B or Q per charset, at
// most 75 characters each), RFC 2231 extended parameter values, and the
// conversion between text and bytes in MIME charsets, with byte repair for
// the Japanese encodings and UTF-8.
//
// A non-empty charset given to a decoding function forces that charset over
// the charsets named inside encoded words and RFC 2231 values (the charset
// the user picked for viewing a message). Pure functions of their arguments;
// any thread.
//
// One source per job: charsets in ZMimeCharsetText.cpp, reading encoded
// words in ZEncodedWords.cpp, writing them in ZEncodedWordWriting.cpp, RFC
// 2231 values in ZExtendedParameterValues.cpp.

#include <QByteArray>
#include <QString>

#include "Platform/text/ZStringEncoding.h"

extern const QString ZParseException;               // a malformed encoded word or RFC 2231 value
extern const QString ZUnsupportedEncodingException; // an encoding other than B or Q, or a transfer encoding name
extern const QString ZCharsetNotFoundException;     // no charset can hold a text

namespace zm {

// Bytes to text in a MIME charset: null for null data, empty for empty data.
// An empty charset reads ISO-2022-JP when the bytes hold an ESC, ASCII when
// they are all ASCII, and the default decoding charset otherwise.
// "auto-detect-jp" guesses among the Japanese encodings. A charset this
// system lacks reads as ISO-2022-JP, ASCII or ISO Latin 1 (logged). Bytes
// that are still invalid after repair become U+FFFD rather than losing the
// whole text.
QString stringWithData(const QByteArray &data, const QString &mimeCharset);
inline QString initWithData(const QByteArray &data, const QString &mimeCharset)
{
    return stringWithData(data, mimeCharset);
}
// The first charset of the charset manager that holds the whole text; raises
// ZCharsetNotFoundException "Appropriate charset not found" when none does.
QString preferredMimeCharset(const QString &string);
// Text to bytes; null when the charset is unknown or, without lossy
// conversion, cannot hold the text. With escapeFromLine, a line of a 7-bit
// stateful charset (ISO-2022-JP, -CN, -KR) that would begin with "From " gets
// a harmless shift sequence in front.
QByteArray dataUsingMimeCharset(const QString &string, const QString &mimeCharset,
                                bool allowLossyConversion = false, bool escapeFromLine = false);
// The Japanese encoding the bytes most likely use (Shift JIS before EUC-JP),
// or ZNotFoundStringEncoding. Always one that decodes here: a guess without a
// converter (Shift JIS X0213, an ISO-2022-JP extension) gives the family it
// extends (Shift JIS, ISO-2022-JP).
ZStringEncoding guessedJapaneseStringEncodingFromData(const QByteArray &data);

// A raw header text with encoded words decoded: null for null data, empty for
// empty data. Blanks between two encoded words, and before the first, are
// dropped; adjacent words of one charset and encoding are decoded as one run
// of bytes, so a character split over two words reads whole. Incomplete
// words stay plain text; malformed ones are kept as their ASCII bytes. Bytes
// outside encoded words, without a charset given, read as UTF-8 when they
// are valid UTF-8, else as stringWithData reads them. What went wrong is
// logged once for the whole text. Raises ZUnsupportedEncodingException for
// an encoding letter other than B or Q.
QString stringByDecodingText(const QByteArray &data, const QString &mimeCharset);
// The same, but a text holding an encoding letter other than B or Q is read
// as plain text, no word decoded, instead of raising; with an operation
// name, that is logged as "operation: exception" first. Never raises.
QString stringByDecodingTextOrAsIs(const QByteArray &data, const QString &mimeCharset,
                                   const char *operation = nullptr);
// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool isValidUTF8(QByteArrayView bytes);
// One encoded word, "=?" to "?=". Raises ZParseException "Illegal format of
// encoded-word" or ZUnsupportedEncodingException. A word whose text does not
// decode gives a null text.
QString stringByDecodingWord(const QByteArray &word, const QString &mimeCharset);

// Unstructured header text as ASCII bytes, runs of words holding non-ASCII
// or line-break characters turned into encoded words. mimeEncoding: 0 the
// charset's own header form, 2 B, anything else Q. An empty charset takes
// preferredMimeCharset (which may raise).
QByteArray dataByEncodingTextWithMimeCharset(const QString &string, const QString &mimeCharset,
                                             qint64 mimeEncoding);
inline QByteArray dataByEncodingText(const QString &string)
{
    return dataByEncodingTextWithMimeCharset(string, QString(), 0);
}
// The whole text as encoded words (joined by CR LF and a space when one is
// not enough), or its ASCII bytes when it needs none. encodingWord selects
// the stricter Q alphabet of a phrase word.
QByteArray dataByEncodingWordWithMimeCharset(const QString &string, const QString &mimeCharset,
                                             qint64 mimeEncoding, bool encodingWord = true);
inline QByteArray dataByEncodingWord(const QString &string)
{
    return dataByEncodingWordWithMimeCharset(string, QString(), 0, true);
}

// An RFC 2231 extended value (charset'language'percent-encoded): null for
// null data. Raises ZParseException "Illegal format of extended-initial-value"
// when an apostrophe is missing.
QString stringByDecodingValue(const QByteArray &data, const QString &mimeCharset);
// The text as an RFC 2231 value: plain ASCII for us-ascii text, else the
// bytes in the charset with every byte but letters and digits as %XX, after
// "charset''" when withAttribute. Null when the charset cannot hold the text.
QByteArray dataByEncodingValueWithAttribute(const QString &string, bool withAttribute,
                                            const QString &mimeCharset = QString());

} // namespace zm
