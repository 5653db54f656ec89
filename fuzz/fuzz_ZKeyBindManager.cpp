// Binds any lines "key<TAB>action" and splits and rebuilds their key texts, as
// key-binding files and the key map editor do. Nothing may raise; splitting a
// key text and building it again must reach a fixed point after one round.
#include "Platform/core/ZLog.h"
#include "ZAppKit/application/ZActions.h"
#include "ZAppKit/keys/ZKeyBindManager.h"

#include <QList>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int quiet = zAddLogSink([](const QString &) {}, ZLogEcho::No);
    (void)quiet;
    static const bool registered = [] {
        ZActionRegistry::registerActions({"nextMessage:", "deleteMessage:", "selectAll:"});
        return true;
    }();
    (void)registered;
    ZKeyBindManager manager;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        const QString key = tab < 0 ? line : line.left(tab);
        manager.bindKey(key, tab < 0 ? QString() : line.mid(tab + 1));

        QString name;
        quint64 flags = 0;
        if (!ZKeyBindManager::getKeyName(&name, &flags, key))
            continue;
        const QString once = ZKeyBindManager::keyWithKeyName(name, flags);
        if (!ZKeyBindManager::getKeyName(&name, &flags, once))
            std::abort();
        if (ZKeyBindManager::keyWithKeyName(name, flags) != once)
            std::abort();
        (void)ZKeyBindManager::humanReadableStringWithKey(key);
        (void)ZKeyBindManager::humanReadableStringWithKeyEquivalent(key, flags);
        (void)manager.actionForCharacter(key.isEmpty() ? 0 : key.back().unicode(), flags);
    }
    return 0;
}
