// Reads any bytes as an XML property list, as settings and folder property
// files are read. Malformed input must end in NSParseErrorException; a tree
// that reads must write back (or be refused as NSInvalidArgumentException,
// for values the XML form cannot carry), and what it writes must read and
// write again to the same bytes.
#include "Platform/core/ZException.h"
#include "Platform/plist/ZPropertyList.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    using Format = ZPropertyList::Format;
    QVariant tree;
    QByteArray first;
    try {
        tree = ZPropertyList::fromData(input);
    } catch (const ZException &e) {
        if (e.name() != NSParseErrorException)
            std::abort();
        return 0;
    }
    try {
        first = ZPropertyList::toData(tree, Format::XML);
    } catch (const ZException &e) {
        if (e.name() != NSInvalidArgumentException)
            std::abort();
        return 0;
    }
    Format format = Format::Binary;
    const QVariant back = ZPropertyList::fromData(first, &format);
    if (format != Format::XML || ZPropertyList::toData(back, Format::XML) != first)
        std::abort();
    return 0;
}
