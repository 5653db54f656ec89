#pragma once
// ZURL: a URL that keeps the exact text (and bytes) it was made from, with an
// optional base URL it is relative to. Its parts are handed out raw, still
// percent-escaped and never normalised: a URL read from a message or a server
// is written back byte for byte. Decoding is the caller's choice. Value type
// (implicitly shared texts); any thread. A default-made ZURL is the null URL.

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <memory>

#include "Platform/text/ZStringEncoding.h"

class ZURL {
public:
    ZURL() = default;

    // A URL from text, relative to base when base is not null. The null URL
    // when the text holds a character that a URL may not contain (space,
    // controls, non-ASCII, " < > \ ^ ` { | }), a "%" not followed by two
    // hexadecimal digits, or a second "#". The empty text is a valid URL.
    static ZURL fromString(const QString &text);
    static ZURL fromString(const QString &text, const ZURL &base);
    // A URL from bytes read in the given encoding, relative to base. The null
    // URL when the bytes are not valid in the encoding. The characters are
    // not checked: bytes() gives back exactly the bytes passed.
    static ZURL fromBytes(const QByteArray &bytes, ZStringEncoding encoding);
    static ZURL fromBytes(const QByteArray &bytes, ZStringEncoding encoding, const ZURL &base);
    // A "file://" URL for an absolute path; characters outside the URL set
    // are percent-escaped as UTF-8.
    static ZURL fileURLWithPath(const QString &path);

    bool isNull() const { return m_text.isNull(); }

    // The text the URL was made from (relative to the base, if any).
    const QString &relativeString() const { return m_text; }
    QString string() const { return m_text; }
    // The bytes the URL was made from, or the text in its encoding.
    const QByteArray &bytes() const { return m_bytes; }
    ZStringEncoding encoding() const { return m_encoding; }

    // The base URL, or the null URL.
    ZURL baseURL() const;
    bool hasBaseURL() const { return bool(m_base); }
    // The URL resolved against its base (RFC 3986 section 5.2, done on the raw
    // text: escapes are kept as they are); the URL itself when it has no base.
    ZURL absoluteURL() const;
    QString absoluteString() const;

    // Parts of the absolute URL, raw. A part that is absent is a null text;
    // present but empty is an empty text (so "http://h/?" has an empty query).
    QString scheme() const;
    // Everything after "scheme:".
    QString resourceSpecifier() const;
    QString user() const;
    QString password() const;
    // The host without the brackets of an IPv6 literal.
    QString host() const;
    // The port number, or -1 when none is given (or it is not a number).
    int port() const;
    QString path() const;
    QString query() const;
    QString fragment() const;

    bool isFileURL() const;
    // The percent-decoded path of a file URL (UTF-8); a null text otherwise.
    QString toLocalFile() const;

    // The text; a URL with a base shows "text -- base".
    QString description() const;

    friend bool operator==(const ZURL &a, const ZURL &b);
    friend bool operator!=(const ZURL &a, const ZURL &b) { return !(a == b); }

private:
    QString m_text;
    QByteArray m_bytes;
    ZStringEncoding m_encoding = NSUTF8StringEncoding;
    std::shared_ptr<const ZURL> m_base;
};
Q_DECLARE_METATYPE(ZURL)

size_t qHash(const ZURL &url, size_t seed = 0);
