// Reads the input as an archive of flags, as rule and index files hold them.
// Malformed archives must end in a ZException; flags that read must write
// back, read again as equal flags, and answer for each of their own names.
#include <QByteArray>
#include <cstdint>
#include <cstdlib>

#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "Platform/core/ZException.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMutableFlags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool renaming = [] {
        ZFlags::setCorrectedUserFlags({{"OldName", "NewName"}, {"$Junk", "Junk"}});
        return true;
    }();
    (void)renaming;
    ZFlags::Ref flags;
    try {
        flags = zObject<ZFlags>(ZUnarchiver::unarchiveObjectWithData(
            QByteArray(reinterpret_cast<const char *>(data), qsizetype(size))));
    } catch (const ZException &) {
        return 0;
    }
    if (!flags)
        return 0;
    for (const QString &name : flags->userFlags()) {
        if (!flags->containsUserFlag(name.toUpper()) || name == "OldName")
            std::abort();
    }
    const auto changeable = flags->mutableCopy();
    changeable->removeFlags(flags.get());
    if (!changeable->isEmpty() || !flags->copy()->isEqual(*flags))
        std::abort();
    const auto back = zObject<ZFlags>(
        ZUnarchiver::unarchiveObjectWithData(ZArchiver::archivedDataWithRootObject(flags)));
    if (!back || !back->isEqual(*flags) || back->hash() != flags->hash())
        std::abort();
    return 0;
}
