// Makes URLs of any text and bytes, alone and against a base (the input up to
// its first LF is the base), as links in messages and account URLs are made.
// What a URL is made from comes back unchanged; a resolved URL is a URL and,
// once normalised, resolves to itself; the parts compose the URL; a user name
// survives being escaped and unescaped.
#include "Platform/core/ZURL.h"
#include "ZBasic/text/ZURLExtensions.h"

#include <cstdint>
#include <cstdlib>

static void walk(const ZURL &url)
{
    if (url.isNull())
        return;
    (void)url.user(), (void)url.password(), (void)url.host(), (void)url.port();
    (void)url.path(), (void)url.query(), (void)url.fragment(), (void)url.toLocalFile();
    (void)url.description(), (void)zb::ZB_userVisibleString(url), (void)zb::ZB_originalData(url);
    const QString scheme = url.scheme();
    if (!scheme.isNull() && url.absoluteString() != scheme + QLatin1Char(':') + url.resourceSpecifier())
        std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype lf = input.indexOf('\n');
    const QByteArray relative = lf < 0 ? input : input.mid(lf + 1);
    const ZURL base = lf < 0 ? ZURL() : ZURL::fromString(QString::fromLatin1(input.left(lf)));
    const QString text = QString::fromLatin1(relative);

    const ZURL url = ZURL::fromString(text, base);
    if (!url.isNull() && (url.string() != text || url.bytes() != relative))
        std::abort();
    walk(url);
    const ZURL absolute = url.absoluteURL();
    if (!url.isNull()) {
        // A resolved URL is a URL. With a scheme it resolves against any base
        // to itself, once the dot segments a base may bring are gone (a
        // reference without a path takes the base's path as it stands).
        const ZURL again = ZURL::fromString(absolute.string(), base);
        if (again.isNull())
            std::abort();
        const QString once = again.absoluteString();
        if (!absolute.scheme().isNull() && ZURL::fromString(once, base).absoluteString() != once)
            std::abort();
    }
    for (ZStringEncoding encoding : {NSUTF8StringEncoding, NSISOLatin1StringEncoding}) {
        const ZURL raw = ZURL::fromBytes(relative, encoding, base);
        if (!raw.isNull() && raw.bytes() != relative)
            std::abort();
        walk(raw);
    }
    walk(zb::ZB_URLWithData(relative, base));
    walk(zb::ZB_URLWithUserTypedString(QString::fromUtf8(relative), base));
    (void)zb::mapHostNames(QString::fromUtf8(relative), zb::ZHostNameForm::Unicode);

    const QString user = QString::fromUtf8(relative);
    if (!user.contains(QChar(0)) && user.toUtf8() == relative &&
        zb::decodeString(zb::encodeUserString(user)) != user)
        std::abort();
    return 0;
}
