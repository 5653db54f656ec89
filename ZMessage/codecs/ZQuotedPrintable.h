#pragma once
// Quoted-printable (RFC 2045) over whole buffers, the incremental encoder and
// decoder that the quoted-printable streams drive, and the two hex helpers.
// The buffer encoder leaves "From " escaping to its caller; the incremental
// encoder does it. Neither coder raises: malformed escapes pass through.

#include <QByteArray>
#include <QtGlobal>

// Writes the byte as two upper-case hex digits.
void encode_2bytehex(char *dst, unsigned char byte);
// The byte two hex digits (either case) spell; the digits must be hex.
unsigned char decode_2bytehex(const char *hex);

// Encodes len bytes into dst and adds a NUL; returns the count before it.
// Line ends of any kind become CR LF, blanks before a line end or the end
// are escaped, and lines are folded at lineLength - 1 characters plus "="
// (after the last blank that fits, else without splitting an escape). A
// lineLength of 0 folds nothing; 1 to 3 count as 4. dst needs
// zm::encodedQuotedPrintableRoom(len, lineLength) + 1 bytes.
qint64 z_encode_quoted_printable(char *dst, const char *src, quint64 len, quint64 lineLength);
// Decodes len bytes into dst (len + 1 bytes) and adds a NUL; returns the
// count before it. Soft line breaks (with blanks before their line end) are
// dropped; nothing else is changed but escapes.
qint64 z_decode_quoted_printable(char *dst, const char *src, quint64 len);

// Whether the buffer encoder escapes "From " at the start of a line, which
// mbox stores would otherwise take for a message separator.
enum class ZQPFromLines { Keep, Escape };

namespace zm {
// z_encode_quoted_printable, and with ZQPFromLines::Escape no line of the
// result begins with "From ": a line of the data that would is written
// "=46rom ", and a soft break never leaves one at the start of the next line
// (it moves back a character; with a line length below 8 that can fail). The
// escapes are made before folding, so lines keep their length limit. Same
// destination room as z_encode_quoted_printable.
//
// The most bytes either form writes for len bytes, the NUL not counted.
// Breaking after the last blank that fits can end a line after its first
// few characters, so soft breaks may come about twice as often as full
// lines would give: the room is 3 * len plus a three-byte soft break for
// every (lineLength - 6) / 3 input bytes, or for every input byte's three
// when lineLength is below 12.
quint64 encodedQuotedPrintableRoom(quint64 len, quint64 lineLength);
qint64 encodeQuotedPrintable(char *dst, const char *src, quint64 len, quint64 lineLength,
                             ZQPFromLines fromLines);
// "DefaultQPLineLength" (76 when absent), within [0, 1 MiB]; 0 folds nothing.
quint64 defaultQPLineLength();
} // namespace zm
