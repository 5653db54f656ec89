/*
 * Applies changes to the menu's key equivalents through one recursive walk, whose pass argument
 * picks what is done to an item. Setup walks once to drop items, give the built-in keys and fill
 * the snapshot, then again to lay the user's texts over the result, and last describes the menu.
 * Restoring and representing work later against that snapshot. An item whose id is not in the
 * snapshot is left alone by the later passes, so setupMainMenu has to run before those two have
 * any effect.
 */
#include "Ostrel/desktop/keys/ZMenuKeyEquivalents.h"

#include "Ostrel/desktop/keys/ZKeyEquivalentText.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/plist/ZPropertyList.h"
#include "ZAppKit/keys/ZKeyEvents.h"

#include <QFileInfo>

namespace {

struct BuiltInKey {
    const char *action;
    char16_t key; // 0: no key
    quint64 modifiers;
};

// Given during the launch adjustments, over what the menu was built with.
const BuiltInKey builtInKeys[] = {
    {"deleteMessage:", u'\b', ZCommandKeyMask},
    {"showPreferenceWindow:", u',', ZCommandKeyMask},
    {"hideOtherApplications:", u'h', ZCommandKeyMask | ZAlternateKeyMask},
    {"copyAll:", u'C', ZCommandKeyMask},
    {"findPrevious:", u'G', ZCommandKeyMask},
    {"toggleCcHeaderShown:", u'c', ZCommandKeyMask | ZAlternateKeyMask},
    {"toggleBccHeaderShown:", u'b', ZCommandKeyMask | ZAlternateKeyMask},
    {"toggleImageContentsShown:", 0, ZCommandKeyMask},
    {"toggleHTMLContentsShown:", 0, ZCommandKeyMask},
    {"sendMessageLater:", 0, ZCommandKeyMask},
    {"toggleMessageSeen:", u'U', ZCommandKeyMask},
    {"toggleMessageFlagged:", u'L', ZCommandKeyMask},
};

// Null means the action has no entry in the table; the first pass then keeps the key the menu was
// built with and only records it.
const BuiltInKey *builtInKeyOf(const QString &action)
{
    for (const BuiltInKey &b : builtInKeys)
        if (action == QLatin1String(b.action)) return &b;
    return nullptr;
}

// The remote-images switch needs the web engine. The import of the system
// mail application's mailboxes stays: it reads a folder the user chooses
// (mailboxes brought from another computer).
bool isRemovedItem(const QString &action, const ZMenuKeyAdjustments &adjustments)
{
    return action == QLatin1String("toggleRemoteImagesShown:") && !adjustments.webEngineLoads;
}

void applyText(ZMenuKeyItem &item, const QString &text)
{
    ostrel::getKeyEquivalent(&item.keyEquivalent, &item.modifierMask, text);
}

} // namespace

namespace ostrel {

// Example: in [A, separator, B, separator, C], removing index 2 leaves two separators side by side
// at 1 and 2. The one at 1 goes too and the answer is 1, where the separator that followed B now
// stands.
qsizetype smartRemoveMenuItem(ZMenuKeyMenu &menu, qsizetype index)
{
    if (index < 0 || index >= menu.size()) return index;
    const bool wasSeparator = menu.at(index).isSeparator;
    menu.removeAt(index);
    // Taking out a separator needs no tidying. The test for an empty menu also protects the
    // first() and last() calls below.
    if (wasSeparator || menu.isEmpty()) return index;
    if (index == 0 && menu.first().isSeparator) {
        menu.removeFirst();
    } else if (index == menu.size() && menu.last().isSeparator) {
        // The index answered here lies one past the new end; the loop in walk still stops on it,
        // because it tests for less than the size.
        menu.removeLast();
    } else if (index > 0 && index < menu.size() && menu.at(index - 1).isSeparator &&
               menu.at(index).isSeparator) {
        menu.removeAt(index - 1);
        return index - 1;
    }
    return index;
}

} // namespace ostrel

// An action "sort:" with tag 3 gives "sort:,3", and with tag 0 just "sort:".
QString ZMenuKeyEquivalents::menuItemIdentifier(const ZMenuKeyItem &item)
{
    if (item.action.isEmpty()) return QString();
    if (item.tag == 0) return item.action;
    return item.action + u',' + QString::number(item.tag);
}

QString ZMenuKeyEquivalents::keyEquivalentText(const ZMenuKeyItem &item)
{
    return ostrel::stringWithKeyEquivalent(item.keyEquivalent, item.modifierMask);
}

std::optional<QVariantMap> ZMenuKeyEquivalents::readCustomMenuKeyBinding(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile()) return std::nullopt;
    QVariant plist;
    try {
        plist = ZPropertyList::readFile(path);
    } catch (const ZException &e) {
        ZLog("Could not read menu key bindings from '%@': %@", path, e.reason());
        return std::nullopt;
    }
    if (plist.typeId() != QMetaType::QVariantMap) return std::nullopt;
    QVariantMap bindings = plist.toMap();
    // erase() answers the entry after the erased one, so the iterator is advanced by hand only
    // when the entry is kept.
    for (auto it = bindings.begin(); it != bindings.end();) {
        if (it.value().typeId() == QMetaType::QString) {
            ++it;
            continue;
        }
        ZLog("Menu key binding of '%@' is not a text; ignored", it.key());
        it = bindings.erase(it);
    }
    return bindings;
}

// The bindings are taken by value because the first pass may add "@" entries to them; the caller's
// dictionary stays as it was read.
void ZMenuKeyEquivalents::setupMainMenu(ZMenuKeyMenu &menu, std::optional<QVariantMap> userBindings,
                                        const ZMenuKeyAdjustments &adjustments)
{
    QVariantMap snapshot;
    QVariantMap *user = userBindings ? &*userBindings : nullptr;
    walk(menu, Pass::Adjust, user, &snapshot, &adjustments);
    // The snapshot must be stored before the second walk, which changes only items whose id it
    // finds in m_snapshot.
    m_snapshot = snapshot;
    if (user) walk(menu, Pass::ApplyUser, user, nullptr, nullptr);
    _menuArray = describe(menu);
}

void ZMenuKeyEquivalents::restoreMainMenu(ZMenuKeyMenu &menu) const
{
    walk(menu, Pass::Restore, nullptr, nullptr, nullptr);
}

QVariantMap ZMenuKeyEquivalents::keyEquivalentRepresentation(const ZMenuKeyMenu &menu) const
{
    QVariantMap represented;
    // The walk takes a menu it may change, so this const method hands it a copy; the Represent
    // pass itself only reads the items.
    ZMenuKeyMenu copy = menu;
    walk(copy, Pass::Represent, nullptr, &represented, nullptr);
    return represented;
}

void ZMenuKeyEquivalents::walk(ZMenuKeyMenu &menu, Pass pass, QVariantMap *user, QVariantMap *out,
                              const ZMenuKeyAdjustments *adjustments) const
{
    for (qsizetype i = 0; i < menu.size();) {
        ZMenuKeyItem &item = menu[i];
        // Separators and alternates never reach the passes below, so they get no snapshot entry
        // and keep the keys they have.
        if (item.isSeparator || item.isAlternate) {
            ++i;
            continue;
        }
        if (item.hasSubmenu) {
            if (item.isServicesMenu) {
                ++i;
                continue;
            }
            const bool hadItems = !item.submenu.isEmpty();
            walk(item.submenu, pass, user, out, adjustments);
            // Only a submenu that the first pass emptied is removed; one that was empty from the
            // start stays.
            if (pass == Pass::Adjust && hadItems && menu[i].submenu.isEmpty()) {
                // The index is not advanced after a removal, since the next item has moved into
                // this place. The item reference is stale from here on and must not be used.
                i = ostrel::smartRemoveMenuItem(menu, i);
                continue;
            }
            ++i;
            continue;
        }
        const QString id = menuItemIdentifier(item);
        if (id.isNull()) {
            ++i;
            continue;
        }
        switch (pass) {
        case Pass::Adjust: {
            if (isRemovedItem(item.action, *adjustments)) {
                i = ostrel::smartRemoveMenuItem(menu, i);
                continue;
            }
            if (const BuiltInKey *builtIn = builtInKeyOf(item.action)) {
                item.keyEquivalent = builtIn->key ? QString(QChar(builtIn->key)) : QString();
                // The modifiers are set even where the table gives no key, so an item without a
                // key still has a defined mask.
                item.modifierMask = builtIn->modifiers;
                const QString text = keyEquivalentText(item);
                // If the user gave the text of "copyAll:" to another id and does not mention
                // "copyAll:", the entry "copyAll:" -> "@" is added here and the second pass
                // applies it. The loop stops right after the insert, so the iterator is not used
                // on a changed map.
                if (!item.keyEquivalent.isEmpty() && user && !user->contains(id)) {
                    for (auto it = user->cbegin(); it != user->cend(); ++it) {
                        if (it.value().toString() == text) {
                            user->insert(id, QStringLiteral("@"));
                            break;
                        }
                    }
                }
            }
            // Recorded after the built-in key is set and before user texts are applied, so the
            // snapshot holds the defaults. Of several items sharing an id, the last one walked
            // sets the entry.
            out->insert(id, keyEquivalentText(item));
            break;
        }
        case Pass::ApplyUser:
            if (m_snapshot.contains(id) && user->contains(id))
                applyText(item, user->value(id).toString());
            break;
        case Pass::Restore:
            if (m_snapshot.contains(id)) applyText(item, m_snapshot.value(id).toString());
            break;
        case Pass::Represent:
            if (m_snapshot.contains(id) && keyEquivalentText(item) != m_snapshot.value(id).toString())
                out->insert(id, keyEquivalentText(item));
            break;
        }
        ++i;
    }
}

QList<ZMenuKeyDescription> ZMenuKeyEquivalents::describe(const ZMenuKeyMenu &menu)
{
    QList<ZMenuKeyDescription> described;
    for (const ZMenuKeyItem &item : menu) {
        if (item.isSeparator) continue;
        // Emptiness is judged before the recursion, so a submenu holding only separators is still
        // listed, with no children.
        if (item.hasSubmenu && item.submenu.isEmpty()) continue;
        described.append({item.title, menuItemIdentifier(item), keyEquivalentText(item),
                          item.hasSubmenu ? describe(item.submenu) : QList<ZMenuKeyDescription>()});
    }
    return described;
}
