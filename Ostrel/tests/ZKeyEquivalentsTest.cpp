// Menu key equivalents and key bindings: the text form both ways, its Qt
// shortcut (Ctrl is the command key), the launch adjustments of a menu with
// the user's changes over them, and which binding file the launch loads.
#include "Ostrel/desktop/keys/ZKeyEquivalentText.h"
#include "Ostrel/desktop/keys/ZKeymapFiles.h"
#include "Ostrel/desktop/keys/ZMenuKeyEquivalents.h"
#include "Platform/plist/ZPropertyList.h"
#include "TestSupport/ZTempDir.h"
#include "ZAppKit/application/ZActions.h"
#include "ZAppKit/keys/ZKeyBindManager.h"
#include "ZAppKit/keys/ZKeyEvents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// In the text form ^ is control, ~ option, $ shift and @ command, written in this order before the
// key.
constexpr quint64 shiftFlag = ZShiftKeyMask, controlFlag = ZControlKeyMask,
                  optionFlag = ZAlternateKeyMask, commandFlag = ZCommandKeyMask;

TEST(ZKeyEquivalentTextTest, WritesAndReadsTheTextForm)
{
    struct Written {
        QString key;
        quint64 mask;
        QString text;
    };
    // Shift is written once. With command and shift, "n" gives "$@n", but "N" gives "@N", since
    // the capital already carries the shift. Modifiers without a key are still written, so an
    // empty key with command gives "@".
    const Written written[] = {
        {"n", commandFlag | shiftFlag, "$@n"},
        {"N", commandFlag | shiftFlag, "@N"}, // the capital says shift
        {"x", controlFlag | optionFlag, "^~x"},
        {"a", 0, "a"},
        {"", commandFlag, "@"},
        {QString(), controlFlag | commandFlag, "^@"},
        {"k", controlFlag | optionFlag | shiftFlag | commandFlag, "^~$@k"},
    };
    for (const Written &w : written) {
        SCOPED_TRACE(w.text.toStdString());
        EXPECT_EQ(ostrel::stringWithKeyEquivalent(w.key, w.mask), w.text);
    }
    // Neither key nor modifiers gives a null string, not just an empty one; EXPECT_EQ on two
    // QStrings would not tell these apart.
    EXPECT_TRUE(ostrel::stringWithKeyEquivalent(QString(), 0).isNull());

    struct Read {
        QString text;
        QString key;
        quint64 mask;
    };
    // Reading does not restore each mask that was written: "@N" gives command alone, with the
    // shift left in the capital. A lone "@" is command without a key, but a lone "^" is the key
    // itself. In "@@" the first sign is the modifier and the second the key. What follows the
    // signs is kept whole, as in "ab".
    const Read read[] = {
        {"$@n", "n", shiftFlag | commandFlag},
        {"@", "", commandFlag},
        {"^", "^", 0},
        {"q", "q", 0},
        {"@@", "@", commandFlag},
        {"^~x", "x", controlFlag | optionFlag},
        {"@N", "N", commandFlag},
        {"", "", 0},
        {QString(), "", 0},
        {"@ab", "ab", commandFlag},
    };
    for (const Read &r : read) {
        SCOPED_TRACE(r.text.toStdString());
        // Filled with stale values to show that both results are written even when the text is
        // empty or null.
        QString key = QStringLiteral("stale");
        quint64 mask = 99;
        ostrel::getKeyEquivalent(&key, &mask, r.text);
        EXPECT_EQ(key, r.key);
        // A null text must still give an empty key that is not null. The comparison above cannot
        // show this, because QString treats null and empty as equal.
        EXPECT_FALSE(key.isNull());
        EXPECT_EQ(mask, r.mask);
    }
    // Either result may be left out by passing null; the call just has to return.
    ostrel::getKeyEquivalent(nullptr, nullptr, QStringLiteral("@x"));
}

TEST(ZKeyEquivalentTextTest, ShortcutsReadCommandAsCtrl)
{
    struct Case {
        QString key;
        quint64 mask;
        QKeySequence expected;
    };
    // Command becomes Qt::CTRL, so control has to become Qt::META to stay distinct. A capital adds
    // SHIFT even though the mask lacks it: "U" with command is Ctrl+Shift+U. An empty key, or one
    // of two characters such as "ab", gives no shortcut.
    const Case cases[] = {
        {"n", commandFlag, QKeySequence(Qt::CTRL | Qt::Key_N)},
        {"U", commandFlag, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_U)},
        {"a", controlFlag | optionFlag, QKeySequence(Qt::META | Qt::ALT | Qt::Key_A)},
        {"h", commandFlag | optionFlag, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_H)},
        {"\b", commandFlag, QKeySequence(Qt::CTRL | Qt::Key_Backspace)},
        {",", commandFlag, QKeySequence(Qt::CTRL | Qt::Key_Comma)},
        {"", commandFlag, QKeySequence()},
        {"ab", commandFlag, QKeySequence()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        EXPECT_EQ(ostrel::keySequenceForKeyEquivalent(c.key, c.mask), c.expected);
    }
}

// The title repeats the action, which keeps the samples short. The tag matters for the identifier:
// "setLabel:" with tag 3 is looked up as "setLabel:,3", while tag 0 adds nothing.
ZMenuKeyItem item(const char *action, qint64 tag = 0, const char *key = "", quint64 mask = 0)
{
    ZMenuKeyItem i;
    i.title = QString::fromLatin1(action);
    i.action = QString::fromLatin1(action);
    i.tag = tag;
    i.keyEquivalent = QString::fromLatin1(key);
    i.modifierMask = mask;
    return i;
}

ZMenuKeyItem separator()
{
    ZMenuKeyItem i;
    i.isSeparator = true;
    return i;
}

ZMenuKeyItem submenu(const char *title, QList<ZMenuKeyItem> items)
{
    ZMenuKeyItem i;
    i.title = QString::fromLatin1(title);
    // Set apart from the list of items, so that a submenu with no items still counts as a submenu.
    i.hasSubmenu = true;
    i.submenu = std::move(items);
    return i;
}

// A main menu as an interface file might give it.
ZMenuKeyMenu sampleMenu()
{
    // Has a key of its own, "@s", so that any adjustment reaching into the services menu would
    // show.
    ZMenuKeyItem services = submenu("Services", {item("serviceAction:", 0, "s", commandFlag)});
    services.isServicesMenu = true;
    // Same action and tag as the ordinary label item, hence the same identifier; the two differ in
    // the option key and the alternate flag.
    ZMenuKeyItem alternate = item("setLabel:", 3, "3", commandFlag | optionFlag);
    alternate.isAlternate = true;
    // Has a key but no action, so there is no action to build an identifier from.
    ZMenuKeyItem untitled;
    untitled.title = QStringLiteral("No action");
    untitled.keyEquivalent = QStringLiteral("z");
    // The keys are chosen to differ from what the launch sets: ";" for the preferences, "d" for
    // deleting, none for hiding others. The remote-images item stands twice, once between
    // separators and once as the sole item of its menu.
    return {
        submenu("Ostrel", {item("showPreferenceWindow:", 0, ";", commandFlag), separator(), services,
                           separator(), item("hideOtherApplications:")}),
        submenu("File", {item("newMessage:", 0, "n", commandFlag), separator(),
                         item("importMailAppMailbox:"), separator(), item("toggleRemoteImagesShown:"),
                         separator(), item("deleteMessage:", 0, "d", commandFlag), untitled}),
        submenu("Message", {item("toggleMessageSeen:"), item("toggleMessageFlagged:"),
                            item("setLabel:", 3, "3", commandFlag), alternate,
                            item("sendMessageLater:", 0, "l", commandFlag)}),
        submenu("View", {item("toggleRemoteImagesShown:")}),
        submenu("Empty", {}),
    };
}

// Searches depth first and passes over alternates, because they share the identifier of their
// ordinary item. The result points into the given menu, so it must not be kept after items are
// added or removed.
const ZMenuKeyItem *find(const ZMenuKeyMenu &menu, const QString &id)
{
    for (const ZMenuKeyItem &i : menu) {
        if (!i.isAlternate && ZMenuKeyEquivalents::menuItemIdentifier(i) == id) return &i;
        if (const ZMenuKeyItem *found = find(i.submenu, id)) return found;
    }
    return nullptr;
}

QString textOf(const ZMenuKeyMenu &menu, const char *id)
{
    const ZMenuKeyItem *i = find(menu, QString::fromLatin1(id));
    return i ? ZMenuKeyEquivalents::keyEquivalentText(*i) : QStringLiteral("<none>");
}

TEST(ZMenuKeyEquivalentsTest, LaunchAdjustmentsWithoutUserFile)
{
    ZMenuKeyMenu menu = sampleMenu();
    ZMenuKeyEquivalents keys;
    // Changes the menu in place. nullopt stands for a missing user file, and default adjustments
    // drop the remote-images items.
    keys.setupMainMenu(menu, std::nullopt, ZMenuKeyAdjustments{});

    // Was "@;" in the sample.
    EXPECT_EQ(textOf(menu, "showPreferenceWindow:"), QStringLiteral("@,"));
    // Had neither key nor modifiers in the sample, so both come from the adjustment.
    EXPECT_EQ(textOf(menu, "hideOtherApplications:"), QStringLiteral("~@h"));
    EXPECT_EQ(textOf(menu, "deleteMessage:"), QStringLiteral("@\b"));
    EXPECT_EQ(textOf(menu, "toggleMessageSeen:"), QStringLiteral("@U"));
    // The sample gave this item "@l". Losing the conflict clears the key but leaves the modifier,
    // so the text is "@" and not empty.
    EXPECT_EQ(textOf(menu, "sendMessageLater:"), QStringLiteral("@")) << "the built-in takes it";
    EXPECT_EQ(textOf(menu, "serviceAction:"), QStringLiteral("@s")) << "services are left alone";
    EXPECT_EQ(textOf(menu, "setLabel:,3"), QStringLiteral("@3"));

    // The remote-images items with their dangling separator, and the View
    // menu that lost its only item, are gone; the importer stays; the menu
    // that was empty from the start stays.
    const ZMenuKeyMenu &file = menu.at(1).submenu;
    // The sample has eight entries here. The remote-images item goes together with one of the
    // separators around it, which leaves six and no two separators in a row.
    ASSERT_EQ(file.size(), 6);
    EXPECT_EQ(file.at(1).isSeparator, true);
    EXPECT_EQ(file.at(2).action, QStringLiteral("importMailAppMailbox:"));
    EXPECT_EQ(file.at(3).isSeparator, true);
    EXPECT_EQ(file.at(4).action, QStringLiteral("deleteMessage:"));
    QStringList titles;
    for (const ZMenuKeyItem &i : menu) titles << i.title;
    EXPECT_EQ(titles, (QStringList{"Ostrel", "File", "Message", "Empty"}));

    // The snapshot covers the items that are left after the adjustments, so a removed item has no
    // entry in it.
    EXPECT_TRUE(keys.defaultSnapshot().contains(QStringLiteral("importMailAppMailbox:")));
    EXPECT_FALSE(keys.defaultSnapshot().contains(QStringLiteral("toggleRemoteImagesShown:")));
    EXPECT_EQ(keys.defaultSnapshot().value(QStringLiteral("newMessage:")), QStringLiteral("@n"));
    // The representation holds differences from the snapshot; straight after a launch without user
    // changes there are none.
    EXPECT_TRUE(keys.keyEquivalentRepresentation(menu).isEmpty());

    // The description: no separators, alternates listed, empty submenus out.
    const QList<ZMenuKeyDescription> described = keys.menuArray();
    // Of the five menus, View was removed and Empty has nothing to describe, so three are left.
    ASSERT_EQ(described.size(), 3);
    EXPECT_EQ(described.at(0).submenu.size(), 3) << "preferences, services, hide others";
    QStringList messageIds;
    for (const ZMenuKeyDescription &d : described.at(2).submenu) messageIds << d.identifier;
    // "setLabel:,3" comes twice because the alternate is listed beside its ordinary item;
    // identifiers in this list are not unique.
    EXPECT_EQ(messageIds, (QStringList{"toggleMessageSeen:", "toggleMessageFlagged:", "setLabel:,3",
                                       "setLabel:,3", "sendMessageLater:"}));

    ZMenuKeyMenu withWebEngine = sampleMenu();
    ZMenuKeyEquivalents keys2;
    keys2.setupMainMenu(withWebEngine, std::nullopt, ZMenuKeyAdjustments{true});
    EXPECT_EQ(textOf(withWebEngine, "toggleRemoteImagesShown:"), QString());
}

TEST(ZMenuKeyEquivalentsTest, UserChangesOverTheBuiltIns)
{
    struct Case {
        const char *name;
        QVariantMap user;
        const char *seen;    // toggleMessageSeen: afterwards
        const char *newMail; // newMessage: afterwards
    };
    // The user's file wins over a built-in. If newMessage: takes "@U", toggleMessageSeen: is left
    // with "@", unless the file gives it a key as well. In the last row no item has the
    // identifier, yet its "@U" still counts as taken: toggleMessageSeen: drops to "@" and
    // newMessage: keeps "@n".
    const Case cases[] = {
        {"another item takes the built-in key", {{"newMessage:", "@U"}}, "@", "@U"},
        {"the file names both", {{"newMessage:", "@U"}, {"toggleMessageSeen:", "~@u"}}, "~@u", "@U"},
        {"no conflict", {{"newMessage:", "$@n"}}, "@U", "$@n"},
        {"unknown id ignored", {{"noSuchAction:", "@U"}}, "@", "@n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZMenuKeyMenu menu = sampleMenu();
        ZMenuKeyEquivalents keys;
        keys.setupMainMenu(menu, c.user, ZMenuKeyAdjustments{});
        EXPECT_EQ(textOf(menu, "toggleMessageSeen:"), QString::fromLatin1(c.seen));
        EXPECT_EQ(textOf(menu, "newMessage:"), QString::fromLatin1(c.newMail));
        // Taken from the built-in keys before the user's changes, because restoring and finding
        // the differences both depend on it.
        EXPECT_EQ(keys.defaultSnapshot().value(QStringLiteral("toggleMessageSeen:")),
                  QStringLiteral("@U"))
            << "the snapshot keeps the built-in";

        // What the Keymap pane would write: the changes only, never the
        // unknown id; after restoring, nothing.
        const QVariantMap represented = keys.keyEquivalentRepresentation(menu);
        EXPECT_FALSE(represented.contains(QStringLiteral("noSuchAction:")));
        // An entry equal to the built-in would be no change and must not be written out.
        for (auto it = represented.cbegin(); it != represented.cend(); ++it)
            EXPECT_NE(it.value(), keys.defaultSnapshot().value(it.key()));
        // Has to undo the cleared key of toggleMessageSeen: as well as the user's own change to
        // newMessage:.
        keys.restoreMainMenu(menu);
        EXPECT_EQ(textOf(menu, "toggleMessageSeen:"), QStringLiteral("@U"));
        EXPECT_EQ(textOf(menu, "newMessage:"), QStringLiteral("@n"));
        EXPECT_TRUE(keys.keyEquivalentRepresentation(menu).isEmpty());
    }
}

TEST(ZMenuKeyEquivalentsTest, UserMenuFileMustBeARegularDictionary)
{
    ZTempDir dir;
    const QString path = dir.filePath(QStringLiteral("CustomMenuKeyBinding.plist"));
    EXPECT_FALSE(ZMenuKeyEquivalents::readCustomMenuKeyBinding(path)) << "missing";
    // A folder under the very name of the file: that the path exists is not enough.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("CustomMenuKeyBinding.plist")));
    EXPECT_FALSE(ZMenuKeyEquivalents::readCustomMenuKeyBinding(path)) << "a folder";
    ASSERT_TRUE(QDir(dir.path()).rmdir(QStringLiteral("CustomMenuKeyBinding.plist")));

    ZPropertyList::writeFile(QVariantList{QStringLiteral("@n")}, path, ZPropertyList::Format::XML);
    EXPECT_FALSE(ZMenuKeyEquivalents::readCustomMenuKeyBinding(path)) << "an array";

    // The second value is a number. That entry is dropped by itself, and the rest of the
    // dictionary is still used.
    ZPropertyList::writeFile(QVariantMap{{"newMessage:", "@U"}, {"setLabel:,3", qint64(4)}}, path,
                             ZPropertyList::Format::XML);
    const auto read = ZMenuKeyEquivalents::readCustomMenuKeyBinding(path);
    // An ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, (QVariantMap{{"newMessage:", "@U"}}));

    // The file has to go first, since a link cannot be made where something already exists.
    QFile::remove(path);
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("nowhere")), path));
    EXPECT_FALSE(ZMenuKeyEquivalents::readCustomMenuKeyBinding(path)) << "a dangling link";
}

class ZKeymapFilesTest : public ::testing::Test {
protected:
    // The binding files below name these two actions, so both are registered before any file is
    // loaded.
    void SetUp() override { ZActionRegistry::registerActions({"nextMessage:", "previousMessage:"}); }
    // WriteOnly empties an existing file first. The data is on disk when the helper returns,
    // because the QFile closes as it goes out of scope.
    void write(const QString &name, const QByteArray &text)
    {
        QFile file(m_dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // Gives an empty string for a character with no binding, which is how the test sees that a
    // file was not loaded.
    QString actionFor(char16_t c, quint64 flags) const
    {
        return m_manager.actionForCharacter(c, flags).toString();
    }
    ZTempDir m_dir;
    ZKeyBindManager m_manager;
};

TEST_F(ZKeymapFilesTest, OldNameMovesOrGoesAndTheDefaultStandsIn)
{
    const QString folder = m_dir.path();
    const QString defaults = m_dir.filePath(QStringLiteral("DefaultKeyBinding.plist"));
    write(QStringLiteral("DefaultKeyBinding.plist"), "{ j = nextMessage:; }");

    // Neither file: the program's default.
    EXPECT_EQ(ostrel::setupKeymap(folder, defaults, &m_manager), defaults);
    EXPECT_EQ(actionFor(u'j', 0), QStringLiteral("nextMessage:"));
    // The same manager serves all steps, so its bindings are cleared to let the next step show
    // only what it loads itself.
    m_manager.removeAllKeymap();

    // Only the old name: moved into place and loaded. The text form, as the
    // Keymap pane writes it.
    write(QStringLiteral(".CustomKeyBinding.plist"), "{ \"^n\" = \"nextMessage:\"; }");
    // The returned path tells which file was loaded. Here it is the new name, although the file
    // was written under the old one.
    EXPECT_EQ(ostrel::setupKeymap(folder, defaults, &m_manager), ostrel::customKeyBindingPath(folder));
    EXPECT_FALSE(QFileInfo::exists(ostrel::customKeyBindingPathOld(folder)));
    EXPECT_EQ(actionFor(u'n', controlFlag), QStringLiteral("nextMessage:"));
    // The user's file replaces the default and is not laid over it: "j" from the default file has
    // no binding now.
    EXPECT_TRUE(actionFor(u'j', 0).isEmpty());
    m_manager.removeAllKeymap();

    // Both: the old one is deleted and the new one loaded unchanged.
    write(QStringLiteral(".CustomKeyBinding.plist"), "{ k = previousMessage:; }");
    // The file under the new name is still there from the step before, so both names exist at this
    // point.
    EXPECT_EQ(ostrel::setupKeymap(folder, defaults, &m_manager), ostrel::customKeyBindingPath(folder));
    EXPECT_FALSE(QFileInfo::exists(ostrel::customKeyBindingPathOld(folder)));
    EXPECT_EQ(actionFor(u'n', controlFlag), QStringLiteral("nextMessage:"));
    // "k" stands in the old file alone, so a binding for it would mean that the wrong file was
    // read.
    EXPECT_TRUE(actionFor(u'k', 0).isEmpty());
    QFile custom(ostrel::customKeyBindingPath(folder));
    ASSERT_TRUE(custom.open(QIODevice::ReadOnly));
    // Compares the bytes, so that neither a merge with the old file nor a rewrite in another form
    // would pass.
    EXPECT_EQ(custom.readAll(), QByteArray("{ \"^n\" = \"nextMessage:\"; }"));
    m_manager.removeAllKeymap();

    // Nothing at all: nothing loaded.
    EXPECT_TRUE(ostrel::setupKeymap(m_dir.filePath(QStringLiteral("nowhere")), QString(), &m_manager)
                    .isNull());
}

} // namespace
