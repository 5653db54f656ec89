#pragma once
// The incremental quoted-printable coders behind the quoted-printable
// streams: bytes in, bytes out, any split of the input giving the output of
// the whole.

#include <QByteArray>
#include <QtGlobal>

// ZQPEncoder: encodes bytes fed in pieces of any size exactly as the whole
// would be: line ends become CR LF, a blank before a line end becomes =20,
// tabs, "=", controls and 8-bit bytes are escaped, lines hold at most
// lineLength - 1 characters before a soft break "=" (escapes never split),
// and a line that begins with "From " begins with "=46rom ". A lineLength
// of 0 makes no soft breaks. Plain value; one thread at a time.
class ZQPEncoder {
public:
    explicit ZQPEncoder(quint64 lineLength = 76);
    // Appends the encoding of len bytes to out; holds back a blank and a
    // possible "From " prefix until the next byte decides.
    void encode(const char *src, quint64 len, QByteArray &out);
    // Appends what is held back and clears it; the column stays.
    void finish(QByteArray &out);

private:
    char *put(char *o, const char *chars, quint64 n);
    char *escape(char *o, unsigned char b);

    quint64 _count = 0;
    quint64 _lineLength;
    bool _gotSpace = false;
    bool _gotCR = false;
    quint64 _escapeCount = 0;
};

// ZQPDecoder: decodes quoted-printable fed in pieces of any size exactly as
// the whole would be: escapes in either case, soft breaks (= LF, = CR LF,
// = CR) dropped, blanks before a line end or the end dropped, a malformed
// escape kept as it is. Plain value; one thread at a time.
class ZQPDecoder {
public:
    // Appends the decoded bytes of len input bytes to out.
    void decode(const char *src, quint64 len, QByteArray &out);
    // Ends the input: appends what an unfinished escape leaves; false when
    // the input ended inside an escape.
    bool finish(QByteArray &out);

private:
    enum class State { Text, Spaces, Equals, EqualsDigit };
    char *step(char *o, unsigned char b);

    State _state = State::Text;
    quint64 _numberOfSpaces = 0;
    unsigned char _digit = 0;
};
