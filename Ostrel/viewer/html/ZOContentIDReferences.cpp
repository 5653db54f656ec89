#include "Ostrel/viewer/html/ZOContentIDReferences.h"

namespace ostrel {

namespace {

// Where a cid: reference ends in HTML: at a quote, a blank, a bracket.
bool endsContentIDReference(char c)
{
    return c == '"' || c == '\'' || c == '>' || c == '<' || c == ')' || c == '(' || c == ' ' || c == '\t' ||
           c == '\n' || c == '\r' || c == '\f' || c == '\v' || uchar(c) == 0x85 || uchar(c) == 0xa0;
}

// The next "cid:" in any case at or after from, or -1.
qsizetype indexOfContentIDReference(const QByteArray &html, qsizetype from)
{
    for (qsizetype at = from; (at = html.indexOf(':', at)) >= 0; ++at)
        if (at - from >= 3 && QByteArrayView(html.constData() + at - 3, 3).compare("cid", Qt::CaseInsensitive) == 0)
            return at - 3;
    return -1;
}

qsizetype contentIDReferenceEnd(const QByteArray &html, qsizetype at)
{
    qsizetype end = at + 4;
    while (end < html.size() && !endsContentIDReference(html.at(end)))
        ++end;
    return end;
}

// The ID of the reference at at, lower case as a Latin-1 string.
QString contentIDAt(const QByteArray &html, qsizetype at, qsizetype end)
{
    return QString::fromLatin1(QByteArrayView(html).sliced(at + 4, end - at - 4)).toLower();
}

} // namespace

QSet<QString> ZOReferencedContentIDs(const QByteArray &html)
{
    QSet<QString> ids;
    for (qsizetype at = indexOfContentIDReference(html, 0); at >= 0; at = indexOfContentIDReference(html, at + 4))
        ids.insert(contentIDAt(html, at, contentIDReferenceEnd(html, at)));
    return ids;
}

QByteArray ZOHTMLWithContentIDsReplaced(const QByteArray &html, const QHash<QString, QByteArray> &urls)
{
    if (urls.isEmpty())
        return html;
    QByteArray out;
    out.reserve(html.size());
    qsizetype copied = 0;
    for (qsizetype at = indexOfContentIDReference(html, 0); at >= 0; at = indexOfContentIDReference(html, at + 4)) {
        const qsizetype end = contentIDReferenceEnd(html, at);
        const auto url = urls.constFind(contentIDAt(html, at, end));
        if (url == urls.constEnd())
            continue;
        out += QByteArrayView(html).sliced(copied, at - copied);
        out += *url;
        copied = end;
        at = end - 4;
    }
    out += QByteArrayView(html).sliced(copied);
    return out;
}

} // namespace ostrel
