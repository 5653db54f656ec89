// Reads the input as what a user types into the Accounts pane's fields (a
// port, an address, a list of addresses, a host): every check answers
// without raising, and what passes is what the settings may hold.
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "PlugIns/Accounts/ZAccountFieldChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString typed = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const bool clean = zaccounts::controlCharacterReason(typed, QStringLiteral("host name")).isEmpty();
    if (const auto port = zaccounts::portFromText(typed)) {
        if (*port == 0 || !zaccounts::portReason(typed).isEmpty())
            abort();
    }
    if (zaccounts::isAddrSpec(typed) && (!clean || !typed.contains(QLatin1Char('@'))))
        abort();
    const QString listReason = zaccounts::addrSpecListReason(typed, true);
    if (listReason.isEmpty()) {
        for (const QString &spec : zaccounts::addrSpecsFromText(typed))
            if (!zaccounts::isAddrSpec(spec))
                abort();
    }
    if (zaccounts::addressListReason(typed).isEmpty() && !clean && !typed.trimmed().isEmpty())
        abort();
    return 0;
}
