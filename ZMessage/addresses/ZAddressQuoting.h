#pragma once
// Display names and addr-specs as they stand in address text: quoting and
// unquoting of display names (as text and as wire bytes), and the wire bytes
// of an addr-spec. Pure functions of their arguments; any thread.

#include <QByteArray>
#include <QString>

// Raised when an addr-spec cannot be written as ASCII without changing where
// mail goes: a local part that is not ASCII, or a domain that is not a valid
// international domain name.
extern const QString ZInvalidAddressException;

// The display name as it may stand in an address text: the argument itself
// when it needs no quoting (balanced comments and quoted parts are kept,
// non-ASCII letters never force quoting), else the name between double
// quotes with a backslash before each backslash and double quote. Quoting is
// needed for an RFC 2822 special or a control character other than TAB, CR
// and LF outside quotes and comments, an unbalanced ")", and a quote or
// comment left open. Null for null.
QString ZQuoteDisplayName(const QString &displayName);
// A text that begins and ends with a double quote, without them and without
// its backslash escapes (a backslash right before the closing quote is kept);
// any other text (a lone double quote included) is returned as it is.
QString ZUnquoteDisplayName(const QString &displayName);
// The same on wire bytes: there a byte of 0x80 or above, DEL and the control
// bytes other than TAB, CR and LF need quoting.
QByteArray ZQuoteEncodedDisplayName(const QByteArray &displayName);
QByteArray ZUnquoteEncodedDisplayName(const QByteArray &displayName);

// The wire bytes of an addr-spec: null for null, empty for empty; ASCII text
// as it is. Otherwise a comment holding non-ASCII text has its content
// written as an RFC 2047 encoded word and a non-ASCII domain is written in
// its ASCII form ("xn--" labels). Raises ZInvalidAddressException when other
// text is not ASCII (a local part, or a domain the IDNA rules refuse), and
// ZCharsetNotFoundException when no charset holds a comment.
QByteArray ZEncodeAddrSpec(const QString &addrSpec);
