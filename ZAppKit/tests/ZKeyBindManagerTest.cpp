#include "ZAppKit/keys/ZKeyBindManager.h"

#include "Platform/plist/ZPropertyList.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTempDir.h"
#include "TestSupport/ZTestWait.h"
#include "ZAppKit/application/ZActions.h"
#include "ZAppKit/application/ZWindow.h"
#include "ZAppKit/keys/ZKeyEvents.h"
#include "ZAppKit/keys/ZSpecialKeys.h"

#include <QFile>
#include <QKeyEvent>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Records the actions it was sent.
class Target : public QObject {
    Q_OBJECT
public:
    QStringList performed;
public Q_SLOTS:
    void deleteMessage(QObject *) { performed << QStringLiteral("deleteMessage:"); }
    void nextMessage() { performed << QStringLiteral("nextMessage:"); }
    void previousMessage(QObject *) { performed << QStringLiteral("previousMessage:"); }
};

// Takes every action itself.
class CommandTarget : public QObject, public ZCommandBySelectorTarget {
public:
    void doCommandBySelector(ZSelector action) override { received << action.toString(); }
    QStringList received;
};

// Passes the window's unhandled key presses to the shared manager.
class KeyDelegate : public QObject, public ZWindowHandleKeyDownEvent {
public:
    explicit KeyDelegate(QObject *target) : target(target) {}
    bool windowHandleKeyDownEvent(ZWindow *, QKeyEvent *event) override
    {
        return ZKeyBindManager::defaultManager()->handleKeyboardEvents({event}, target);
    }
    QObject *target;
};

class ZKeyBindManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZActionRegistry::registerActions(
            {"deleteMessage:", "nextMessage:", "previousMessage:", "selectAll:"});
    }
    void TearDown() override { ZKeyBindManager::defaultManager()->removeAllKeymap(); }

    static QString action(ZKeyBindManager &m, char16_t c, quint64 flags)
    {
        return m.actionForCharacter(c, flags).toString();
    }
};

constexpr quint64 shift = ZShiftKeyMask, control = ZControlKeyMask, option = ZAlternateKeyMask,
                  command = ZCommandKeyMask;

} // namespace

TEST_F(ZKeyBindManagerTest, KeyTextsFillTheirSlots)
{
    struct Case {
        const char *key;
        char16_t character;
        QList<quint64> bound;   // modifier combinations that get the action
        QList<quint64> unbound; // and some that do not
    };
    const Case cases[] = {
        {"$", u'$', {0, shift}, {control}},
        {"$$", u'$', {shift}, {0}},
        {"^~", u'~', {control, control | shift}, {0, option}},
        {"a", u'a', {0}, {shift}},
        {"A", u'A', {0, shift}, {control}},
        {"1", u'1', {0, shift}, {option}},
        {"~uparrow", ZUpArrowFunctionKey, {option}, {option | shift, 0}},
        {"Space", u' ', {0}, {shift}},
        {"^$PageDown", ZPageDownFunctionKey, {control | shift}, {control}},
        {"^x", u'x', {control, control | command}, {0, shift | control}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        ZKeyBindManager m;
        ASSERT_TRUE(m.bindKey(QString::fromUtf8(c.key), QStringLiteral("selectAll:")));
        for (quint64 flags : c.bound)
            EXPECT_EQ(action(m, c.character, flags), QStringLiteral("selectAll:")) << flags;
        for (quint64 flags : c.unbound)
            EXPECT_TRUE(action(m, c.character, flags).isEmpty()) << flags;
    }
}

TEST_F(ZKeyBindManagerTest, RebindingReplacesAndEmptyActionClears)
{
    ZKeyBindManager m;
    ASSERT_TRUE(m.bindKey(QStringLiteral("k"), QStringLiteral("nextMessage:")));
    ASSERT_TRUE(m.bindKey(QStringLiteral("k"), QStringLiteral("deleteMessage:")));
    EXPECT_EQ(action(m, u'k', 0), QStringLiteral("deleteMessage:"));
    ASSERT_TRUE(m.bindKey(QStringLiteral("k"), QString()));
    EXPECT_TRUE(action(m, u'k', 0).isEmpty());
}

TEST_F(ZKeyBindManagerTest, BadEntriesAreLoggedAndSkipped)
{
    ZLogCapture log;
    ZKeyBindManager m;
    EXPECT_FALSE(m.bindKey(QString(), QStringLiteral("nextMessage:")));
    EXPECT_FALSE(m.bindKey(QStringLiteral("@k"), QStringLiteral("nextMessage:")));
    EXPECT_TRUE(log.contains(QStringLiteral("ZKeyBindManager - unknown character '@k' ignored.")));
    EXPECT_FALSE(m.bindKey(QStringLiteral("^NoSuchKey"), QStringLiteral("nextMessage:")));
    EXPECT_TRUE(
        log.contains(QStringLiteral("ZKeyBindManager - unknown character 'NoSuchKey' ignored.")));
    EXPECT_FALSE(m.bindKey(QStringLiteral("q"), QStringLiteral("terminate:")));
    EXPECT_TRUE(log.contains(QStringLiteral("ZKeyBindManager: unknown selector 'terminate:' ignored.")));
    EXPECT_TRUE(action(m, u'q', 0).isEmpty());
}

TEST_F(ZKeyBindManagerTest, FilesBindOnlyAllowedActions)
{
    ZTempDir dir;
    const QString path = dir.filePath(QStringLiteral("CustomKeyBinding.plist"));
    ZPropertyList::writeFile(QVariantMap{{"^x", "deleteMessage:"},
                                         {"j", "nextMessage:"},
                                         {"r", "runShellCommand:"},
                                         {"z", QVariantList{}}},
                             path, ZPropertyList::Format::XML);
    ZLogCapture log;
    ZKeyBindManager m;
    m.addKeyBindingFromFile(path);
    EXPECT_EQ(action(m, u'x', control), QStringLiteral("deleteMessage:"));
    EXPECT_EQ(action(m, u'j', 0), QStringLiteral("nextMessage:"));
    EXPECT_TRUE(action(m, u'r', 0).isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("unknown selector 'runShellCommand:' ignored.")));

    // Hand-written files use the text form.
    const QString text = dir.filePath(QStringLiteral("DefaultKeyBinding.dict"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\n  \"~UpArrow\" = previousMessage:; // option up\n  j = \"\";\n}\n");
    file.close();
    m.addKeyBindingFromFile(text);
    EXPECT_EQ(action(m, ZUpArrowFunctionKey, option), QStringLiteral("previousMessage:"));
    EXPECT_TRUE(action(m, u'j', 0).isEmpty()) << "an empty action removes the binding";
    ASSERT_TRUE(m.bindKey(QStringLiteral("j"), QStringLiteral("nextMessage:")));

    m.addKeyBindingFromFile(dir.filePath(QStringLiteral("missing.plist")));
    EXPECT_TRUE(log.contains(QStringLiteral("Could not load Keymap from file '") +
                             dir.filePath(QStringLiteral("missing.plist")) + QStringLiteral("'")));
    EXPECT_EQ(action(m, u'j', 0), QStringLiteral("nextMessage:")) << "nothing changed";
}

TEST_F(ZKeyBindManagerTest, KeyEventsPerformTheBoundActions)
{
    auto &m = *ZKeyBindManager::defaultManager();
    ASSERT_TRUE(m.bindKey(QStringLiteral("^x"), QStringLiteral("deleteMessage:")));
    ASSERT_TRUE(m.bindKey(QStringLiteral("UpArrow"), QStringLiteral("previousMessage:")));
    ASSERT_TRUE(m.bindKey(QStringLiteral("j"), QStringLiteral("nextMessage:")));

    Target target;
    // "^x" is the logo key with X; Ctrl+X is a command key, left to the menus.
    const QKeyEvent metaX(QEvent::KeyPress, Qt::Key_X, Qt::MetaModifier, QStringLiteral("x"));
    const QKeyEvent ctrlX(QEvent::KeyPress, Qt::Key_X, Qt::ControlModifier, QStringLiteral("\x18"));
    const QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    const QKeyEvent plainX(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    EXPECT_TRUE(m.handleKeyboardEvents({&metaX, &up, &plainX}, &target));
    EXPECT_EQ(target.performed, (QStringList{"deleteMessage:", "previousMessage:"}));
    EXPECT_FALSE(m.handleKeyboardEvents({&plainX}, &target));
    EXPECT_FALSE(m.handleKeyboardEvents({&metaX}, nullptr));
    target.performed.clear();
    EXPECT_FALSE(m.handleKeyboardEvents({&ctrlX}, &target)) << "the command key is the menus'";
    EXPECT_TRUE(target.performed.isEmpty());

    CommandTarget commands;
    const QKeyEvent j(QEvent::KeyPress, Qt::Key_J, Qt::NoModifier, QStringLiteral("j"));
    EXPECT_TRUE(m.handleKeyboardEvents({&j}, &commands));
    EXPECT_EQ(commands.received, QStringList{"nextMessage:"});

    // Through a window whose delegate hands over the presses nothing else took.
    target.performed.clear();
    ZWindow window;
    KeyDelegate delegate(&target);
    window.setDelegate(&delegate);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::keyClick(&window, Qt::Key_X, Qt::MetaModifier);
    QTest::keyClick(&window, Qt::Key_X, Qt::ControlModifier);
    QTest::keyClick(&window, Qt::Key_Q, Qt::NoModifier);
    EXPECT_EQ(target.performed, QStringList{"deleteMessage:"});
}

TEST_F(ZKeyBindManagerTest, CharactersIgnoringModifiers)
{
    struct Case {
        const char *name;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        QString expected;
    };
    const Case cases[] = {
        {"control x", Qt::Key_X, Qt::ControlModifier, "\x18", "x"},
        {"shift x", Qt::Key_X, Qt::ShiftModifier, "X", "X"},
        {"alt x", Qt::Key_X, Qt::AltModifier, "x", "x"},
        {"dollar", Qt::Key_Dollar, Qt::ShiftModifier, "$", "$"},
        {"up arrow", Qt::Key_Up, Qt::NoModifier, "", QString(QChar(ZUpArrowFunctionKey))},
        {"F5", Qt::Key_F5, Qt::NoModifier, "", QString(QChar(0xF708))},
        {"backspace", Qt::Key_Backspace, Qt::NoModifier, "\b", QString(QChar(0x7F))},
        {"control 1", Qt::Key_1, Qt::ControlModifier, "", "1"},
        {"lone shift", Qt::Key_Shift, Qt::ShiftModifier, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, c.text);
        EXPECT_EQ(zak::charactersIgnoringModifiers(event), c.expected);
    }
    // Ctrl is the command key, the logo key the control key.
    EXPECT_EQ(zak::modifierFlags(Qt::ControlModifier | Qt::ShiftModifier), command | shift);
    EXPECT_EQ(zak::modifierFlags(Qt::AltModifier | Qt::MetaModifier), option | control);
    EXPECT_EQ(zak::modifierFlags(Qt::KeypadModifier), quint64(ZNumericPadKeyMask));
}

TEST_F(ZKeyBindManagerTest, KeyNameUtilities)
{
    struct Built {
        const char *name;
        quint64 flags;
        const char *key;
    };
    const Built built[] = {
        {"a", shift, "A"},        {"1", shift, "$1"}, {"UpArrow", control | shift, "^$UpArrow"},
        {" ", 0, "Space"},        {"k", option | command, "~@k"},
        {"x", command | control | option | shift, "^~@X"},
    };
    for (const Built &b : built) {
        SCOPED_TRACE(b.key);
        EXPECT_EQ(ZKeyBindManager::keyWithKeyName(QString::fromUtf8(b.name), b.flags),
                  QString::fromUtf8(b.key));
    }
    EXPECT_TRUE(ZKeyBindManager::keyWithKeyName(QString(), shift).isNull());

    struct Split {
        const char *key;
        const char *name;
        quint64 flags;
    };
    const Split splits[] = {
        {"$a", "A", 0}, {"A", "A", 0}, {"$A", "A", 0}, {"$1", "1", shift},
        {"@~pageup", "PageUp", command | option}, {"$", "$", 0},
        {"$\u00df", "\u00df", 0}, // no one-character upper case: still one key
    };
    for (const Split &s : splits) {
        SCOPED_TRACE(s.key);
        QString name;
        quint64 flags = 99;
        ASSERT_TRUE(ZKeyBindManager::getKeyName(&name, &flags, QString::fromUtf8(s.key)));
        EXPECT_EQ(name, QString::fromUtf8(s.name));
        EXPECT_EQ(flags, s.flags);
    }
    QString name = QStringLiteral("x");
    quint64 flags = 1;
    EXPECT_FALSE(ZKeyBindManager::getKeyName(&name, &flags, QString()));
    EXPECT_TRUE(name.isNull());
    EXPECT_EQ(flags, 0u);

    EXPECT_EQ(ZKeyBindManager::humanReadableStringWithKey(QStringLiteral("$a")),
              QString::fromUtf8("\u21E7A"));
    EXPECT_EQ(ZKeyBindManager::humanReadableStringWithKey(QStringLiteral("^~x")),
              QString::fromUtf8("\u2303\u2325X"));
    EXPECT_EQ(ZKeyBindManager::humanReadableStringWithKey(QStringLiteral("@$Home")),
              QString::fromUtf8("\u21E7\u2318Home"));
    // The key table puts PageUp at U+F72C and PageDown at U+F72D, as key events carry them.
    EXPECT_EQ(ZKeyBindManager::keyEquivalentForKeyName(QStringLiteral("pageup")),
              QString(QChar(0xF72C)));
    EXPECT_EQ(ZKeyBindManager::keyNameForKeyEquivalent(QString(QChar(0xF72D))),
              QStringLiteral("PageDown"));
    EXPECT_EQ(ZKeyBindManager::keyNameForKeyEquivalent(QStringLiteral("q")), QStringLiteral("q"));
    EXPECT_EQ(ZKeyBindManager::humanReadableStringWithKeyEquivalent(QStringLiteral("q"), command),
              QString::fromUtf8("\u2318Q"));

    const QStringList all = ZKeyBindManager::allSpecialKeyNames();
    ASSERT_EQ(all.size(), 80);
    EXPECT_EQ(all.first(), QStringLiteral("UpArrow"));
    EXPECT_EQ(all.at(38), QStringLiteral("F35"));
    EXPECT_EQ(all.at(39), QStringLiteral("Insert"));
    EXPECT_EQ(all.last(), QStringLiteral("Space"));
    EXPECT_EQ(zSpecialKeyNamed(QStringLiteral("ModeSwitch"))->code, char16_t(0xF747));
}

#include "ZKeyBindManagerTest.moc"
