// CSS pixel font sizes made points on import. Text without "font-size" comes
// back as it is; every "font-size" stays; a second pass changes nothing (what
// was converted no longer reads as pixels, what was not still does not).
#include "Ostrel/viewer/html/ZOHTMLImport.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Latin-1: every byte a character, as decodedHTML gives for 8-bit text.
    const QString html = QString::fromLatin1(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString once = ostrel::htmlWithPointFontSizes(html);
    const qsizetype properties = html.count(u"font-size", Qt::CaseInsensitive);
    if (properties == 0 && once != html)
        std::abort();
    if (once.count(u"font-size", Qt::CaseInsensitive) != properties)
        std::abort();
    if (ostrel::htmlWithPointFontSizes(once) != once)
        std::abort();
    // A number of at most six digits and four decimals gives at most this many more characters.
    if (once.size() > html.size() + properties * 8)
        std::abort();
    return 0;
}
