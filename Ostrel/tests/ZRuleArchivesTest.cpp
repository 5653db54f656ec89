// The rule and filter files: golden bytes of the archive, older versions,
// the hidden-name move, the default filters and damaged files.

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZPOP3Account.h"
#include "Ostrel/rules/model/ZAction.h"
#include "Ostrel/rules/model/ZRule.h"
#include "Ostrel/rules/model/ZRuleActions.h"
#include "Ostrel/rules/model/ZRuleArchives.h"
#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTempDir.h"
#include "ZMessage/search/ZAndTerm.h"
#include "ZMessage/search/ZComparisonTerm.h"
#include "ZMessage/search/ZSubjectTerm.h"
#include "ZMessage/store/ZFolder.h"
#include "ZMessage/store/ZStore.h"
#include "ZAccountsTestSupport.h"
#include "ZSettingsTestSupport.h"

namespace {

// A rules file of one active rule "R" without criteria, holding one dock
// action, as the first versions wrote it (ZRule and ZDockAction version 0)
// or as the current one does.
QByteArray goldenRules(int ruleVersion, int dockVersion, int dockType, int types)
{
    // fromHex skips characters that are not hex digits, so the spaces just group the bytes. In
    // front of a class name stands its length, as in 0b for the eleven letters of ZDockAction, and
    // behind it the version of that class.
    QByteArray b = QByteArray::fromHex("040b73747265616d747970656481e803" // header
                                       "840140"                           // S0 "@"
                                       "84"                               // L0 the array
                                       "8484074e534172726179 00"          // L1 NSArray 0
                                       "8484084e534f626a656374 00 85"     // L2 NSObject 0, end
                                       "840169 01"                        // "i" count 1
                                       "92 84"                            // "@", L3 the rule
                                       "848405 5a52756c65");              // L4 ZRule
    // The version follows the class name as one raw byte. The arguments go through char, so a
    // value above 255 would lose its upper bits and the bytes after it would no longer fit.
    b += char(ruleVersion);
    b += QByteArray::fromHex("84840d 5a41627374726163745275 6c65 00 94" // L5 ZAbstractRule 0, NSObject
                             "840163 01"                                // "c" active
                             "92 84 8484084e53537472696e67 01 94"       // "@", L6 NSString 1
                             "84012b 01 52 86"                          // "+" "R"
                             "92 85"                                    // "@" nil criteria
                             "92 84 93"                                 // "@", L8 array (class L1)
                             "95 01"                                    // "i" count 1
                             "92 84 84840b 5a446f636b416374696f6e");    // "@", L9, L10 ZDockAction
    b += char(dockVersion);
    b += QByteArray::fromHex("84840b 5a52756c65416374696f6e 00" // L11 ZRuleAction 0
                             "848407 5a416374696f6e 00 94"      // L12 ZAction 0, NSObject
                             "95");                             // "i"
    b += char(dockType);
    b += QByteArray::fromHex("86 86 95"); // end dock action, end actions, "i"
    b += char(types);
    b += QByteArray::fromHex("86 86"); // end rule, end array
    return b;
}

// A filters file of one inactive filter "F" without criteria whose action
// has the type given.
QByteArray goldenFilters(int filterVersion, int type)
{
    // Built like goldenRules, with a ZFilter as the element and a ZFilterAction that derives from
    // ZAction directly. There is no types field after the action list, so the file ends with four
    // end marks in a row.
    QByteArray b = QByteArray::fromHex("040b73747265616d747970656481e803840140 84"
                                       "8484074e534172726179 00 8484084e534f626a656374 00 85" // NSArray, NSObject
                                       "840169 01 92 84"                                      // count 1, the filter
                                       "848407 5a46696c746572");                              // ZFilter
    b += char(filterVersion);
    b += QByteArray::fromHex("84840d 5a41627374726163745275 6c65 00 94"            // ZAbstractRule
                             "840163 00"                                            // "c" inactive
                             "92 84 8484084e53537472696e67 01 94 84012b 01 46 86"   // "F"
                             "92 85"                                                // no criteria
                             "92 84 93 95 01"                                       // one action
                             "92 84 84840d 5a46696c746572416374696f6e 00"           // ZFilterAction
                             "848407 5a416374696f6e 00 94 95");                     // ZAction, "i"
    b += char(type);
    b += QByteArray::fromHex("86 86 86 86");
    return b;
}

// A file that cannot be opened gives an empty array, the same as an empty file. A test that needs
// to tell the two apart has to look at the folder listing as well.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because the ASSERT macros leave the function with a plain return. A failure here
// ends this helper and not the calling test, which goes on and reports its own failures. The file
// is closed when it goes out of scope, so the bytes are on disk before the caller reads.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

class ZRuleArchivesTest : public ZSettingsTest {
protected:
    // The base fixture comes first and the account manager second, and TearDown undoes them in
    // reverse. Actions that name a folder look up its account while they are read, so each test
    // gets a fresh manager rather than accounts left by another one.
    void SetUp() override
    {
        ZSettingsTest::SetUp();
        ZAccountManager::setSharedAccountManager(std::make_shared<ZAccountManager>());
    }
    void TearDown() override
    {
        ZAccountManager::setSharedAccountManager(nullptr);
        ZSettingsTest::TearDown();
    }
    QString path(const QString &name) const { return m_dir.path() + QLatin1Char('/') + name; }
    // The Hidden flag is needed to see names with a leading dot such as .RulesArchive. Without it
    // a leftover hidden file would slip past the checks for an empty folder.
    QStringList entries() const { return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    // The flag tells the reader whether messages that match no filter are ignored. It shows up in
    // one place here: it decides if the others filter added to a version 0 file is active.
    ostrel::ZRuleFiles read(bool ignores = false) const { return ostrel::readRuleFiles(m_dir.path(), ignores); }

    ZTempDir m_dir;
};

// A filter file as version 0 wrote it: the current archive with the
// version of ZFilter set to 0.
QByteArray version0Filters(const QList<std::shared_ptr<ZFilter>> &filters)
{
    QByteArray bytes = ostrel::archivedFilters(filters);
    // Nine bytes: the length 7, the seven letters and the version 1. The explicit length keeps the
    // match exact, and the version sits at offset 8 from the start of the match.
    const QByteArray v1 = QByteArray("\x07ZFilter\x01", 9);
    // Changing the first match is enough for a list of several filters, since the archive spells
    // out a class once and later objects refer back to it.
    const qsizetype at = bytes.indexOf(v1);
    // A function that returns a value cannot use ASSERT, so the failure is recorded here and the
    // test below it keeps the write inside the array.
    EXPECT_GE(at, 0);
    if (at >= 0)
        bytes[at + 8] = 0;
    return bytes;
}

// Makes a filter for messages greater than the size in bytes. The type is the raw number stored in
// the filter action, where 2 deletes.
std::shared_ptr<ZFilter> sizeFilter(const QString &name, quint64 size, qint64 type)
{
    return std::make_shared<ZFilter>(name, ZSizeTerm::termWithType(ZComparisonTerm::Greater, size),
                                     ZFilterAction::actionWithType(type));
}

} // namespace

TEST_F(ZRuleArchivesTest, EmptyFolderGivesNoRulesAndThreeInactiveDefaultFiltersWithoutWriting)
{
    const ostrel::ZRuleFiles files = read();
    EXPECT_TRUE(files.rules.isEmpty());
    EXPECT_TRUE(files.problems.isEmpty());
    struct Expected {
        QString name;
        bool isSize;
        quint64 size;
        qint64 type;
    };
    // The names count in units of 1024 bytes: 1000 * 1024 = 1024000 and 100 * 1024 = 102400. The
    // third filter has no size, so its size entry is not compared.
    const QList<Expected> expected = {
        {"Default Filter 1 (size is greater than 1000 KB)", true, 1024000, 2},
        {"Default Filter 2 (size is greater than 100 KB)", true, 102400, 0},
        {"Default Filter 3 (others)", false, 0, 0},
    };
    // ASSERT rather than EXPECT, because the loop indexes both lists with the same i.
    ASSERT_EQ(files.filters.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name.toStdString());
        const auto &filter = files.filters[i];
        EXPECT_EQ(filter->name(), expected[i].name);
        EXPECT_FALSE(filter->isActive());
        // This asks for the exact class, so a ZMutableFilter among the defaults would fail even
        // though it is also a ZFilter.
        EXPECT_TRUE(filter->isMemberOfClass(ZFilter::staticClass()));
        ASSERT_TRUE(filter->action());
        EXPECT_EQ(filter->action()->type(), expected[i].type);
        // The cast gives null for criteria of another class, which lets one line serve both kinds:
        // the size filters need a result, the last filter needs a ZAllTerm instead.
        const auto size = std::dynamic_pointer_cast<ZSizeTerm>(filter->criteria());
        if (expected[i].isSize) {
            ASSERT_TRUE(size);
            EXPECT_EQ(size->type(), ZComparisonTerm::Greater);
            EXPECT_EQ(size->size(), expected[i].size);
        } else {
            EXPECT_TRUE(std::dynamic_pointer_cast<ZAllTerm>(filter->criteria()));
        }
    }
    // Defaults live in memory until someone saves them. A reader that wrote them at once would
    // turn a plain look at the folder into a change on disk.
    EXPECT_TRUE(entries().isEmpty());
}

TEST_F(ZRuleArchivesTest, Version0RulesReadUpgradedAndWriteTheCurrentBytesKeepingABackup)
{
    // Dock type 1 and types 0x05 are the values that the upgrade changes. Reading must turn them
    // into 5 and 0x15, which is 0x05 with the bit 0x10 added.
    const QByteArray v0 = goldenRules(0, 0, 1, 0x05);
    writeBytes(path("RulesArchive"), v0);

    const ostrel::ZRuleFiles files = read();
    ASSERT_TRUE(files.problems.isEmpty()) << files.problems.join('\n').toStdString();
    ASSERT_EQ(files.rules.size(), 1);
    const auto &rule = files.rules.first();
    EXPECT_EQ(rule->name(), "R");
    EXPECT_TRUE(rule->isActive());
    // The nil object in the archive comes back as a null pointer and not as a term that matches
    // everything.
    EXPECT_FALSE(rule->criteria());
    EXPECT_EQ(rule->types(), 0x15);
    ASSERT_EQ(rule->actions().size(), 1);
    // A dynamic cast, so an action read as another class fails at the next line instead of being
    // used as a dock action.
    const auto dock = std::dynamic_pointer_cast<ZDockAction>(rule->actions().first());
    ASSERT_TRUE(dock);
    EXPECT_EQ(dock->type(), 5);

    const QByteArray v1 = goldenRules(1, 1, 5, 0x15);
    // Compared as spaced hex, so a failure prints readable bytes and shows where the two archives
    // part. Writing uses the current class versions whatever version was read, hence version 1
    // with the upgraded values.
    EXPECT_EQ(ostrel::archivedRules(files.rules).toHex(' '), v1.toHex(' '));
    // The old file is still in place at this point. Writing moves it to the name with the tilde,
    // which keeps the untouched version 0 bytes for the two checks that follow.
    ASSERT_TRUE(ostrel::writeRulesArchive(ostrel::archivedRules(files.rules), m_dir.path()));
    EXPECT_EQ(fileBytes(path("RulesArchive")), v1);
    EXPECT_EQ(fileBytes(path("RulesArchive~")), v0);

    // The current version keeps the types as they are.
    writeBytes(path("RulesArchive"), goldenRules(1, 1, 1, 0x05));
    // The same field values as at the start of the test, now under version 1. If the upgrade went
    // by the values and not by the class version, 0x05 would become 0x15 on each load and a user's
    // choice would not survive a restart.
    const ostrel::ZRuleFiles current = read();
    ASSERT_EQ(current.rules.size(), 1);
    EXPECT_EQ(current.rules.first()->types(), 0x05);
    EXPECT_EQ(std::dynamic_pointer_cast<ZDockAction>(current.rules.first()->actions().first())->type(), 1);
}

TEST_F(ZRuleArchivesTest, FilterFileReadsAndWritesTheSameBytes)
{
    const QByteArray bytes = goldenFilters(1, 2);
    writeBytes(path("FiltersArchive"), bytes);
    const ostrel::ZRuleFiles files = read();
    ASSERT_EQ(files.filters.size(), 1);
    const auto &filter = files.filters.first();
    EXPECT_EQ(filter->name(), "F");
    EXPECT_FALSE(filter->isActive());
    // The filter is inactive and has no criteria, so it answers false without needing a message,
    // and null is enough here.
    EXPECT_FALSE(filter->matchesMessage(nullptr));
    ASSERT_TRUE(filter->action());
    // The file holds type 2, which has to count as delete and not as download. Mixing up the two
    // would remove mail that should be fetched, or the other way round.
    EXPECT_FALSE(filter->action()->isTypeDownload());
    EXPECT_TRUE(filter->action()->isTypeDelete());
    // Reading followed by writing must give back the same bytes, including the inactive flag and
    // the missing criteria.
    EXPECT_EQ(ostrel::archivedFilters(files.filters), bytes);

    // Version 0, not a size filter: kept as it is, the others filter added.
    writeBytes(path("FiltersArchive"), goldenFilters(0, 1));
    // With the ignore flag set, the added filter must be active. The stored filter F keeps its
    // name, because renaming applies to size filters and F has no criteria at all.
    const ostrel::ZRuleFiles old = read(true);
    ASSERT_EQ(old.filters.size(), 2);
    EXPECT_EQ(old.filters[0]->name(), "F");
    EXPECT_EQ(old.filters[1]->name(), "Default Filter 3 (others)");
    EXPECT_TRUE(old.filters[1]->isActive());
}

TEST_F(ZRuleArchivesTest, EveryStoredFieldReadsBack)
{
    // A term with two children checks that criteria are archived as a tree and not as a single
    // object.
    const auto criteria = ZAndTerm::termWithTerm(ZSubjectTerm::termWithPattern("offer", ZStringTerm::Contains),
                                                 ZSizeTerm::termWithType(ZComparisonTerm::Less, 4096));
    // The order matters, as the checks below address the actions by position: 3 is the label, 6
    // the redirect, 11 the notification with its two types. Insert new kinds at the end, or adjust
    // those numbers.
    const ZActionList actions = {
        std::make_shared<ZSoundAction>("Glass"),
        std::make_shared<ZUnreadAction>(),
        std::make_shared<ZNotJunkAction>(),
        std::make_shared<ZLabelAction>(7),
        std::make_shared<ZCharsetAction>("ISO-2022-JP"),
        std::make_shared<ZDeleteAction>(true),
        std::make_shared<ZRedirectAction>(QVariantMap{{"To", "a@example.org"}, {"Bcc", "b@example.org"}}),
        std::make_shared<ZForwardAction>(),
        std::make_shared<ZSaveAttachmentsAction>("/home/u/Attachments"),
        std::make_shared<ZAppleScriptAction>("/home/u/bin/notify"),
        std::make_shared<ZDockAction>(3),
        std::make_shared<ZGrowlAction>(1, 3, "New offer", QString()),
        std::make_shared<ZCopyAction>(),
    };
    auto mutableRule = std::make_shared<ZMutableRule>("All", criteria, actions, ZRule::ManualMenu, false);
    // Set away from the default, like the types and the stop flag above. A field that was dropped
    // and refilled with its default on reading would otherwise look right.
    mutableRule->setActive(false);
    const QList<std::shared_ptr<ZRule>> rules = {mutableRule->copy()};
    // Written directly and not through writeRulesArchive, so the test covers the archive format
    // alone, without the backup step.
    writeBytes(path("RulesArchive"), ostrel::archivedRules(rules));

    const ostrel::ZRuleFiles files = read();
    ASSERT_EQ(files.rules.size(), 1);
    const auto &rule = files.rules.first();
    EXPECT_FALSE(rule->isActive());
    EXPECT_EQ(rule->types(), ZRule::ManualMenu);
    ASSERT_TRUE(std::dynamic_pointer_cast<ZAndTerm>(rule->criteria()));
    // Must hold before the positions below are used.
    ASSERT_EQ(rule->actions().size(), actions.size());
    for (qsizetype i = 0; i < actions.size(); ++i)
        EXPECT_EQ(rule->actions()[i]->className(), actions[i]->className());
    // The static casts below rely on the class names compared in the loop above.
    const auto &a = rule->actions();
    EXPECT_EQ(std::static_pointer_cast<ZSoundAction>(a[0])->soundName(), "Glass");
    EXPECT_EQ(std::static_pointer_cast<ZLabelAction>(a[3])->label(), 7);
    EXPECT_EQ(std::static_pointer_cast<ZCharsetAction>(a[4])->charset(), "ISO-2022-JP");
    EXPECT_TRUE(std::static_pointer_cast<ZDeleteAction>(a[5])->deletesImmediately());
    // Recipients are read through ZSendAction, the base that the redirect action shares. Both keys
    // must survive, so the whole map is compared.
    EXPECT_EQ(std::static_pointer_cast<ZSendAction>(a[6])->recipients(),
              (QVariantMap{{"To", "a@example.org"}, {"Bcc", "b@example.org"}}));
    EXPECT_EQ(std::static_pointer_cast<ZSaveAttachmentsAction>(a[8])->path(), "/home/u/Attachments");
    EXPECT_EQ(std::static_pointer_cast<ZAppleScriptAction>(a[9])->path(), "/home/u/bin/notify");
    EXPECT_EQ(std::static_pointer_cast<ZDockAction>(a[10])->type(), 3);
    const auto growl = std::static_pointer_cast<ZGrowlAction>(a[11]);
    EXPECT_EQ(growl->activeType(), 1);
    EXPECT_EQ(growl->inactiveType(), 3);
    EXPECT_EQ(growl->title(), "New offer");
    // The message was passed as a null string. It has to come back null and not merely empty, so
    // isNull is asked here.
    EXPECT_TRUE(growl->message().isNull());
    // A copy action made without a target reads back without a folder, and the null entries in the
    // archive do not count as an error.
    EXPECT_FALSE(std::static_pointer_cast<ZCopyAction>(a[12])->folder());

    // Reading and writing again changes nothing.
    EXPECT_EQ(ostrel::archivedRules(files.rules), fileBytes(path("RulesArchive")));
}

TEST_F(ZRuleArchivesTest, FolderOfAMissingAccountIsKeptWithoutLogging)
{
    // The account was deleted since the rule was saved.
    const auto action = std::make_shared<ZTransferAction>(QStringLiteral("gone-account"), QStringLiteral("Lists/dev"));
    const QByteArray bytes = ostrel::archivedRules({std::make_shared<ZRule>("Move", nullptr, ZActionList{action})});
    writeBytes(path("RulesArchive"), bytes);
    // Starts after the archive is written, so the count covers what reading logs and nothing
    // before it.
    const ZLogCapture log;
    const ostrel::ZRuleFiles files = read();
    ASSERT_EQ(files.rules.size(), 1);
    // This local hides the fixture's read() for the rest of the test, so the files have to be read
    // before this line.
    const auto read = std::static_pointer_cast<ZMessageAction>(files.rules.first()->actions().first());
    // The account is unknown to the fresh manager, so no folder object can be found. The action
    // keeps the two names it was given in place of one.
    EXPECT_FALSE(read->folder());
    EXPECT_EQ(log.count(), 0) << log.lines().join('\n').toStdString();
    // The target is not lost when the rules are saved again.
    EXPECT_EQ(read->accountIdentifier(), "gone-account");
    EXPECT_EQ(read->folderFullName(), "Lists/dev");
    // Equal bytes show that the target is written from the stored names and does not depend on
    // finding the folder.
    EXPECT_EQ(ostrel::archivedRules(files.rules), bytes);
}

TEST_F(ZRuleArchivesTest, HiddenFilesMoveIntoPlace)
{
    // The types values 0x01 and 0x02 serve as marks. They tell which of the two files a rule was
    // read from.
    const QByteArray hidden = goldenRules(1, 1, 1, 0x01);
    const QByteArray visible = goldenRules(1, 1, 1, 0x02);

    writeBytes(path(".RulesArchive"), hidden);
    ostrel::ZRuleFiles files = read();
    ASSERT_EQ(files.rules.size(), 1);
    EXPECT_EQ(files.rules.first()->types(), 0x01);
    // The move keeps the content byte for byte. The file is renamed on reading, without the rules
    // being archived anew.
    EXPECT_EQ(fileBytes(path("RulesArchive")), hidden);
    EXPECT_FALSE(QFile::exists(path(".RulesArchive")));

    // Now both names exist. The visible file wins and the hidden one is removed, so an old hidden
    // file cannot come back later and replace newer rules.
    writeBytes(path(".RulesArchive"), hidden);
    writeBytes(path("RulesArchive"), visible);
    files = read();
    ASSERT_EQ(files.rules.size(), 1);
    EXPECT_EQ(files.rules.first()->types(), 0x02);
    EXPECT_FALSE(QFile::exists(path(".RulesArchive")));

    // The filters file follows the same move, and here it has no visible counterpart. The stored
    // filter is of the current version, so it keeps its name Big and gains no others filter.
    const QByteArray filters = ostrel::archivedFilters({sizeFilter("Big", 5000, 2)});
    writeBytes(path(".FiltersArchive"), filters);
    files = read();
    ASSERT_EQ(files.filters.size(), 1);
    EXPECT_EQ(files.filters.first()->name(), "Big");
    EXPECT_EQ(fileBytes(path("FiltersArchive")), filters);
}

TEST_F(ZRuleArchivesTest, Version0FiltersAreRenamedAndGainTheOthersFilter)
{
    struct Case {
        const char *name;
        QList<std::shared_ptr<ZFilter>> stored;
        bool ignores;
        QStringList names;
    };
    // The new name is made from the stored size divided by 1024: 1024000 gives 1000 KB, and 2048 *
    // 1024 = 2097152 gives 2048 KB. The last filter is called number 3 even when a single size
    // filter comes before it.
    const QList<Case> cases = {
        {"two size filters",
         {sizeFilter("Delete large", 1024000, 2), sizeFilter("Keep medium", 102400, 0)},
         true,
         {"Default Filter 1 (size is greater than 1000 KB)", "Default Filter 2 (size is greater than 100 KB)",
          "Default Filter 3 (others)"}},
        {"one size filter",
         {sizeFilter("Delete large", 2048 * 1024, 2)},
         false,
         {"Default Filter 1 (size is greater than 2048 KB)", "Default Filter 3 (others)"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case replaces the file of the one before, as both share the same folder.
        writeBytes(path("FiltersArchive"), version0Filters(c.stored));
        const ostrel::ZRuleFiles files = read(c.ignores);
        QStringList names;
        for (const auto &filter : files.filters)
            names << filter->name();
        // The whole list of names is compared, which checks the order and the number of filters in
        // one go.
        EXPECT_EQ(names, c.names);
        // Calling first or last on an empty list is not allowed, and the comparison above does not
        // stop the test.
        if (!files.filters.isEmpty()) {
            const auto &others = files.filters.last();
            // The ignore setting of the old version becomes the active state of the added filter,
            // so the first case expects it active and the second inactive.
            EXPECT_EQ(others->isActive(), c.ignores);
            EXPECT_TRUE(std::dynamic_pointer_cast<ZAllTerm>(others->criteria()));
            EXPECT_EQ(others->action()->type(), 0);
            // The renamed filters keep their criteria and action objects.
            EXPECT_EQ(files.filters.first()->action()->type(), 2);
        }
    }
}

TEST_F(ZRuleArchivesTest, DamagedFilesAreSetAsideWholeAndTheBackupIsTried)
{
    const QByteArray good = goldenRules(1, 1, 1, 0x15);
    QByteArray unknownClass = good;
    // Both names have eleven letters, so the length byte in front still fits. The archive stays
    // well formed and fails solely because no such class is known.
    unknownClass.replace("ZDockAction", "ZDockActioX");
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    // Each case breaks a different stage. Cutting nine bytes removes the dock type, the rule's
    // types and the end marks, so the header and class names still read well. A string as root and
    // a filter as element are valid archives of the wrong kind. A file of zero length counts as
    // damaged, not as an empty list.
    const QList<Case> cases = {
        {"garbage", QByteArray("this is not an archive at all")},
        {"cut", good.left(good.size() - 9)},
        {"unknown class", unknownClass},
        {"root of another kind", ZArchiver::archivedDataWithRootObject(QVariant(QStringLiteral("rules")))},
        {"element of another kind", ostrel::archivedFilters({sizeFilter("F", 1, 1)})},
        {"empty", QByteArray()},
    };
    for (const bool withBackup : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (withBackup ? " with backup" : ""));
            // All passes share one folder. Without the cleanup, the file set aside by one pass
            // would be counted again in the next.
            for (const QString &entry : entries())
                QFile::remove(path(entry));
            writeBytes(path("RulesArchive"), c.bytes);
            if (withBackup)
                writeBytes(path("RulesArchive~"), good);
            const ZLogCapture log;

            const ostrel::ZRuleFiles files = read();

            // The backup supplies its one rule, and without it the list is empty. The problem is
            // reported in both cases, so a successful fallback is not silent.
            EXPECT_EQ(files.rules.size(), withBackup ? 1 : 0);
            ASSERT_EQ(files.problems.size(), 1);
            EXPECT_TRUE(files.problems.first().contains(path("RulesArchive"))) << files.problems.first().toStdString();
            EXPECT_TRUE(log.contains("Could not read rules from '" + path("RulesArchive") + "'"));
            // The name is free again after reading, even when the backup was used. The backup's
            // rules are in memory and a later save can write them.
            EXPECT_FALSE(QFile::exists(path("RulesArchive")));
            // The part after the marker is left open here, so the test looks for the marker and
            // expects a single match.
            const QStringList aside = entries().filter(".corrupt-");
            ASSERT_EQ(aside.size(), 1);
            // The file set aside must hold the damaged bytes unchanged, so that nothing a user
            // might still recover is lost. For the empty case the count above is what proves that
            // the file exists.
            EXPECT_EQ(fileBytes(path(aside.first())), c.bytes);
            // The filters are a file of their own.
            EXPECT_EQ(files.filters.size(), 3);
        }
    }
}

TEST_F(ZRuleArchivesTest, DamagedFiltersStartEmptyNotWithTheDefaults)
{
    writeBytes(path("FiltersArchive"), "broken");
    const ZLogCapture log;
    const ostrel::ZRuleFiles files = read();
    // A missing file gives the three default filters, a damaged one gives none. Replacing
    // unreadable filters with defaults would look as if the user had chosen them.
    EXPECT_TRUE(files.filters.isEmpty());
    ASSERT_EQ(files.problems.size(), 1);
    EXPECT_TRUE(log.contains("Could not read filters from"));
}

TEST_F(ZRuleArchivesTest, FailedWriteKeepsTheOldFileAndSaysSo)
{
    const QByteArray old = goldenRules(1, 1, 1, 0x01);
    writeBytes(path("RulesArchive"), old);
    // A folder that is a plain file cannot take the new file, even for root.
    writeBytes(path("plain"), "x");
    const ZLogCapture log;
    // The target path runs through a plain file, so creating RulesArchive below it fails. The
    // function returns false and logs the full path instead of raising.
    EXPECT_FALSE(ostrel::writeRulesArchive(goldenRules(1, 1, 1, 0x02), path("plain")));
    EXPECT_TRUE(log.contains("Could not write rules to '" + path("plain") + "/RulesArchive'"));
    EXPECT_FALSE(ostrel::writeFiltersArchive(QByteArray("x"), path("plain")));
    EXPECT_TRUE(log.contains("Could not write filters to '" + path("plain") + "/FiltersArchive'"));
    EXPECT_EQ(fileBytes(path("RulesArchive")), old);

    // The file being replaced was created by QFile with the permissions the umask allowed.
    // Replacing it through the writer is what makes the mode check below meaningful.
    ASSERT_TRUE(ostrel::writeRulesArchive(goldenRules(1, 1, 1, 0x02), m_dir.path()));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path("RulesArchive")).constData(), &st), 0);
    // The mask drops the file type bits from st_mode. What remains must be read and write for the
    // owner and nothing for group and others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

namespace {
// A fixture of its own, because this test needs an account with a working local store, while the
// archive tests run without any account.
class ZRuleFolderActionTest : public ZAccountsTest {};
} // namespace

TEST_F(ZRuleFolderActionTest, FoldersAreLookedUpAgainAndAMissingOneIsLogged)
{
    // UniqueID is the text by which the actions below refer to the account. Name is what appears
    // in the log line, so the two are kept different on purpose of the check.
    auto account = ZAccount::accountWithProperties<ZPOP3Account>(
        {{"Name", "Work"}, {"Receiving", QVariantMap()}, {"UniqueID", "POPAccount 0.1"}});
    auto manager = ZAccountManager::sharedAccountManager();
    manager->addAccount(account);
    // Comes after addAccount, since it prepares the accounts already in the manager. The two
    // checks after it confirm that the store and its Trash folder are there before the rules look
    // for them.
    manager->prepareLoadedAccounts();
    ASSERT_TRUE(account->localStore());
    ASSERT_TRUE(account->localStore()->folderForName("Trash")->exists());

    // Both actions point to the same account, one to a folder that exists and one to a folder that
    // does not. This leaves the folder as the sole difference between them.
    const QByteArray bytes = ostrel::archivedRules({std::make_shared<ZRule>(
        "Move", nullptr,
        ZActionList{std::make_shared<ZTransferAction>("POPAccount 0.1", "Trash"),
                    std::make_shared<ZCopyAction>("POPAccount 0.1", "Deleted since")})});
    const ZLogCapture log;
    // Works on the bytes directly, with no file involved. The folders are looked up during this
    // call, so the log capture has to exist before it.
    const QList<std::shared_ptr<ZRule>> rules = ostrel::unarchivedRules(bytes);
    ASSERT_EQ(rules.size(), 1);
    const auto found = std::static_pointer_cast<ZMessageAction>(rules.first()->actions().at(0));
    const auto gone = std::static_pointer_cast<ZMessageAction>(rules.first()->actions().at(1));
    ASSERT_TRUE(found->folder());
    EXPECT_EQ(found->folder()->fullName(), "Trash");
    EXPECT_FALSE(gone->folder());
    // One line for two actions: the folder that was found adds nothing. A missing account stays
    // silent in the earlier test, while a missing folder in a known account is reported.
    EXPECT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.contains("*** -[ZMessageAction initWithCoder:]: folder 'Deleted since' not found in account 'Work'"))
        << log.lines().join('\n').toStdString();
}
