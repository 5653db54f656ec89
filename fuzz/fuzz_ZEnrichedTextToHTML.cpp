// Converts enriched text (UTF-8) to an HTML page. The page must be whole
// (declaration first, closed at the end), and every "<" in it must open one
// of the tags the converter writes: text and parameters from the mail never
// become markup.
#include "Ostrel/viewer/html/ZEnrichedTextToHTML.h"
#include "Platform/core/ZLog.h"

#include <QStringList>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool silenced = [] { zAddLogSink([](const QString &) {}, ZLogEcho::No); return true; }();
    (void)silenced;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QByteArray page = ostrel::ZEnrichedTextToHTML(text);
    if (text.isEmpty())
        return page.isEmpty() ? 0 : (std::abort(), 0);
    if (!page.startsWith("<!DOCTYPE HTML PUBLIC") || !page.endsWith("</body></html>"))
        std::abort();
    static const QList<QByteArray> tags = {"<!DOCTYPE", "<html>", "<head>", "<meta ", "</head>", "<body>",
                                           "</body>", "</html>", "<span style=\"", "</span>", "<div",
                                           "</div>", "<pre>", "</pre>", "<blockquote type=\"cite\">",
                                           "</blockquote>", "<br>"};
    for (qsizetype at = page.indexOf('<'); at >= 0; at = page.indexOf('<', at + 1)) {
        bool known = false;
        for (const QByteArray &tag : tags)
            known = known || QByteArrayView(page.constData() + at, page.size() - at).startsWith(tag);
        if (!known)
            std::abort();
    }
    return 0;
}
