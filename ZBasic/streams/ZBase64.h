#pragma once
// Base64 (RFC 4648, standard alphabet) over whole buffers, an incremental
// decoder for streams, and the conversions of whole byte arrays.
//
// The plain functions: the caller provides the destination. Encoding needs 4
// bytes per started group of 3 source bytes plus 2 per complete line;
// decoding needs three quarters of the source length, rounded down.

#include <QByteArray>
#include <QtGlobal>

// Encodes len bytes, with "=" padding. A CR LF follows every lineLength
// characters when lineLength is a multiple of 4 (also at the very end when a
// line ends there, never after a final padded group); any other lineLength,
// 0 included, gives no line breaks. Returns the count written.
qint64 zb_encode_base64(char *dst, const char *src, quint64 len, quint64 lineLength);
// The same without padding.
qint64 zb_encode_base64_no_pad(char *dst, const char *src, quint64 len, quint64 lineLength);
// Decodes; returns the count written, 0 for len <= 0, -1 for invalid input.
// Line breaks (with one blank after them, a continuation) are skipped, and a
// stray byte between whole groups once output exists. Stops after the first
// padded group; a final group of 2 or 3 characters without its padding is
// dropped.
qint64 zb_decode_base64(char *dst, const char *src, qint64 len);
// The same with "=" invalid; a final group of 2 or 3 characters is decoded.
qint64 zb_decode_base64_no_pad(char *dst, const char *src, qint64 len);

// What a decoder does with a final group of 2 or 3 characters that lacks
// its padding. Mail bodies often end that way (some mailers never pad), and
// dropping the group loses the last one or two bytes of an attachment.
enum class ZBase64UnpaddedTail { Drop, Keep };

// ZBase64Decoder: decodes Base64 fed in pieces of any size, with the rules of
// zb_decode_base64 for line breaks, except that a padded group ends only
// itself and any byte outside the alphabet is an error. A line break may
// fall anywhere, inside a group too. Plain value; one thread at a time.
class ZBase64Decoder {
public:
    // Decodes len bytes into dst, which needs room for 3 bytes per 4 of len
    // plus 3. Returns the count written. After an error it writes nothing
    // more; hasError() tells, the bytes before the error were written.
    quint64 decode(const char *src, quint64 len, char *dst);
    // Ends the input. False when it ended badly: an error, or an unfinished
    // group (whose 1 to 3 characters are dropped).
    bool finish();
    // Ends the input like finish(), except that a final group of 2 or 3
    // characters without its padding is decoded into dst (room for 2 bytes)
    // instead of dropped. Returns the count written (0 to 2); hasError()
    // tells whether the input ended badly.
    quint64 finishKeepingUnpaddedTail(char *dst);
    bool hasError() const { return m_state.failed; }

    struct State {
        quint32 bits = 0;
        int count = 0;       // entries in the current group
        int padAt = 0;       // 1-based position of the first pad marker, 0 none
        bool afterBreak = false;
        bool bang = false;   // a "!" waits for the byte after it
        bool wroteAny = false;
        bool failed = false;
        bool stopped = false;
    };

private:
    State m_state;
};

namespace zb {
// The decoded bytes: empty (not null) for empty input, null for invalid
// Base64. Padding accepted; decoding stops after the first padded group.
QByteArray initWithBase64Data(const QByteArray &data);
// The same, with the choice for a final group without its padding (Keep
// decodes it; Drop is the form above).
QByteArray initWithBase64Data(const QByteArray &data, ZBase64UnpaddedTail tail);
inline QByteArray dataWithBase64Data(const QByteArray &data) { return initWithBase64Data(data); }
// Encoded with padding and a CR LF every lineLength characters (see
// zb_encode_base64; 0 gives no line breaks).
QByteArray base64DataWithLineLength(const QByteArray &data, quint64 lineLength);
// Encoded with the line length of the user default "DefaultBase64LineLength".
QByteArray base64Data(const QByteArray &data);
// Encoded on one line, as SASL exchanges need.
QByteArray base64DataWithoutLineBreaks(const QByteArray &data);

// "DefaultBase64LineLength" (76 when absent), kept within [4, 1 MiB] so a
// bad value can neither divide by zero nor ask for huge buffers.
quint64 defaultBase64LineLength();
} // namespace zb
