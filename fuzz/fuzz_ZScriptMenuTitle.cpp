// Reads the input as a Scripts-menu file name: a title always results, never
// longer than the name, and a name without backslash gets no shortcut.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "Ostrel/scripting/scripts/ZScriptMenuManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString name = QString::fromUtf8(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    const ZScriptMenuTitle title = ZScriptMenuManager::titleForName(name);
    if (title.title.size() > name.size())
        std::abort();
    if (!name.contains(QLatin1Char('\\')) && !title.shortcut.isEmpty())
        std::abort();
    return 0;
}
