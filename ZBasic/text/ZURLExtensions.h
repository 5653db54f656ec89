#pragma once
// Percent-encoding of URL parts, URLs made from typed text and from raw
// bytes, the bytes of a URL and a readable form of it. Host names go to their
// ASCII form when a URL is made and back to Unicode when it is shown. Any
// thread.

#include <QByteArray>
#include <QString>

#include "Platform/core/ZURL.h"
#include "Platform/text/ZStringEncoding.h"

namespace zb {

// A byte test: true keeps the byte as it is, false escapes it.
using ZURLByteTest = bool (*)(unsigned char byte);

// The byte tests of user names and passwords: A-Z a-z 0-9 ! $ & ' ( ) * + , - . ; = _
bool is_user(unsigned char byte);
bool is_password(unsigned char byte);

// Percent-encodes the UTF-8 form of a URL part: bytes outside
// ! # $ & ' ( ) * + , - . / 0-9 : ; = ? @ A-Z _ a-z ~ become "%XX"; an
// existing "%XX" is kept, so nothing is encoded twice. Null gives null, empty
// gives empty.
QString encodeString(const QString &string);
// Keeps the bytes the test accepts and escapes every other byte (all bytes
// when test is null), existing escapes included.
QString encodeString(const QString &string, ZURLByteTest test);
QString encodeUserString(const QString &string);
QString encodePasswordString(const QString &string);
// Replaces "%XX" by its byte, takes every other unit's low byte, and reads the
// bytes up to the first NUL as UTF-8; null when they are not UTF-8.
QString decodeString(const QString &string);
// The decoded text of a raw URL part (a user or a path), for keys and for
// people; the raw part itself when decoding would garble or cut it (escapes
// that are not UTF-8, an escaped NUL, unescaped non-ASCII characters), so two
// different parts never read alike. Null gives null.
QString decodeURLPart(const QString &part);

enum class ZHostNameForm { ASCII, Unicode };
// Converts the host names of a URL-like text ("scheme://host..." or
// "mailto:" addresses) to the given form; the text itself when nothing
// changes. Null gives null.
QString mapHostNames(const QString &string, ZHostNameForm form);

// A URL from what a user typed: blanks and tabs trimmed, host names in ASCII
// form, bytes outside 0x21-0x7E escaped. The null URL for a null text.
ZURL ZB_URLWithUserTypedString(const QString &text, const ZURL &base = ZURL());
// A URL from raw bytes, read as UTF-8, else as ISO Latin-1. Null for null data;
// empty data gives the URL of the empty text.
ZURL ZB_URLWithData(const QByteArray &data, const ZURL &base = ZURL());
// The bytes of the (absolute) URL; null for the null URL.
QByteArray ZB_originalData(const ZURL &url);
// The URL for people: escaped non-ASCII bytes decoded, blanks and controls
// escaped, escapes of ASCII characters kept, "xn--" host names in Unicode.
QString ZB_userVisibleString(const ZURL &url);

// Escapes what may not stand in a URL ("%" included) from the text's bytes in
// the encoding; null when the text cannot be written in it.
QString ZB_stringByAddingPercentEscapesUsingEncoding(const QString &string,
                                                      ZStringEncoding encoding);
// Replaces every "%XX" and reads the bytes in the encoding; a "%" without two
// hexadecimal digits stays as it is; null when the bytes do not decode.
QString ZB_stringByReplacingPercentEscapesUsingEncoding(const QString &string,
                                                         ZStringEncoding encoding);

} // namespace zb
