// Reads the input as a key-equivalent text and as "CustomMenuKeyBinding.plist".
// A text read, written and read again gives the same key and flags (shift
// aside for a single capital, which says it); any dictionary applies to a
// menu and restoring gives the defaults back exactly.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "Ostrel/desktop/keys/ZKeyEquivalentText.h"
#include "Ostrel/desktop/keys/ZMenuKeyEquivalents.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/plist/ZPropertyList.h"
#include "ZAppKit/keys/ZKeyEvents.h"

namespace {

ZMenuKeyItem fuzzMenuItem(const char *action, qint64 tag, const char *key, quint64 mask)
{
    ZMenuKeyItem i;
    i.action = QString::fromLatin1(action);
    i.tag = tag;
    i.keyEquivalent = QString::fromLatin1(key);
    i.modifierMask = mask;
    return i;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int quiet = zAddLogSink([](const QString &) {}, ZLogEcho::No);
    (void)quiet;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);
    QString key;
    quint64 mask = 0;
    ostrel::getKeyEquivalent(&key, &mask, text);
    QString key2;
    quint64 mask2 = 0;
    ostrel::getKeyEquivalent(&key2, &mask2, ostrel::stringWithKeyEquivalent(key, mask));
    if (key.size() == 1 && key.at(0).isUpper()) mask &= ~quint64(ZShiftKeyMask);
    if (key2 != key || mask2 != mask) std::abort();
    (void)ostrel::keySequenceForKeyEquivalent(key, mask);

    QVariant plist;
    try {
        plist = ZPropertyList::fromData(bytes);
    } catch (const ZException &) {
        return 0;
    }
    if (plist.typeId() != QMetaType::QVariantMap) return 0;
    ZMenuKeyItem file;
    file.hasSubmenu = true;
    file.submenu = {fuzzMenuItem("newMessage:", 0, "n", ZCommandKeyMask),
                    fuzzMenuItem("toggleMessageSeen:", 0, "", 0),
                    fuzzMenuItem("setLabel:", 3, "3", ZCommandKeyMask),
                    fuzzMenuItem("importMailAppMailbox:", 0, "", 0)};
    ZMenuKeyMenu menu{file};
    ZMenuKeyEquivalents keys;
    QVariantMap user = plist.toMap();
    for (auto it = user.begin(); it != user.end();)
        it = it.value().typeId() == QMetaType::QString ? std::next(it) : user.erase(it);
    keys.setupMainMenu(menu, user, ZMenuKeyAdjustments{});
    keys.restoreMainMenu(menu);
    if (!keys.keyEquivalentRepresentation(menu).isEmpty()) std::abort();
    return 0;
}
