// Reads any bytes as a property list in the old text form, as hand-written
// key-binding files are read. Malformed input must end in
// NSParseErrorException; what reads must survive the XML form unchanged
// (unless it holds text XML cannot carry, which the writer refuses).
#include "Platform/core/ZException.h"
#include "Platform/plist/ZPropertyList.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Always the text form, whatever the first byte says. Input that opens
    // with a comment is taken as it is, so strings files (entries without
    // braces) are read from the top.
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const QByteArray bytes = input.startsWith("//") ? input : "(" + input + ")";
    QVariant tree;
    try {
        tree = ZPropertyList::fromData(bytes);
    } catch (const ZException &e) {
        if (e.name() != NSParseErrorException)
            std::abort();
        return 0;
    }
    QByteArray xml;
    try {
        xml = ZPropertyList::toData(tree, ZPropertyList::Format::XML);
    } catch (const ZException &e) {
        if (e.name() != NSInvalidArgumentException)
            std::abort();
        return 0;
    }
    if (ZPropertyList::fromData(xml) != tree)
        std::abort();
    return 0;
}
