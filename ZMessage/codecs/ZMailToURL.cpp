/*
 * Takes a mailto URL apart by plain text splitting and decodes the parts afterwards. getMailTo
 * collects everything in locals and writes to the caller only at the end.
 */
#include "ZMessage/codecs/ZMailToURL.h"

#include "Platform/core/ZURL.h"
#include "ZBasic/text/ZURLExtensions.h"

namespace zm {
namespace {

QString unescaped(const QString &text)
{
    QString decoded = zb::ZB_stringByReplacingPercentEscapesUsingEncoding(text, NSUTF8StringEncoding);
    // Null marks bytes that are not valid in the encoding tried. If Latin-1 fails too, the text is
    // handed back still escaped.
    if (decoded.isNull())
        decoded = zb::ZB_stringByReplacingPercentEscapesUsingEncoding(text, NSISOLatin1StringEncoding);
    return decoded.isNull() ? text : decoded;
}

} // namespace

bool isMailToURL(const ZURL &url)
{
    return url.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0;
}

bool getMailTo(const ZURL &url, QString *mailTo, ZMailToHeaders *headers)
{
    if (!isMailToURL(url))
        return false;
    QString specifier = url.resourceSpecifier();
    if (specifier.isNull())
        return false;
    // Links pasted from web pages keep the HTML escape of their separators.
    specifier.replace(QLatin1String("&amp;"), QLatin1String("&"));

    ZMailToHeaders fields;
    QString recipients;
    const qsizetype question = specifier.indexOf(QLatin1Char('?'));
    // A "?" without a later "=" is taken as part of the recipient text.
    if (question >= 0 && specifier.indexOf(QLatin1Char('='), question + 1) >= 0) {
        recipients = unescaped(specifier.left(question));
        const QStringView query = QStringView(specifier).mid(question + 1);
        // Splitting comes before decoding, so an escaped separator stays inside its value:
        // "subject=a%26b" is one field with the value "a&b".
        for (const QStringView piece : query.split(QLatin1Char('&'))) {
            const qsizetype equals = piece.indexOf(QLatin1Char('='));
            if (equals < 0)
                continue;
            fields.append({unescaped(piece.left(equals).toString()),
                           unescaped(piece.mid(equals + 1).toString())});
        }
    } else {
        recipients = unescaped(specifier);
    }
    // Callers get an empty string, not a null one, when there is no recipient.
    if (mailTo)
        *mailTo = recipients.isNull() ? QStringLiteral("") : recipients;
    if (headers)
        *headers = fields;
    return true;
}

} // namespace zm
