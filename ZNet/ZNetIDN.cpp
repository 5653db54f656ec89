#include "ZNet/ZNetIDN.h"

#include <unicode/uidna.h>

#include <vector>

namespace znet {

// A thin adapter over ICU's UTS #46 conversion, used until the foundation
// library offers its own host-name conversion.
QString idnToASCII(const QString &host)
{
    if (host.isEmpty())
        return host;
    if (host.size() > 2048)
        return QString();
    UErrorCode status = U_ZERO_ERROR;
    UIDNA *idna = uidna_openUTS46(UIDNA_DEFAULT, &status);
    if (U_FAILURE(status))
        return QString();
    std::vector<UChar> out(std::max<qsizetype>(256, host.size() * 4 + 64));
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToASCII(idna, reinterpret_cast<const UChar *>(host.utf16()), int32_t(host.size()),
                          out.data(), int32_t(out.size()), &info, &status);
    uidna_close(idna);
    if (U_FAILURE(status) || info.errors != 0 || length < 0 || size_t(length) > out.size())
        return QString();
    return QString(reinterpret_cast<const QChar *>(out.data()), length);
}

} // namespace znet
