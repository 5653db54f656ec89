// Reads the input as a stored colour of the settings: as an archive, and as
// the data a settings holder keeps under a colour key. Malformed archives
// must end in a ZException (the holder answers its default instead); a
// colour that reads must write back and read again as the same colour.
#include <QByteArray>
#include <QColor>
#include <cstdint>
#include <cstdlib>

#include "Ostrel/core/ZArchivedColor.h"
#include "Ostrel/core/ZPropertyHolder.h"
#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "Platform/core/ZException.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto holder =
        std::make_shared<ZPropertyHolder>(QVariantMap{{QStringLiteral("Color"), bytes}});
    const QVariant held = holder->codingObjectForKey(QStringLiteral("Color"));
    QVariant read;
    try {
        read = ZArchivedColor::colorValue(ZUnarchiver::unarchiveObjectWithData(bytes));
    } catch (const ZException &) {
        if (held.isValid()) std::abort();
        return 0;
    }
    if (read.metaType() != QMetaType::fromType<QColor>()) return 0;
    const QColor color = read.value<QColor>();
    if (!color.isValid() || held.value<QColor>() != color) std::abort();
    const QVariant back = ZArchivedColor::colorValue(
        ZUnarchiver::unarchiveObjectWithData(ZArchivedColor::archivedData(color)));
    if (back.value<QColor>() != color) std::abort();
    return 0;
}
