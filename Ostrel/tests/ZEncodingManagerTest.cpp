// The sending charsets: the list the table decides, the user's switches kept
// in "EncodingsArchive" (written, read back, partial or foreign archives,
// malformed ones), the automatic choice, and the toolbar's charset menus.
#include "Ostrel/desktop/encodings/ZEncoding.h"
#include "Ostrel/desktop/encodings/ZEncodingButtonController.h"
#include "Ostrel/desktop/encodings/ZEncodingManager.h"
#include "Ostrel/core/ZMenuItems.h"
#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZUserDefaults.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTempDir.h"
#include "ZMessage/codecs/ZMimeCharsetManager.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <gtest/gtest.h>

namespace {

// Each test gets its own temporary directory, defaults and charset table. The managers are built
// in the tests themselves, so one can be given a file that already exists, and two can share the
// same path.
class ZEncodingManagerTest : public ::testing::Test {
protected:
    ZEncodingManagerTest()
        : m_defaults(std::make_shared<ZUserDefaults>()), m_table(m_defaults),
          m_path(m_dir.filePath(QStringLiteral("EncodingsArchive")))
    {
    }
    // The flag is a pointer to one of the getters, uses or warns, so one loop serves both
    // switches. The names keep the manager's order, which the comparisons below rely on.
    QStringList names(const ZEncodingManager &manager, bool (ZEncoding::*flag)() const) const
    {
        QStringList found;
        for (const auto &e : manager.encodings())
            if (((*e).*flag)()) found << e->mimeCharset();
        return found;
    }
    // An ASSERT in a helper leaves just the helper, so after a failed open the calling test would
    // still run on. The file is closed, and its data flushed, when the QFile goes out of scope.
    void writeArchive(const QVariantList &entries)
    {
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ZArchiver::archivedDataWithRootObject(QVariant(entries)));
    }
    // Builds one archive element as the manager would store it, with both switches set explicitly
    // so that nothing depends on an entry's defaults.
    static QVariant entry(const char *name, bool uses, bool warns)
    {
        auto e = std::make_shared<ZEncoding>(QString::fromLatin1(name));
        e->setUses(uses);
        e->setWarns(warns);
        return zVariant(e);
    }

    // Members are initialised in the order of declaration. The directory has to come before
    // m_path, and the defaults before the table, because the constructor builds the later ones
    // from them.
    ZTempDir m_dir;
    std::shared_ptr<ZUserDefaults> m_defaults;
    ZMimeCharsetManager m_table;
    QString m_path;
};

TEST_F(ZEncodingManagerTest, WithoutArchiveTheTableDecidesEverything)
{
    ZEncodingManager manager(m_table, m_path);
    // The shipped table's 24 charsets but iso-8859-16, which has no converter
    // here (docs/charsets.md) and so is not a charset of the table.
    const QStringList expected = {
        "us-ascii",    "iso-8859-1",  "iso-8859-2",  "iso-8859-3",  "iso-8859-4", "koi8-r",
        "windows-1251", "koi8-u",     "iso-8859-6",  "iso-8859-7",  "iso-8859-8", "iso-8859-9",
        "iso-8859-10", "iso-8859-13", "iso-8859-14", "iso-8859-15", "tis-620",
        "iso-2022-jp", "euc-kr",      "gb2312",      "big5",        "gb18030",    "utf-8"};
    QStringList all;
    for (const auto &e : manager.encodings()) all << e->mimeCharset();
    EXPECT_EQ(all, expected);
    QStringList unused;
    for (const auto &e : manager.encodings())
        if (!e->uses()) unused << e->mimeCharset();
    // Being in the list and being used are separate: these two charsets are listed but start
    // switched off.
    EXPECT_EQ(unused, (QStringList{"windows-1251", "gb18030"}));
    EXPECT_EQ(names(manager, &ZEncoding::warns), QStringList{"utf-8"});
    // With nothing archived, the table's preferred names and the manager's used entries agree, in
    // the same order.
    EXPECT_EQ(m_table.preferredMimeCharsetNames(), names(manager, &ZEncoding::uses));
    // Valid indexes run from 0 to size - 1, so the size itself is the first one that must raise.
    EXPECT_THROW(manager.encodingAtIndex(expected.size()), ZException);
    EXPECT_FALSE(QFileInfo::exists(m_path)) << "loading writes nothing";
}

TEST_F(ZEncodingManagerTest, SwitchesSurviveSynchronizeAndRevert)
{
    ZEncodingManager manager(m_table, m_path);
    // The three changes all go against the defaults: one charset off that starts on, one on that
    // starts off, and the single warning cleared. A value that was lost on the way would show up
    // as its default.
    manager.encodingWithMimeCharset(QStringLiteral("us-ascii"))->setUses(false);
    manager.encodingWithMimeCharset(QStringLiteral("gb18030"))->setUses(true);
    manager.encodingWithMimeCharset(QStringLiteral("utf-8"))->setWarns(false);
    // A switch changes just the entry. It takes synchronize to write the file and pass the used
    // charsets on to the table.
    ASSERT_TRUE(manager.synchronize());
    EXPECT_FALSE(m_table.preferredMimeCharsetNames().contains(QStringLiteral("us-ascii")));
    EXPECT_TRUE(m_table.preferredMimeCharsetNames().contains(QStringLiteral("gb18030")));

    // The file is one array of ZEncoding objects.
    const QVariantList root = ZUnarchiver::unarchiveObjectWithFile(m_path).toList();
    // Entries that are switched off are archived too, so the array is as long as the whole list.
    ASSERT_EQ(root.size(), manager.numberOfEncodings());
    EXPECT_EQ(zObject<ZEncoding>(root.first())->mimeCharset(), QStringLiteral("us-ascii"));

    // A second manager on the same path has nothing but the file to go by. Its empty warning list
    // shows that the cleared switch was read back, as the default would list utf-8.
    ZEncodingManager reread(m_table, m_path);
    EXPECT_EQ(names(reread, &ZEncoding::uses), names(manager, &ZEncoding::uses));
    EXPECT_TRUE(names(reread, &ZEncoding::warns).isEmpty());

    // This change is never written, so reverting to the file, where koi8-r is on, must undo it.
    manager.encodingWithMimeCharset(QStringLiteral("koi8-r"))->setUses(false);
    manager.revertToSaved();
    EXPECT_TRUE(manager.encodingWithMimeCharset(QStringLiteral("koi8-r"))->uses());
    // Going back to the defaults also deletes the archive, otherwise the next manager would read
    // the old switches again.
    manager.revertToDefault();
    EXPECT_FALSE(QFileInfo::exists(m_path));
    EXPECT_TRUE(manager.encodingWithMimeCharset(QStringLiteral("us-ascii"))->uses());
    EXPECT_EQ(names(manager, &ZEncoding::warns), QStringList{"utf-8"});
}

TEST_F(ZEncodingManagerTest, ArchiveEntriesMatchByNameWithoutCase)
{
    // A charset the table lost, one in capitals, one not archived at all.
    writeArchive({entry("x-lost-charset", false, true), entry("UTF-8", true, false),
                  entry("iso-8859-1", false, true), QStringLiteral("not an encoding")});
    // The archive supplies switches, never list members. The lost charset and the plain string are
    // skipped, so the count stays that of the table, and "UTF-8" finds the entry utf-8.
    ZEncodingManager manager(m_table, m_path);
    EXPECT_EQ(manager.numberOfEncodings(), m_table.defaultMimeCharsetNames().size());
    EXPECT_FALSE(manager.encodingWithMimeCharset(QStringLiteral("utf-8"))->warns());
    EXPECT_FALSE(manager.encodingWithMimeCharset(QStringLiteral("iso-8859-1"))->uses());
    EXPECT_TRUE(manager.encodingWithMimeCharset(QStringLiteral("iso-8859-1"))->warns());
    // Charsets absent from the archive keep their defaults, which differ here: koi8-r stays on and
    // windows-1251 stays off.
    EXPECT_TRUE(manager.encodingWithMimeCharset(QStringLiteral("koi8-r"))->uses());
    EXPECT_FALSE(manager.encodingWithMimeCharset(QStringLiteral("windows-1251"))->uses());
}

TEST_F(ZEncodingManagerTest, MalformedArchiveRaisesWithThePathAndRootNotArrayIsIgnored)
{
    ZEncodingManager manager(m_table, m_path);
    // An unsaved change away from the default, so that the check after the exception can tell
    // whether the defaults were loaded again.
    manager.encodingWithMimeCharset(QStringLiteral("koi8-r"))->setUses(false);
    {
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The first 20 bytes of a valid archive: it begins correctly and then breaks off.
        file.write(ZArchiver::archivedDataWithRootObject(QVariant(QStringLiteral("x"))).left(20));
    }
    try {
        manager.revertToSaved();
        FAIL() << "a truncated archive must raise";
    } catch (const ZException &e) {
        // The exception keeps the unarchiver's name, and its reason gains a prefix with the path,
        // so a caller can still tell the kind of failure and the user learns which file is meant.
        EXPECT_EQ(e.name(), NSInvalidUnarchiveOperationException);
        EXPECT_TRUE(e.reason().startsWith(QStringLiteral("Could not read encodings from '") +
                                          m_path + QStringLiteral("': ")))
            << e.reason().toStdString();
    }
    EXPECT_TRUE(manager.encodingWithMimeCharset(QStringLiteral("koi8-r"))->uses())
        << "the defaults were loaded before the file";

    writeArchive({});
    QFile::remove(m_path);
    {
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // This archive is complete and readable, but its root is a string where an array is
        // expected. Unlike the truncated file it is passed over without an exception, and the list
        // stays whole.
        file.write(ZArchiver::archivedDataWithRootObject(QVariant(QStringLiteral("x"))));
    }
    EXPECT_NO_THROW(manager.revertToSaved());
    EXPECT_EQ(manager.numberOfEncodings(), m_table.defaultMimeCharsetNames().size());
}

TEST_F(ZEncodingManagerTest, FailedWriteLeavesTheTableAlone)
{
    // The directory "missing" does not exist, so the file cannot be created. Building the manager
    // still works, since an absent archive just means the defaults.
    ZEncodingManager manager(m_table, m_dir.filePath(QStringLiteral("missing/EncodingsArchive")));
    const QStringList before = m_table.preferredMimeCharsetNames();
    manager.encodingWithMimeCharset(QStringLiteral("us-ascii"))->setUses(false);
    // The capture has to exist before synchronize runs, or the message would be missed.
    ZLogCapture log;
    EXPECT_FALSE(manager.synchronize());
    EXPECT_TRUE(log.contains(QStringLiteral("Could not write encodings to '") +
                             m_dir.filePath(QStringLiteral("missing/EncodingsArchive")) + u'\''));
    // The table is updated only after a successful write, so the charsets in use never run ahead
    // of what the file holds.
    EXPECT_EQ(m_table.preferredMimeCharsetNames(), before);
}

// The choice is the first used entry, in list order, that can represent the whole text. For
// "café", us-ascii fails on the last letter and iso-8859-1, the next entry, takes it. The emoji
// gets as far as utf-8 at the end of the list, as gb18030 before it is switched off by default.
TEST_F(ZEncodingManagerTest, PreferredEncodingWalksTheUsedEntriesInOrder)
{
    ZEncodingManager manager(m_table, m_path);
    struct Case {
        const char *name;
        QString text;
        const char *expected; // null: none
    };
    const Case cases[] = {
        {"empty", QStringLiteral(""), "us-ascii"},
        {"ascii", QStringLiteral("Hello"), "us-ascii"},
        {"western", QStringLiteral("caf\u00e9"), "iso-8859-1"},
        {"japanese", QStringLiteral("\u65e5\u672c\u8a9e\u3067\u3059"), "iso-2022-jp"},
        {"emoji", QStringLiteral("\U0001F600"), "utf-8"},
        {"null", QString(), nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = manager.preferredEncodingWithString(c.text);
        // A null string means there is no text and yields no encoding, whereas an empty string
        // fits any charset and so gets the first used one.
        if (!c.expected) {
            EXPECT_FALSE(found);
            continue;
        }
        ASSERT_TRUE(found);
        EXPECT_EQ(found->mimeCharset(), QLatin1String(c.expected));
    }
    // With us-ascii off, the empty string moves on to the next used entry, while the null string
    // still finds nothing.
    manager.encodingWithMimeCharset(QStringLiteral("us-ascii"))->setUses(false);
    EXPECT_EQ(manager.preferredEncodingWithString(QString())   , nullptr);
    EXPECT_EQ(manager.preferredEncodingWithString(QStringLiteral(""))->mimeCharset(),
              QStringLiteral("iso-8859-1"));
    // utf-8 was the last used entry able to hold the emoji, so now there is no answer; the caller
    // has to be ready for null.
    manager.encodingWithMimeCharset(QStringLiteral("utf-8"))->setUses(false);
    EXPECT_FALSE(manager.preferredEncodingWithString(QStringLiteral("\U0001F600")));

    // Both lookups return the same shared object, not equal copies, so a switch set through one is
    // seen through the other. The name is matched without case.
    EXPECT_EQ(manager.encodingWithMimeCharset(QStringLiteral("ISO-8859-1")),
              manager.encodingAtIndex(1));
    EXPECT_FALSE(manager.encodingWithStringEncoding(ZNotFoundStringEncoding));
    EXPECT_FALSE(manager.encodingWithMimeCharset(QStringLiteral("x-nothing")));
}

TEST(ZEncodingTest, EqualityArchiveAndDerivedValues)
{
    // An entry made on its own starts as used and without a warning; the table's choices, such as
    // warning for utf-8, are applied by the manager.
    ZEncoding utf8(QStringLiteral("utf-8"));
    EXPECT_TRUE(utf8.uses());
    EXPECT_FALSE(utf8.warns());
    EXPECT_TRUE(utf8.isEqual(ZEncoding(QStringLiteral("UTF-8"))));
    EXPECT_FALSE(utf8.isEqual(ZEncoding(QStringLiteral("utf-16"))));
    EXPECT_EQ(utf8.description(), QStringLiteral("utf-8"));
    EXPECT_TRUE(utf8.isAvailable());
    EXPECT_FALSE(utf8.localizedName().isEmpty());
    // An unknown name still makes an entry, one whose encoding is the not-found value.
    EXPECT_EQ(ZEncoding(QStringLiteral("x-nothing")).stringEncoding(), ZNotFoundStringEncoding);

    // Three groups: the name as an object, then the two switches as chars
    // (the end of the name's object, "c" as a new shared string, 0).
    auto switched = std::make_shared<ZEncoding>(QStringLiteral("utf-8"));
    // The two switches get opposite values, each against its default, so swapping them in the
    // archive or dropping one would be noticed.
    switched->setUses(false);
    switched->setWarns(true);
    const QByteArray archive = ZArchiver::archivedDataWithRootObject(switched);
    EXPECT_TRUE(archive.contains(QByteArrayLiteral("ZEncoding")));
    // The 5 added to the index skips the letters of "utf-8". The final 00 is the uses switch,
    // which shows that it is written before warns, whose value is 1 here.
    EXPECT_EQ(archive.mid(archive.indexOf("utf-8") + 5, 5), QByteArray::fromHex("8684016300"));
    const auto back = zObject<ZEncoding>(ZUnarchiver::unarchiveObjectWithData(archive));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->mimeCharset(), QStringLiteral("utf-8"));
    EXPECT_FALSE(back->uses());
    EXPECT_TRUE(back->warns());
}

TEST(ZEncodingButtonControllerTest, MenusMapItemsBackToCharsets)
{
    QMenu menu;
    // An item left from before: initMenu must replace the contents, since the positions checked
    // below count from the start.
    menu.addAction(QStringLiteral("stale"));
    ZEncodingButtonController::initMenu(&menu, ZEncodingMenuForm::PullDown);
    const QList<QAction *> items = menu.actions();
    // Guards the fixed positions read below: an untitled item at 0, the automatic choice at 1, a
    // separator at 2, and the charsets from 3 on.
    ASSERT_GT(items.size(), 4);
    EXPECT_TRUE(items.at(0)->text().isEmpty());
    EXPECT_EQ(ostrel::menuItemTag(items.at(0)), 0);
    EXPECT_EQ(ostrel::menuItemTag(items.at(1)), -999);
    EXPECT_TRUE(items.at(2)->isSeparator());
    for (QAction *item : items) {
        if (item->isSeparator()) continue;
        EXPECT_EQ(ostrel::menuItemAction(item), ZSelector("setCharacterEncoding:"));
        EXPECT_TRUE(item->shortcut().isEmpty());
    }
    QAction *automatic = items.at(1);
    // The automatic item maps to a null string, the same value that updateMenu takes as "nothing
    // chosen".
    EXPECT_TRUE(ZEncodingButtonController::charsetOfMenuItem(automatic).isNull());
    EXPECT_EQ(ZEncodingButtonController::charsetOfMenuItem(items.at(3)), QStringLiteral("us-ascii"));
    QAction *japanese = nullptr;
    for (QAction *item : items)
        if (ZEncodingButtonController::charsetOfMenuItem(item) == QLatin1String("iso-2022-jp"))
            japanese = item;
    ASSERT_TRUE(japanese);

    QMenu labels;
    ZEncodingButtonController::initMenu(&labels, ZEncodingMenuForm::LabelOnly);
    // The label-only form lacks the empty first item of the pull-down, so its positions are one
    // lower.
    EXPECT_EQ(labels.actions().size(), items.size() - 1) << "no title item";

    struct Case {
        const char *name;
        QString chosen;
        QString current;
        QString automaticTitle;
        QAction *on;
    };
    // The current charset appears in the automatic item's title only while nothing is chosen. A
    // choice is matched to its item without case, and one that has no item falls back to marking
    // the automatic item.
    const Case cases[] = {
        {"automatic with current", QString(), QStringLiteral("iso-2022-jp"),
         QStringLiteral("Automatic (iso-2022-jp)"), automatic},
        {"automatic, nothing current", QString(), QString(), QStringLiteral("Automatic"), automatic},
        {"chosen", QStringLiteral("ISO-2022-JP"), QStringLiteral("utf-8"),
         QStringLiteral("Automatic"), japanese},
        {"chosen without item", QStringLiteral("x-nothing"), QStringLiteral("utf-8"),
         QStringLiteral("Automatic"), automatic},
    };
    // All cases update the same menu, so each call must also clear what the last one left: after
    // "Automatic (iso-2022-jp)" the title has to return to plain "Automatic".
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZEncodingButtonController::updateMenu(&menu, c.chosen, c.current);
        EXPECT_EQ(automatic->text(), c.automaticTitle);
        // Going through every item shows that the expected one is checked and that no other still
        // is.
        for (QAction *item : menu.actions())
            EXPECT_EQ(item->isChecked(), item == c.on) << item->text().toStdString();
    }

    // The action is created with this widget as its parent, so the widget must outlive its use
    // below.
    QWidget parent;
    QAction *represented = ZEncodingButtonController::menuFormRepresentation(&parent);
    ASSERT_TRUE(represented->menu());
    EXPECT_EQ(represented->text(), QStringLiteral("Encoding"));
    // Filled as it first opens, once.
    for (int opened = 0; opened < 2; ++opened) {
        // Emitting the signal stands for opening the menu. The second round must find the same
        // number of items as the label-only menu, not twice as many.
        Q_EMIT represented->menu()->aboutToShow();
        EXPECT_EQ(represented->menu()->actions().size(), labels.actions().size());
    }
}

} // namespace
