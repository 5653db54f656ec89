#pragma once
// Text helpers of the IMAP parsers and of the descriptions the IMAP records
// give of themselves: decoding of mailbox names as received, and quoting of
// values in IMAP syntax (for logs; commands choose their forms through
// ZArgument). Pure functions; any thread.

#include <QByteArrayView>
#include <QString>
#include <QVariant>

// True when there are bytes (a length above 0) and all are below 0x80.
bool ZIMAPIsASCIIBytes(const char *bytes, quint64 length);
// A mailbox name as a server sends it: ASCII bytes are modified UTF-7 (RFC
// 3501 5.1.3); other bytes are read as UTF-8 when they are valid UTF-8, else
// as ISO Latin 1. The empty text for no bytes.
QString ZIMAPGetMailboxString(const char *bytes, quint64 length);
inline QString ZIMAPGetMailboxString(QByteArrayView bytes)
{
    return ZIMAPGetMailboxString(bytes.data(), quint64(bytes.size()));
}

// The value between double quotes, a backslash before each backslash and
// double quote; "\"\"" for an empty text; null for an empty QVariant. Bytes
// are read as ASCII (Latin 1), objects by their description. Line ends and
// 8-bit characters are not looked at: for descriptions only.
QString ZIMAPGetQuotedString(const QVariant &value);
// "NIL" for an empty QVariant, else ZIMAPGetQuotedString.
QString ZIMAPGetNString(const QVariant &value);
// "NIL" for an empty QVariant; the text itself when it is a non-empty run of
// atom characters; else ZIMAPGetQuotedString.
QString ZIMAPGetAString(const QVariant &value);
