// Reads the input as a rules file and as a filters file. Anything that is
// not such a file must end in a ZException; a list that reads must write
// back, and that archive must read again and write the same bytes.
#include <QByteArray>
#include <cstdint>
#include <cstdlib>

#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/rules/model/ZRule.h"
#include "Ostrel/rules/model/ZRuleArchives.h"
#include "Platform/core/ZException.h"

namespace {

template <typename Read, typename Write> void roundTrip(const QByteArray &bytes, Read read, Write write)
{
    QByteArray written;
    try {
        written = write(read(bytes));
    } catch (const ZException &) {
        return;
    }
    if (write(read(written)) != written)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Folder actions look their account up; there is none.
    static const bool noAccounts = [] {
        ZAccountManager::setSharedAccountManager(std::make_shared<ZAccountManager>());
        return true;
    }();
    (void)noAccounts;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    roundTrip(bytes, ostrel::unarchivedRules, ostrel::archivedRules);
    roundTrip(
        bytes, [](const QByteArray &b) { return ostrel::unarchivedFilters(b, nullptr); }, ostrel::archivedFilters);
    return 0;
}
