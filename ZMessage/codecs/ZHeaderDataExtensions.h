#pragma once
// Byte-level helpers for header values: quoting and unquoting, folding to the
// header line limit and unfolding, and the Q encoding of RFC 2047 words.
// Pure functions of their arguments; any thread. A result that "is the
// receiver" shares the argument's storage.

#include <QByteArray>
#include <QString>

// The longest encoded word, "=?charset?X?" and "?=" included.
extern const qint64 ZEncodedWordMaxLen; // 75
// The longest header line folding aims for.
extern const qint64 ZMimeHeaderLineMaxLen; // 76
// The longest line of encoded text (RFC 5322 line limit).
extern const qint64 ZEncodedLineMaxLen; // 998

namespace zm {

// True when a byte is CR, LF, a double quote, a backslash, outside 0x21-0x7E,
// or one of the extra specials (a NUL-terminated string; null for none).
// False for empty data.
bool needsQuotingWithSpecials(const QByteArray &data, const char *specials);
// The bytes as a quoted string when needed, else the receiver. Bytes holding
// a quote, backslash, CR or LF are escaped with backslashes (a fold, CR LF
// before a blank, is kept as it is); others are just put between quotes.
QByteArray dataByQuotingWithSpecials(const QByteArray &data, const char *specials);
inline QByteArray dataByQuoting(const QByteArray &data)
{
    return dataByQuotingWithSpecials(data, nullptr);
}
// For data that begins and ends with a double quote, the inside with its
// backslash escapes removed; any other data unchanged.
QByteArray dataByUnquoting(const QByteArray &data);

// Folds each line to at most 76 bytes where blanks allow; usedLength bytes of
// the first line are taken already (the header name and ": "). The line break
// written is the one the data uses (CR LF when it has none). A value without
// blanks that does not fit after the name starts on a continuation line and
// stays whole. A usedLength above 75 gives the receiver.
QByteArray foldedDataWithUsedLength(const QByteArray &data, quint64 usedLength);
// Every line break with the blanks and breaks after it becomes one space.
// Without CR or LF, the receiver.
QByteArray unfoldedData(const QByteArray &data);

// Q encoding (RFC 2047): literal bytes are the printable ASCII characters
// other than "=", "?", "_" and the space, minus specials; a space becomes "_";
// every other byte "=XX" in upper-case hex.
QByteArray dataByEncodingQuotedPrintableHeaderWithSpecials(const QByteArray &data,
                                                           const QString &specials);
// For unstructured text.
QByteArray dataByEncodingQuotedPrintableHeaderText(const QByteArray &data);
// For a word in a phrase: only letters, digits and ! * + - / stay literal.
QByteArray dataByEncodingQuotedPrintableHeaderWord(const QByteArray &data);
// "_" gives a space, "=XX" (either case) that byte; anything else is copied.
QByteArray dataByDecodingQuotedPrintableHeader(const QByteArray &data);

} // namespace zm
