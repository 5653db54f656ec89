// The cid: references of an HTML related part: found, then every one
// rewritten. Without a map nothing changes; with every ID found mapped to a
// URL, no reference to any of them is left and nothing new looks like one.
#include "Ostrel/viewer/html/ZOContentIDReferences.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray html(reinterpret_cast<const char *>(data), qsizetype(size));
    const QSet<QString> ids = ostrel::ZOReferencedContentIDs(html);
    if (ostrel::ZOHTMLWithContentIDsReplaced(html, {}) != html)
        std::abort();
    QHash<QString, QByteArray> urls;
    for (const QString &id : ids) {
        if (id != id.toLower())
            std::abort();
        urls.insert(id, "file:///r/" + QByteArray::number(urls.size()));
    }
    const QByteArray replaced = ostrel::ZOHTMLWithContentIDsReplaced(html, urls);
    if (!ostrel::ZOReferencedContentIDs(replaced).isEmpty())
        std::abort();
    if (ids.isEmpty() && replaced != html)
        std::abort();
    return 0;
}
