/*
 * Scans HTML bytes for link tags that mention "stylesheet" and cuts out their href value, leaving
 * the tag in place. It works on bytes without decoding them, and each search inside a tag is
 * bounded by the tag's ">".
 */
#include "Ostrel/viewer/html/ZHTMLStyleSheetLinks.h"

namespace ostrel {

namespace {

qsizetype indexOfIgnoringCase(const QByteArray &bytes, QByteArrayView needle, qsizetype from, qsizetype end)
{
    // A match must lie wholly before end; a needle longer than the range makes last smaller than
    // from, and the result is -1.
    const qsizetype last = end - needle.size();
    for (qsizetype i = from; i <= last; ++i)
        if (QByteArrayView(bytes.constData() + i, needle.size()).compare(needle, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace

QByteArray ZHTMLDataWithoutStyleSheetLinks(const QByteArray &html)
{
    QByteArray text = html;
    qsizetype from = 0;
    for (;;) {
        const qsizetype tag = indexOfIgnoringCase(text, "<link", from, text.size());
        if (tag < 0)
            break;
        const qsizetype close = text.indexOf('>', tag);
        if (close < 0)
            break;
        // The next link is looked for after this tag's end.
        from = close;
        if (indexOfIgnoringCase(text, "stylesheet", tag, close) < 0)
            continue;
        const qsizetype href = indexOfIgnoringCase(text, "href=", tag, close);
        if (href < 0)
            continue;
        qsizetype start = href + 5;
        if (start >= close)
            continue;
        qsizetype end;
        if (text.at(start) == '"') {
            ++start;
            end = text.indexOf('"', start);
            if (end < 0 || end > close)
                end = close;
        } else {
            end = start;
            while (end < close && text.at(end) != ' ' && text.at(end) != '\t' && text.at(end) != '\n' &&
                   text.at(end) != '\r')
                ++end;
        }
        if (end > start) {
            text.remove(start, end - start);
            // The text got shorter, so the resume position moves back too: with ">" at 33 and
            // "a.css" removed, it becomes 28, again the ">".
            from -= end - start;
        }
    }
    return text;
}

} // namespace ostrel
