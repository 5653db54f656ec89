#pragma once
// Content transfer encodings of MIME bodies: choosing one for a new part,
// encoding and decoding whole buffers by name, and the stream coders that
// wrap a stream by name. Names are compared without regard to case. Pure
// functions; any thread.

#include <QByteArray>
#include <QString>

extern const QString ZMime7BitEncoding;      // "7bit"
extern const QString ZMime8BitEncoding;      // "8bit"
extern const QString ZMimeBinaryEncoding;    // "binary"
extern const QString ZMimeQPEncoding;        // "quoted-printable"
extern const QString ZMimeBase64Encoding;    // "base64"
extern const QString ZMimeUUEncodeEncoding;  // "uuencode"
extern const QString ZMimeXUUEncodeEncoding; // "x-uuencode"

// The default length of a quoted-printable line; the user default
// "DefaultQPLineLength" overrides it.
extern const qint64 ZQPLineMaxLen; // 76

namespace zm {

// The transfer encoding for a new body: "7bit", "quoted-printable" or
// "base64" (one of the constants above). Data that is not text is
// quoted-printable when it is all 7-bit, else base64. 7-bit text is 7bit
// unless it is an attachment or a line begins "From ", which some mail
// stores would mangle. Text with 8-bit bytes is base64 when at least a third
// of its bytes are 8-bit or it begins with a byte-order mark, else
// quoted-printable.
const QString &preferredMimeEncodingAsText(const QByteArray &data, bool text, bool attachment);

} // namespace zm
