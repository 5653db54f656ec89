/*
 * Checks, stores and takes apart URL texts. A ZURL keeps only its text, bytes, encoding and base;
 * each part accessor first resolves the text against the base with absoluteString(), then splits
 * the result again, so nothing is cached. Resolution splits both texts, picks parts from each and
 * composes them anew. Throughout, a null text means "absent" and an empty one "present but empty",
 * and compose() relies on that difference.
 */
#include "Platform/core/ZURL.h"

#include "Platform/core/ZFormat.h"

#include <QDir>
#include <QHashFunctions>

namespace {

bool isHexDigit(char16_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isAlpha(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isSchemeCharacter(char16_t c)
{
    return isAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Unreserved, reserved and "%" (checked separately): what a URL may hold.
bool isURLCharacter(char16_t c)
{
    if (isAlpha(c) || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '-': case '.': case '_': case '~':
    case ':': case '/': case '?': case '#': case '[': case ']': case '@':
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+':
    case ',': case ';': case '=':
        return true;
    default:
        return false;
    }
}

bool isLegalURLText(const QString &text)
{
    bool seenHash = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == '%') {
            // Both digits must lie inside the text: "%4" at the end fails, while "%20" passes and
            // the index skips its digits.
            if (i + 2 >= text.size() || !isHexDigit(text.at(i + 1).unicode()) ||
                !isHexDigit(text.at(i + 2).unicode()))
                return false;
            i += 2;
            continue;
        }
        if (c == '#') {
            if (seenHash)
                return false;
            seenHash = true;
            continue;
        }
        if (!isURLCharacter(c))
            return false;
    }
    return true;
}

// The five parts of RFC 3986 section 3; absent parts are null texts.
struct Parts {
    QString scheme;
    QString authority;
    QString path;
    QString query;
    QString fragment;

    // Never a null text: a URL that resolves to nothing is the empty URL.
    QString compose() const
    {
        QString s(QLatin1String(""));
        if (!scheme.isNull())
            s += scheme + QLatin1Char(':');
        if (!authority.isNull())
            s += QLatin1String("//") + authority;
        s += path;
        if (!query.isNull())
            s += QLatin1Char('?') + query;
        if (!fragment.isNull())
            s += QLatin1Char('#') + fragment;
        return s;
    }
};

Parts split(const QString &s)
{
    Parts p;
    qsizetype i = 0;
    if (!s.isEmpty() && isAlpha(s.at(0).unicode())) {
        qsizetype j = 1;
        while (j < s.size() && isSchemeCharacter(s.at(j).unicode()))
            ++j;
        // Without a colon after the scheme characters the index stays at 0, so "a/b" is all path.
        if (j < s.size() && s.at(j) == QLatin1Char(':')) {
            p.scheme = s.left(j);
            i = j + 1;
        }
    }
    qsizetype end = s.indexOf(QLatin1Char('#'), i);
    if (end >= 0)
        p.fragment = s.mid(end + 1);
    else
        end = s.size();
    qsizetype queryAt = s.indexOf(QLatin1Char('?'), i);
    // A "?" after the "#" belongs to the fragment: "a#b?c" has no query.
    if (queryAt >= 0 && queryAt < end)
        p.query = s.mid(queryAt + 1, end - queryAt - 1);
    else
        queryAt = end;
    const QString rest = s.mid(i, queryAt - i);
    if (rest.startsWith(QLatin1String("//"))) {
        qsizetype slash = rest.indexOf(QLatin1Char('/'), 2);
        if (slash < 0)
            slash = rest.size();
        p.authority = rest.mid(2, slash - 2);
        p.path = rest.mid(slash);
    } else {
        p.path = rest;
    }
    // A null input would leave a null path; after this the path is never null, so compose() and
    // path() need no such case.
    if (p.path.isNull())
        p.path = QString(QLatin1String(""));
    return p;
}

// RFC 3986 section 5.2.4, walking the input with a view: removing each
// segment from the front of a string instead made a long run of "./" take
// quadratic time.
QString removeDotSegments(const QString &path)
{
    QStringView input(path);
    QString output;
    while (!input.isEmpty()) {
        if (input.startsWith(u"../")) {
            input = input.mid(3);
        } else if (input.startsWith(u"./") || input.startsWith(u"/./")) {
            input = input.mid(2);
        } else if (input == u"/.") {
            input = u"/";
        } else if (input.startsWith(u"/../") || input == u"/..") {
            // Steps over "/.." but keeps the slash that follows, then drops the last segment
            // written. "/a/b/../c" has "/a/b" in the output here, cuts it to "/a" and ends as
            // "/a/c". With nothing left to drop, the output is just empty.
            input = input.size() == 3 ? QStringView(u"/") : input.mid(3);
            const qsizetype last = output.lastIndexOf(QLatin1Char('/'));
            output.truncate(last < 0 ? 0 : last);
        } else if (input == u"." || input == u"..") {
            input = {};
        } else {
            // The search starts at 1 to pass the segment's own leading slash, so each round moves
            // at least one character and the loop ends.
            qsizetype next = input.indexOf(QLatin1Char('/'), 1);
            if (next < 0)
                next = input.size();
            output += input.left(next);
            input = input.mid(next);
        }
    }
    return output;
}

QString mergePaths(const Parts &base, const QString &path)
{
    if (!base.authority.isNull() && base.path.isEmpty())
        return QLatin1Char('/') + path;
    // Replaces what follows the base's last slash: "/a/b" with "c" gives "/a/c". With no slash,
    // last is -1 and nothing of the base is kept.
    const qsizetype last = base.path.lastIndexOf(QLatin1Char('/'));
    return base.path.left(last + 1) + path;
}

QString resolve(const QString &reference, const QString &baseText)
{
    const Parts r = split(reference);
    const Parts b = split(baseText);
    Parts t;
    if (!r.scheme.isNull()) {
        t = r;
        t.path = removeDotSegments(r.path);
    } else {
        if (!r.authority.isNull()) {
            t.authority = r.authority;
            t.path = removeDotSegments(r.path);
            t.query = r.query;
        } else {
            if (r.path.isEmpty()) {
                t.path = b.path;
                t.query = r.query.isNull() ? b.query : r.query;
            } else {
                t.path = r.path.startsWith(QLatin1Char('/')) ? removeDotSegments(r.path)
                                                             : removeDotSegments(mergePaths(b, r.path));
                t.query = r.query;
            }
            t.authority = b.authority;
        }
        t.scheme = b.scheme;
    }
    t.fragment = r.fragment;
    return t.compose();
}

struct Authority {
    QString user;
    QString password;
    QString host;
    QString port;
};

Authority splitAuthority(const QString &authority)
{
    Authority a;
    if (authority.isNull())
        return a;
    QString hostPort = authority;
    // The last "@" ends the user info, and the first colon inside it ends the user: "u:p:w@h"
    // gives user "u" and password "p:w".
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        const QString userInfo = authority.left(at);
        hostPort = authority.mid(at + 1);
        const qsizetype colon = userInfo.indexOf(QLatin1Char(':'));
        a.user = colon < 0 ? userInfo : userInfo.left(colon);
        if (colon >= 0)
            a.password = userInfo.mid(colon + 1);
    }
    // Brackets are handled first because the address inside has colons of its own: "[::1]:8080"
    // gives host "::1" and port "8080".
    if (hostPort.startsWith(QLatin1Char('['))) {
        const qsizetype close = hostPort.indexOf(QLatin1Char(']'));
        if (close < 0) {
            a.host = hostPort.mid(1);
            return a;
        }
        a.host = hostPort.mid(1, close - 1);
        if (hostPort.mid(close + 1).startsWith(QLatin1Char(':')))
            a.port = hostPort.mid(close + 2);
        return a;
    }
    const qsizetype colon = hostPort.indexOf(QLatin1Char(':'));
    a.host = colon < 0 ? hostPort : hostPort.left(colon);
    if (colon >= 0)
        a.port = hostPort.mid(colon + 1);
    return a;
}

} // namespace

ZURL ZURL::fromString(const QString &text) { return fromString(text, ZURL()); }

ZURL ZURL::fromBytes(const QByteArray &bytes, ZStringEncoding encoding)
{
    return fromBytes(bytes, encoding, ZURL());
}

ZURL ZURL::fromString(const QString &text, const ZURL &base)
{
    if (text.isNull() || !isLegalURLText(text))
        return ZURL();
    ZURL url;
    url.m_text = text;
    // The check above lets only ASCII through, so the bytes match the text one for one.
    url.m_bytes = text.toUtf8();
    if (!base.isNull())
        url.m_base = std::make_shared<const ZURL>(base);
    return url;
}

ZURL ZURL::fromBytes(const QByteArray &bytes, ZStringEncoding encoding, const ZURL &base)
{
    QString text = zStringFromBytes(bytes, encoding);
    if (text.isNull())
        return ZURL();
    ZURL url;
    url.m_text = std::move(text);
    url.m_bytes = bytes.isNull() ? QByteArray("") : bytes;
    url.m_encoding = encoding;
    if (!base.isNull())
        url.m_base = std::make_shared<const ZURL>(base);
    return url;
}

ZURL ZURL::fileURLWithPath(const QString &path)
{
    const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path);
    const QByteArray escaped = absolute.toUtf8().toPercentEncoding("/!$&'()*+,;=:@");
    return fromString(QLatin1String("file://") + QString::fromLatin1(escaped));
}

ZURL ZURL::baseURL() const { return m_base ? *m_base : ZURL(); }

QString ZURL::absoluteString() const
{
    if (!m_base)
        return m_text;
    // The base may have a base of its own, so this recurses until it reaches a URL without one.
    return resolve(m_text, m_base->absoluteString());
}

ZURL ZURL::absoluteURL() const
{
    if (!m_base)
        return *this;
    ZURL url;
    url.m_text = absoluteString();
    url.m_encoding = m_encoding;
    // The resolved text is new, so its bytes are made again in the URL's encoding, or as UTF-8 if
    // the text cannot be written in it.
    const std::optional<QByteArray> bytes = zBytesFromString(url.m_text, m_encoding);
    url.m_bytes = bytes ? *bytes : url.m_text.toUtf8();
    return url;
}

QString ZURL::scheme() const { return split(absoluteString()).scheme; }

QString ZURL::resourceSpecifier() const
{
    const QString text = absoluteString();
    const QString s = split(text).scheme;
    return s.isNull() ? text : text.mid(s.size() + 1);
}

QString ZURL::user() const { return splitAuthority(split(absoluteString()).authority).user; }
QString ZURL::password() const
{
    return splitAuthority(split(absoluteString()).authority).password;
}
QString ZURL::host() const { return splitAuthority(split(absoluteString()).authority).host; }

int ZURL::port() const
{
    const QString port = splitAuthority(split(absoluteString()).authority).port;
    bool ok = false;
    const int value = port.toInt(&ok);
    // An absent or empty port fails the conversion and gives -1, as does a negative number.
    return ok && value >= 0 ? value : -1;
}

QString ZURL::path() const { return isNull() ? QString() : split(absoluteString()).path; }
QString ZURL::query() const { return split(absoluteString()).query; }
QString ZURL::fragment() const { return split(absoluteString()).fragment; }

bool ZURL::isFileURL() const
{
    return scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0;
}

QString ZURL::toLocalFile() const
{
    if (!isFileURL())
        return QString();
    // Decoding comes after the split, so an escaped "#" or "?" stays part of the file name. The
    // host is ignored.
    return QString::fromUtf8(QByteArray::fromPercentEncoding(path().toUtf8()));
}

QString ZURL::description() const
{
    if (!m_base)
        return m_text;
    return zFormat("%@ -- %@", m_text, m_base->description());
}

bool operator==(const ZURL &a, const ZURL &b)
{
    // QString compares null and empty as equal, so nullness is tested apart to keep the null URL
    // different from the empty one. Bytes and encoding do not count, and two URLs that resolve
    // alike still differ if their bases do.
    if (a.m_text != b.m_text || a.m_text.isNull() != b.m_text.isNull())
        return false;
    if (bool(a.m_base) != bool(b.m_base))
        return false;
    return !a.m_base || *a.m_base == *b.m_base;
}

// Only the text is hashed. Equal URLs have equal texts, so this agrees with operator==; the same
// text on different bases merely collides.
size_t qHash(const ZURL &url, size_t seed) { return qHash(url.relativeString(), seed); }
