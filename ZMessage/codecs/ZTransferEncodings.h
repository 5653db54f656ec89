#pragma once
// Content transfer encodings of MIME bodies: choosing one for a new part,
// encoding and decoding whole buffers by name, and the stream coders that
// wrap a stream by name. Names are compared without regard to case. Pure
// functions; any thread.

#include <QByteArray>
#include <QString>

#include <memory>

#include "ZMessage/codecs/ZQuotedPrintable.h"

class ZStream;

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

// The data encoded for the transfer encoding: the data itself for an empty
// name, empty data, "7bit", "8bit" and "binary"; quoted-printable with "From
// " escaped at line starts; Base64 in lines of "DefaultBase64LineLength".
// Any other name (the uuencode names included) raises
// ZUnsupportedEncodingException "'name' encoding not supported".
QByteArray encodedDataWithMimeEncoding(const QByteArray &data, const QString &name);
// The data decoded from the transfer encoding: the data itself for an empty
// name, empty data, "7bit", "8bit", "8bits" and "binary"; quoted-printable;
// Base64, where line breaks may fall inside a group, a last group without
// its padding is kept, and characters outside the alphabet are ignored as
// RFC 2045 asks (logged once: "Characters outside the Base64 alphabet were
// ignored"; null when nothing of the alphabet is left); the file of a
// uuencoded body (null when it holds none). Any other name raises
// ZUnsupportedEncodingException. Whether data is Base64 at all is
// zb::initWithBase64Data's strict answer.
QByteArray decodedDataWithMimeEncoding(const QByteArray &data, const QString &name);

// The transfer encoding a Content-Transfer-Encoding value (unfolded) names:
// one of the names above as written, else the first atom of the value (a
// trailing comment or parameter dropped); null for a null value or one
// without an atom. Blanks around the value do not count.
QString transferEncodingFromValue(const QByteArray &value);
// Whether two transfer encodings write a body the same way: the names are
// equal without regard to case, or both leave the bytes as they are (null,
// empty, "7bit", "8bit", "binary").
bool isSameTransferEncoding(const QString &a, const QString &b);

// Quoted-printable in lines of "DefaultQPLineLength" (a length of 0 folds
// nothing), line ends as CR LF; null for empty data. With
// ZQPFromLines::Escape no line of the result begins with "From ". An
// encoder overrun raises NSInternalInconsistencyException.
QByteArray dataByEncodingQuotedPrintableEscapingFromLine(const QByteArray &data,
                                                         ZQPFromLines fromLines);
inline QByteArray dataByEncodingQuotedPrintable(const QByteArray &data)
{
    return dataByEncodingQuotedPrintableEscapingFromLine(data, ZQPFromLines::Keep);
}
// The decoded bytes; null for empty data. Malformed escapes pass through.
QByteArray dataByDecodingQuotedPrintable(const QByteArray &data);

// A reading stream that decodes what it reads from stream: stream itself for
// an empty name and "7bit", "8bit", "8bits" and "binary"; else a new
// quoted-printable, Base64 (keeping a last group without padding and
// ignoring characters outside the alphabet, as the buffer decoder does) or
// uuencode decoder stream over it. Any other name raises
// ZUnsupportedEncodingException.
std::shared_ptr<ZStream> decodedStreamWithEncoding(std::shared_ptr<ZStream> stream,
                                                   const QString &name);
// A writing stream that encodes into stream: stream itself for an empty
// name and "7bit", "8bit" and "binary"; else a new quoted-printable or
// Base64 encoder stream over it, with the default line lengths (close or
// flush it once at the end of the data). Any other name, "8bits" and the
// uuencode names included, raises ZUnsupportedEncodingException.
std::shared_ptr<ZStream> encodedStreamWithEncoding(std::shared_ptr<ZStream> stream,
                                                   const QString &name);

} // namespace zm
