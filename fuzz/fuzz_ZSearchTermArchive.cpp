// Reads the input as an archived search-term tree, as rule and filter files
// hold them. Malformed archives must end in a ZException; a tree that reads
// must evaluate against a message (raising at most a ZException, such as an
// invalid regular expression or an abstract term), write back, and read
// again to the same bytes.
#include <QByteArray>
#include <cstdint>
#include <cstdlib>

#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "Platform/core/ZException.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/search/ZSearchTerm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::shared_ptr<ZSearchTerm> term;
    try {
        term = zObject<ZSearchTerm>(ZUnarchiver::unarchiveObjectWithData(
            QByteArray(reinterpret_cast<const char *>(data), qsizetype(size))));
    } catch (const ZException &) {
        return 0;
    }
    if (!term)
        return 0;
    const auto message = std::make_shared<ZMessage>(
        nullptr, QByteArray("From: Ann <ann@example.org>\r\nTo: bob@example.org\r\n"
                            "Subject: Invoice 42\r\nDate: Sat, 14 Mar 2026 12:00:00 +0100\r\n"
                            "X-Priority: 2\r\n\r\nCaf\xE9 au lait\r\n"));
    try {
        term->matchesMessage(message);
    } catch (const ZException &) {
    }
    const QByteArray written = ZArchiver::archivedDataWithRootObject(term);
    const auto back = zObject<ZSearchTerm>(ZUnarchiver::unarchiveObjectWithData(written));
    if (!back || back->className() != term->className()
        || ZArchiver::archivedDataWithRootObject(back) != written)
        std::abort();
    return 0;
}
