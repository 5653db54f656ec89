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
// lineLength of 0 folds nothing; 1 to 3 count as 4. dst needs 3 * len,
// plus 3 for every lineLength - 1 of that, plus 1.
qint64 z_encode_quoted_printable(char *dst, const char *src, quint64 len, quint64 lineLength);
// Decodes len bytes into dst (len + 1 bytes) and adds a NUL; returns the
// count before it. Soft line breaks (with blanks before their line end) are
// dropped; nothing else is changed but escapes.
qint64 z_decode_quoted_printable(char *dst, const char *src, quint64 len);

namespace zm {
// "DefaultQPLineLength" (76 when absent), within [0, 1 MiB]; 0 folds nothing.
quint64 defaultQPLineLength();
} // namespace zm
