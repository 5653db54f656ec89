// Empties the style-sheet links of HTML bytes. Only bytes are removed, never
// added, and a second pass changes nothing more.
#include "Ostrel/viewer/html/ZHTMLStyleSheetLinks.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray html(reinterpret_cast<const char *>(data), qsizetype(size));
    const QByteArray once = ostrel::ZHTMLDataWithoutStyleSheetLinks(html);
    if (once.size() > html.size())
        std::abort();
    if (ostrel::ZHTMLDataWithoutStyleSheetLinks(once) != once)
        std::abort();
    return 0;
}
