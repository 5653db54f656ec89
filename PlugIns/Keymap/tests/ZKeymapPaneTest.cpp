/*
 * Drives the key-binding pane in the real preferences window and compares its controls with the
 * files it writes and with the live state: the shared key-bind manager for actions, the main menu
 * for shortcuts. Before each test the fixture empties the data folder and the manager; the test
 * then opens the pane, selects a row, fills in the key sheet and answers the alerts that follow.
 * The main menu is shared by the process and the fixture does not reset it, so a test that moves
 * menu shortcuts must put them back itself.
 */
#include "Ostrel/app/ZMenuModel.h"
#include "Ostrel/core/ZApplicationFolders.h"
#include "Ostrel/desktop/keys/ZKeymapFiles.h"
#include "Ostrel/mainwindow/window/ZMainMenu.h"
#include "Platform/plist/ZPropertyList.h"
#include "PlugIns/PaneSupport/tests/ZPaneTestSupport.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTestWait.h"
#include "ZAppKit/keys/ZKeyBindManager.h"
#include "ZAppKit/keys/ZKeyEvents.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace zpanetest;

namespace {

const QString keymapIdentifier = QStringLiteral("com.pellwick.Ostrel.Keymap");

QString dataFolder()
{
    return ZApplicationSupportFolderPath();
}

QString bindingPath()
{
    return ostrel::customKeyBindingPath(dataFolder());
}

QString menuBindingPath()
{
    return ostrel::customMenuKeyBindingPath(dataFolder());
}

// Anything read that is not a map comes back as an empty map, so comparing two results for
// equality does not prove that either file exists.
QVariantMap fileBindings(const QString &path)
{
    return ZPropertyList::readFile(path).toMap();
}

// A file that cannot be opened and an empty file both give an empty array.
QByteArray fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The shortcut a menu item of the live main menu has, by its action.
QKeySequence liveShortcut(const QString &action)
{
    // A std::function, because the lambda has to call itself by name for submenus. An item without
    // a shortcut and an action that is not in the menu both come back as an empty sequence.
    std::function<QKeySequence(const ZMenuModel &)> find = [&](const ZMenuModel &menu) -> QKeySequence {
        for (const auto &item : menu.items()) {
            if (item->action == action)
                return item->shortcut;
            if (item->submenu)
                if (QKeySequence found = find(*item->submenu); !found.isEmpty())
                    return found;
        }
        return QKeySequence();
    };
    return find(*ZMainMenu::sharedMainMenu());
}

class ZKeymapPaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(dataFolder());
        // Files left by the previous test would be read as the user's own bindings, so the folder
        // is emptied and made again, and the manager drops the keys it still holds.
        QDir(dataFolder()).removeRecursively();
        QDir().mkpath(dataFolder());
        ZKeyBindManager::defaultManager()->removeAllKeymap();
    }
    void TearDown() override
    {
        closePanes();
    }

    QWidget *open()
    {
        view = openPane(keymapIdentifier);
        return view;
    }
    // The search starts at the pane's window, so it reaches the controls of the sheet as well as
    // those of the pane.
    template <typename T> T *find(const char *name) { return control<T>(view, name); }

    void chooseMode(int tag)
    {
        auto *mode = find<QComboBox>("modePopUp");
        mode->setCurrentIndex(mode->findData(tag));
        // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user,
        // so the signal is sent by hand.
        Q_EMIT mode->activated(mode->currentIndex());
    }
    // Selects the row whose action (mode 1) or title (mode 0) is given.
    void selectRow(const QString &actionOrTitle)
    {
        auto *tree = find<QTreeWidget>("actionsTable");
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            // Mode 1 rows are found by the action in their user data, mode 0 rows by the title
            // they show.
            if ((*it)->data(0, Qt::UserRole).toString() == actionOrTitle || (*it)->text(0) == actionOrTitle) {
                tree->setCurrentItem(*it);
                return;
            }
        }
        // FAIL leaves only this helper: the calling test goes on with whatever row was selected
        // before.
        FAIL() << "no row " << actionOrTitle.toStdString();
    }
    // Null until the window has such a dialog, hence the pointer check in addKey. Later checks
    // call isVisible on the result directly, so they rely on a closed sheet staying alive, hidden.
    QDialog *sheet() { return find<QDialog>("keyAssignmentPanel"); }
    // Opens the sheet with Add and types the key; OK is left to the caller.
    void addKey(const QString &name, bool meta, bool shift)
    {
        find<QPushButton>("addButton")->click();
        ASSERT_TRUE(zWaitUntil([&] { return sheet() && sheet()->isVisible(); }));
        // The name goes in before the boxes, so a Shift state that the pane derives from the name
        // is overwritten by the one the caller asked for.
        find<QComboBox>("keysComboBox")->setEditText(name);
        find<QCheckBox>("controlCheckBox")->setChecked(meta);
        find<QCheckBox>("optionCheckBox")->setChecked(false);
        find<QCheckBox>("shiftCheckBox")->setChecked(shift);
    }
    // A dialog is its own window, so this search stays inside the sheet.
    void clickOK() { control<QPushButton>(sheet(), "OKButton")->click(); }
    QStringList shownKeys()
    {
        // Reads the stored form of each key, such as ^A, from the item data and not from the text
        // on show.
        QStringList keys;
        auto *list = find<QListWidget>("keysTable");
        for (int i = 0; i < list->count(); ++i)
            keys << list->item(i)->data(Qt::UserRole).toString();
        return keys;
    }

    // Set by open() and not owned here. GoogleTest makes a new fixture object for each test, so it
    // starts out null every time.
    QWidget *view = nullptr;
};

// Takes one key through its life: assigned, shown for editing, taken by another action, refused,
// restored. The steps build on each other, since each starts from the bindings the one before left
// behind.
TEST_F(ZKeymapPaneTest, AssignsActionKeysLiveAndInTheFileAskingBeforeTakingOne)
{
    ASSERT_NE(open(), nullptr);
    // The first opening copies the defaults; nothing differs from them yet.
    ASSERT_TRUE(QFile::exists(bindingPath()));
    EXPECT_EQ(fileBindings(bindingPath()), fileBindings(ostrel::defaultKeyBindingPath()));
    auto *restore = find<QPushButton>("defaultButton");
    // Restore Defaults is enabled only while the bindings differ from the default file, so it also
    // serves as a check of that comparison.
    EXPECT_FALSE(restore->isEnabled());
    EXPECT_FALSE(find<QPushButton>("addButton")->isEnabled()) << "no action selected";

    // Meta-Shift-a: the capital A with the control prefix.
    selectRow(QStringLiteral("selectTopMessage:"));
    addKey(QStringLiteral("a"), true, true);
    clickOK();
    // Shift has no mark of its own in the key: the capital letter carries it, and ^ stands for the
    // Control box.
    EXPECT_TRUE(fileText(bindingPath()).contains("\"^A\" = \"selectTopMessage:\";\n"));
    EXPECT_EQ(shownKeys(), QStringList{QStringLiteral("^A")});
    EXPECT_TRUE(restore->isEnabled());
    // A second manager that has loaded nothing but this file shows that the written text parses
    // back to the same key; the default manager then shows that the change is live as well.
    const auto fresh = std::make_shared<ZKeyBindManager>();
    fresh->addKeyBindingFromFile(bindingPath());
    EXPECT_EQ(fresh->actionForCharacter(u'A', ZControlKeyMask | ZShiftKeyMask), ZSelector("selectTopMessage:"));
    EXPECT_EQ(ZKeyBindManager::defaultManager()->actionForCharacter(u'A', ZControlKeyMask | ZShiftKeyMask),
              ZSelector("selectTopMessage:"));

    // Editing shows the capital with Shift on; Cancel changes nothing.
    find<QListWidget>("keysTable")->setCurrentRow(0);
    find<QPushButton>("editButton")->click();
    ASSERT_TRUE(zWaitUntil([&] { return sheet()->isVisible(); }));
    // The key was entered as a small a with Shift; the sheet rebuilds it from the stored ^A, so
    // the letter comes back as a capital.
    EXPECT_EQ(find<QComboBox>("keysComboBox")->currentText(), QStringLiteral("A"));
    EXPECT_TRUE(find<QCheckBox>("shiftCheckBox")->isChecked());
    EXPECT_TRUE(find<QCheckBox>("controlCheckBox")->isChecked());
    control<QPushButton>(sheet(), "cancelButton")->click();
    EXPECT_FALSE(sheet()->isVisible());
    EXPECT_EQ(shownKeys(), QStringList{QStringLiteral("^A")});

    // A quotation mark is escaped in the file and reads back.
    addKey(QStringLiteral("\""), false, false);
    clickOK();
    // Without the C++ escapes, the key in the file is a backslash and a quotation mark between
    // quotation marks.
    EXPECT_TRUE(fileText(bindingPath()).contains("\"\\\"\" = \"selectTopMessage:\";\n"));
    EXPECT_EQ(fileBindings(bindingPath()).value(QStringLiteral("\"")), QVariant(QStringLiteral("selectTopMessage:")));

    // The same key for another action asks first; Cancel keeps the sheet.
    selectRow(QStringLiteral("selectBottomMessage:"));
    // The sheet starts with no name and Shift off, so only the key typed below can switch Shift
    // on. That key is sent as a real key event, which setEditText would not do.
    addKey(QString(), true, false);
    // A capital typed alone switches Shift on.
    QTest::keyClicks(find<QComboBox>("keysComboBox")->lineEdit(), QStringLiteral("A"));
    EXPECT_TRUE(find<QCheckBox>("shiftCheckBox")->isChecked());
    clickOK();
    QMessageBox *question = waitForAlert(view);
    ASSERT_NE(question, nullptr);
    // The question shows actions as words, so selectBottomMessage: reads Select Bottom Message.
    // The action asking for the key is in the main text, its present owner in the informative
    // text.
    EXPECT_TRUE(question->text().contains(QStringLiteral("Select Bottom Message")));
    EXPECT_TRUE(question->informativeText().contains(QStringLiteral("Select Top Message")));
    answerAlert(question, false);
    EXPECT_TRUE(sheet()->isVisible());
    EXPECT_EQ(fileBindings(bindingPath()).value(QStringLiteral("^A")), QVariant(QStringLiteral("selectTopMessage:")));
    // The sheet still holds Control and capital A, so OK raises the same question again, and this
    // time it is accepted.
    clickOK();
    answerAlert(waitForAlert(view), true);
    EXPECT_FALSE(sheet()->isVisible());
    const QVariantMap after = fileBindings(bindingPath());
    EXPECT_EQ(after.value(QStringLiteral("^A")), QVariant(QStringLiteral("selectBottomMessage:")));
    // The first action loses only ^A; the quotation mark assigned to it earlier stays.
    EXPECT_EQ(after.keys(QStringLiteral("selectTopMessage:")), QStringList{QStringLiteral("\"")});
    EXPECT_EQ(ZKeyBindManager::defaultManager()->actionForCharacter(u'A', ZControlKeyMask | ZShiftKeyMask),
              ZSelector("selectBottomMessage:"));

    // Editing a key and clearing the name removes the binding.
    selectRow(QStringLiteral("selectTopMessage:"));
    // Row 0 is the quotation mark, the one key this action still has.
    find<QListWidget>("keysTable")->setCurrentRow(0);
    find<QPushButton>("editButton")->click();
    ASSERT_TRUE(zWaitUntil([&] { return sheet()->isVisible(); }));
    find<QComboBox>("keysComboBox")->setEditText(QString());
    clickOK();
    EXPECT_FALSE(fileBindings(bindingPath()).contains(QStringLiteral("\"")));
    EXPECT_TRUE(shownKeys().isEmpty());

    // A key the manager refuses is refused with a word, and nothing stored.
    addKey(QStringLiteral("NoSuchKey"), false, false);
    clickOK();
    QMessageBox *refusal = waitForAlert(view);
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->text(), QStringLiteral("Error occurred while assigning the key."));
    answerAlert(refusal, true);
    // The action had no key left before this step, so any entry naming it could only come from the
    // refused key.
    EXPECT_FALSE(fileBindings(bindingPath()).values().contains(QVariant(QStringLiteral("selectTopMessage:"))));

    // Restore Defaults, after the question: the file, the live manager and the button.
    restore->click();
    answerAlert(waitForAlert(view), true);
    EXPECT_EQ(fileBindings(bindingPath()), fileBindings(ostrel::defaultKeyBindingPath()));
    // A null selector shows that the added key is gone from the manager, not merely that the
    // defaults were loaded on top of it.
    EXPECT_TRUE(ZKeyBindManager::defaultManager()->actionForCharacter(u'A', ZControlKeyMask | ZShiftKeyMask).isNull());
    EXPECT_FALSE(restore->isEnabled());
}

// The menu file holds only what differs from the shortcuts at launch, unlike the action file,
// which starts as a full copy of the defaults. The shortcut moves from Print to Page Setup and
// back, then is deleted and restored, so the shared menu ends as it began.
TEST_F(ZKeymapPaneTest, MenuShortcutsMoveBetweenItemsAndTheFileGoesWhenNothingDiffers)
{
    ASSERT_NE(open(), nullptr);
    const QKeySequence print = liveShortcut(QStringLiteral("printDocument:"));
    // An empty sequence here would let the later comparisons pass without a shortcut having moved.
    ASSERT_FALSE(print.isEmpty());
    chooseMode(0);
    auto *restore = find<QPushButton>("defaultButton");
    EXPECT_FALSE(restore->isEnabled());

    // Page Setup takes Print's shortcut, after the question.
    selectRow(QStringLiteral("Page Setup\u2026"));
    // A capital P with Shift off counts as a plain p: the file below gets @p, and the @ appears
    // although no box is ticked.
    addKey(QStringLiteral("P"), false, false);
    clickOK();
    answerAlert(waitForAlert(view), true);
    EXPECT_EQ(liveShortcut(QStringLiteral("runPageLayout:")), print);
    EXPECT_TRUE(liveShortcut(QStringLiteral("printDocument:")).isEmpty());
    // Both items are listed because both now differ from launch. The whole map is compared, so an
    // entry for an untouched item would fail the test.
    EXPECT_EQ(fileBindings(menuBindingPath()),
              (QVariantMap{{QStringLiteral("runPageLayout:"), QStringLiteral("@p")},
                           {QStringLiteral("printDocument:"), QStringLiteral("")}}));
    EXPECT_TRUE(restore->isEnabled());

    // Print takes it back: nothing differs from launch, the file goes.
    selectRow(QStringLiteral("Print\u2026"));
    // Add is enabled because Print has just lost its key. A menu item takes one key, while an
    // action can hold several, as ^A and the quotation mark did above.
    EXPECT_TRUE(find<QPushButton>("addButton")->isEnabled());
    addKey(QStringLiteral("p"), false, false);
    clickOK();
    // Page Setup owns the key now, so taking it back raises the question too.
    answerAlert(waitForAlert(view), true);
    EXPECT_EQ(liveShortcut(QStringLiteral("printDocument:")), print);
    EXPECT_TRUE(liveShortcut(QStringLiteral("runPageLayout:")).isEmpty());
    EXPECT_FALSE(QFile::exists(menuBindingPath()));
    EXPECT_FALSE(find<QPushButton>("addButton")->isEnabled()) << "the item has a key: Edit it";

    // Removing a shortcut writes the file; Restore Defaults puts it back.
    find<QListWidget>("keysTable")->setCurrentRow(0);
    find<QPushButton>("deleteButton")->click();
    // The file is read only once the live menu has changed, so the test does not depend on the
    // deletion finishing inside the click.
    ASSERT_TRUE(zWaitUntil([&] { return liveShortcut(QStringLiteral("printDocument:")).isEmpty(); }));
    EXPECT_EQ(fileBindings(menuBindingPath()), (QVariantMap{{QStringLiteral("printDocument:"), QStringLiteral("")}}));
    restore->click();
    answerAlert(waitForAlert(view), true);
    EXPECT_EQ(liveShortcut(QStringLiteral("printDocument:")), print);
    EXPECT_FALSE(QFile::exists(menuBindingPath()));
}

// The broken file has to be in place before the pane opens, because opening is when the bindings
// are read and the defaults copied.
TEST_F(ZKeymapPaneTest, CutFileIsSetAsideAndTheUserTold)
{
    {
        // The inner scope closes the file, which flushes the text to disk before the pane reads
        // it. The text stops in the middle of a quoted string, so it cannot be parsed.
        QFile cut(bindingPath());
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        cut.write("\"^A\" = \"selectTopMe");
    }
    // Capturing starts before the pane opens, since the message is logged during the opening.
    ZLogCapture log;
    ASSERT_NE(open(), nullptr);
    QMessageBox *notice = waitForAlert(view);
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->informativeText().contains(QStringLiteral(".corrupt-")));
    answerAlert(notice, true);
    const QStringList aside = QDir(dataFolder()).entryList({QStringLiteral("CustomKeyBinding.plist.corrupt-*")});
    ASSERT_EQ(aside.size(), 1);
    // The user's bytes must survive unchanged under the new name, while a fresh copy of the
    // defaults takes the old one.
    EXPECT_EQ(fileText(QDir(dataFolder()).filePath(aside.first())), QByteArray("\"^A\" = \"selectTopMe"));
    EXPECT_EQ(fileBindings(bindingPath()), fileBindings(ostrel::defaultKeyBindingPath()));
    EXPECT_TRUE(log.contains(QStringLiteral("could not be read")));
}

TEST_F(ZKeymapPaneTest, FailedWriteIsShownAndTheLiveKeyStays)
{
    ASSERT_NE(open(), nullptr);
    // The tests run as root, whom a read-only folder does not stop: a
    // folder in the file's place makes the replacing rename fail.
    ASSERT_TRUE(QFile::remove(bindingPath()));
    // mkpath makes the folder at the file's path and another inside it, so the obstacle is not an
    // empty folder.
    ASSERT_TRUE(QDir().mkpath(bindingPath() + QStringLiteral("/in-the-way")));
    // Started after the pane has opened, so the message found below can only come from the failed
    // save.
    ZLogCapture log;
    selectRow(QStringLiteral("selectTopMessage:"));
    addKey(QStringLiteral("t"), true, false);
    clickOK();
    QMessageBox *failure = waitForAlert(view);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->text(), QStringLiteral("Your key bindings could not be saved."));
    answerAlert(failure, true);
    // The manager keeps the new key although the file could not take it: a failed save does not
    // undo the live change.
    EXPECT_EQ(ZKeyBindManager::defaultManager()->actionForCharacter(u't', ZControlKeyMask), ZSelector("selectTopMessage:"));
    EXPECT_TRUE(log.contains(QStringLiteral("Could not write the key bindings")));
}

} // namespace
