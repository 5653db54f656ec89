#pragma once
// UTF-7 (RFC 2152) and the modified UTF-7 of IMAP mailbox names (RFC 3501,
// 5.1.3), between text and bytes. The decoders never fail: what does not
// decode is kept as the bytes it was (each byte read as the unit of the same
// value). Any thread.

#include <QByteArray>
#include <QString>

namespace zb {

// Null bytes or a length of 0 give the empty text.
QString initWithUTF7Bytes(const char *bytes, quint64 length);
// NUL-terminated bytes; null gives the empty text.
QString initWithUTF7String(const char *string);
// Base64 runs are left open at the end of the text and closed with "-" only
// where the next character would otherwise be read as part of the run. The
// empty text gives empty (not null) bytes, as every text gives bytes.
QByteArray UTF7Data(const QString &text);
// The same bytes; constData() is NUL-terminated.
inline QByteArray UTF7String(const QString &text) { return UTF7Data(text); }

QString initWithModifiedUTF7Bytes(const char *bytes, quint64 length);
QString initWithModifiedUTF7String(const char *string);
// Printable ASCII as is ("&" as "&-"); every other run as "&", Base64 with ","
// for "/", and "-".
QByteArray modifiedUTF7Data(const QString &text);
inline QByteArray modifiedUTF7String(const QString &text) { return modifiedUTF7Data(text); }

} // namespace zb
