// Reads any bytes as an address header (the first byte picks a forced
// charset) and uses every address as readers and writers do. Wire bytes must
// be ASCII, and only an addr-spec that cannot be sent may raise; an archived
// address with valid text must read back equal, with the same text.
#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "ZMessage/addresses/ZInetAddress.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int quiet = zAddLogSink([](const QString &) {}, ZLogEcho::No);
    (void)quiet;
    if (size == 0)
        return 0;
    static const char *const charsets[] = {"", "utf-8", "iso-8859-1", "iso-2022-jp", "utf-7", "auto-detect-jp"};
    const QString charset = QString::fromLatin1(charsets[data[0] % 6]);
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const ZInetAddressList list = ZInetAddress::addressesWithData(bytes, charset);
    (void)ZInetAddress::addressesWithString(ZInetAddress::stringWithAddresses(list));
    for (const auto &address : list) {
        (void)address->displayName();
        (void)address->stringUsingDisplayName(ZAddressText::AddrSpecOnly);
        try {
            for (char c : ZInetAddress::dataWithAddresses({address}, 10))
                if (static_cast<unsigned char>(c) >= 0x80) std::abort();
        } catch (const ZException &e) {
            if (e.name() != ZInvalidAddressException) std::abort();
        }
        const auto back = zObject<ZInetAddress>(
            ZUnarchiver::unarchiveObjectWithData(ZArchiver::archivedDataWithRootObject(address)));
        // Archives hold UTF-8: an unpaired surrogate (UTF-7 decodes some) becomes "?".
        if (!back || (address->string().isValidUtf16() &&
                      (!back->isEqual(*address) || back->string() != address->string())))
            std::abort();
    }
    return 0;
}
