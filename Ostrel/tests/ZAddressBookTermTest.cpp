// The address book through its plug-in, loaded as the program loads it:
// the loader, the loading rule, the address-book criteria of rules with
// their archived form, and rules that must read without the plug-in.
#include "Ostrel/composer/addressbook/ZAddressBookTerm.h"
#include "Ostrel/composer/addressbook/ZOAddressBookLoader.h"
#include "Ostrel/rules/model/ZRule.h"
#include "Ostrel/rules/model/ZRuleArchives.h"
#include "Ostrel/rules/terms/ZCompoundTerms.h"
#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/runtime/ZClass.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTempDir.h"
#include "TestSupport/ZTestWait.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/search/ZAddressStringTerm.h"
#include "ZMessage/search/ZAndTerm.h"
#include "ZAddressBookTestSupport.h"
#include "ZSettingsTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Runs the plug-in loader and the address-book search terms against a folder of vCards that the
// fixture rewrites before each test. SetUp names that folder in the defaults and resets the
// loader; book() then asks the plug-in's class for its shared object and has it read the folder
// again, and group() picks from it the groups the terms are built with. The book object is kept
// from test to test, so without the reread a term could see an earlier test's cards. Tests that
// need the plug-in missing or refused reset the loader with another folder.
const QString changedExternally = QStringLiteral("ABDatabaseChangedExternallyNotification");

QString plugInBundle()
{
    return ZBundle::mainBundle()->builtInPlugInsPath() + QStringLiteral("/ZAddressBook");
}

// The shared book's folder: one per test process, since the book is made
// once and keeps its folder.
QString contactsFolder()
{
    return zSharedContactsFolder();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The UID goes in bare: card("bob", ...) writes UID:bob, and a group card refers to it as
// urn:uuid:bob.
QByteArray card(const char *uid, const char *name, const char *email)
{
    return QByteArray("BEGIN:VCARD\r\nVERSION:4.0\r\nUID:") + uid + "\r\nFN:" + name + "\r\nEMAIL:" + email
           + "\r\nEND:VCARD\r\n";
}

QByteArray groupCard(const char *uid, const char *name, std::initializer_list<const char *> members)
{
    QByteArray text = QByteArray("BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:group\r\nUID:") + uid + "\r\nFN:" + name + "\r\n";
    for (const char *member : members)
        text += QByteArray("MEMBER:urn:uuid:") + member + "\r\n";
    return text + "END:VCARD\r\n";
}

// Takes the headers without a final line break, since the blank line and a body are added here;
// several headers are joined by CR LF.
std::shared_ptr<ZMessage> message(const QByteArray &headers)
{
    return std::make_shared<ZMessage>(nullptr, headers + "\r\n\r\nbody\r\n");
}

class ZAddressBookTermTest : public ZSettingsTest {
protected:
    void SetUp() override
    {
        ZSettingsTest::SetUp();
        defaults().setObject(contactsFolder(), QStringLiteral("ZABContactsFolder"));
        // The folder outlives each test, so cards an earlier one added, such as team-again.vcf,
        // must go before the known five are written.
        QDir folder(contactsFolder());
        for (const QString &name : folder.entryList(QDir::Files))
            folder.remove(name);
        writeFile(folder.filePath("bob.vcf"), card("bob", "Bob Smith", "bob@example.org"));
        writeFile(folder.filePath("ann.vcf"), card("ann", "Ann Lee", "ann@example.org"));
        writeFile(folder.filePath("carol.vcf"), card("carol", "Carol King", "carol@example.org"));
        writeFile(folder.filePath("friends.vcf"), groupCard("friends", "Friends", {"bob"}));
        writeFile(folder.filePath("team.vcf"), groupCard("team", "Team", {"ann", "carol"}));
        // The loader keeps its first answer, even a failure, so it has to forget whatever was
        // found before this test.
        ostrel::resetAddressBookLoader();
    }
    void TearDown() override
    {
        ostrel::resetAddressBookLoader();
        ZSettingsTest::TearDown();
    }

    // The plug-in's shared book, holding what SetUp wrote.
    std::shared_ptr<ZObject> book()
    {
        ZClass *cls = ZOABAddressBookClass();
        // EXPECT, because a fatal assertion cannot be used in a method that returns a value; a
        // missing class gives a null book instead.
        EXPECT_NE(cls, nullptr);
        const auto shared = cls ? zObject(cls->performSelector(zsel("sharedAddressBook"))) : nullptr;
        if (shared)
            shared->performSelector(zsel("rereadFolder"));
        return shared;
    }
    std::shared_ptr<ZObject> group(const QString &name)
    {
        // Each call of group() rereads the folder through book() and takes the first group of that
        // name; null when there is none.
        for (const QVariant &candidate : book()->performSelector(zsel("groups")).toList())
            if (zObject(candidate)->performSelector(zsel("groupName")).toString() == name)
                return zObject(candidate);
        return nullptr;
    }
};

} // namespace

TEST_F(ZAddressBookTermTest, LoaderLoadsThePlugInOnceAndFindsItsClassesByName)
{
    ASSERT_TRUE(ZOLoadAddressBookBundle());
    ASSERT_NE(ZOABAddressBookClass(), nullptr);
    EXPECT_EQ(ZOABAddressBookClass()->name(), "ABAddressBook");
    EXPECT_EQ(ZOABPersonClass()->name(), "ABPerson");
    EXPECT_EQ(ZOABGroupClass()->name(), "ABGroup");
    ASSERT_NE(ZOABAddressPickerClass(), nullptr);
    EXPECT_EQ(ZOABAddressPickerClass()->name(), "ZABAddressPicker");
    ASSERT_NE(ZOABEntryPanelClass(), nullptr);
    EXPECT_EQ(ZOABEntryPanelClass()->name(), "ZABEntryPanel");
    EXPECT_TRUE(ZOLoadAddressBookBundle());
    EXPECT_TRUE(ZOAddressBookApplicationName().isNull());
}

TEST_F(ZAddressBookTermTest, WithoutThePlugInEveryLookupAnswersNothingAndItIsNotLookedForAgain)
{
    ZTempDir empty;
    ostrel::resetAddressBookLoader(empty.path());
    ZLogCapture log;
    EXPECT_FALSE(ZOLoadAddressBookBundle());
    EXPECT_EQ(log.count(), 1);
    EXPECT_TRUE(log.contains("The address book plug-in ZAddressBook is not in"));
    // It appears later: the first answer stands.
    QDir().mkpath(empty.filePath("ZAddressBook"));
    // The real files are put in place, so the second refusal comes from the remembered answer and
    // not from a folder that is still empty.
    QFile::copy(plugInBundle() + "/Info.plist", empty.filePath("ZAddressBook/Info.plist"));
    QFile::copy(plugInBundle() + "/ZAddressBook", empty.filePath("ZAddressBook/ZAddressBook"));
    EXPECT_FALSE(ZOLoadAddressBookBundle());
    EXPECT_EQ(ZOABAddressBookClass(), nullptr);
    EXPECT_EQ(ZOABGroupClass(), nullptr);
    // Bob has a card, so it is the missing plug-in that makes this false; the unchanged count
    // below shows that none of these calls logs again.
    EXPECT_FALSE(ZABFromTerm().matchesMessage(message("From: bob@example.org")));
    EXPECT_EQ(log.count(), 1);
}

TEST_F(ZAddressBookTermTest, AModuleWritableByItsGroupIsNotLoadedAndOneLineSaysWhy)
{
    ZTempDir plugIns;
    const QString copy = plugIns.filePath("ZAddressBook");
    QDir().mkpath(copy + "/Resources");
    ASSERT_TRUE(QFile::copy(plugInBundle() + "/Info.plist", copy + "/Info.plist"));
    ASSERT_TRUE(QFile::copy(plugInBundle() + "/ZAddressBook", copy + "/ZAddressBook"));
    // Adds the group's write bit and keeps the others, so the refusal can be put down to that one
    // bit.
    ASSERT_TRUE(QFile::setPermissions(copy + "/ZAddressBook",
                                      QFile::permissions(copy + "/ZAddressBook") | QFile::WriteGroup));
    ostrel::resetAddressBookLoader(plugIns.path());
    ZLogCapture log;
    EXPECT_FALSE(ZOLoadAddressBookBundle());
    EXPECT_EQ(ZOABAddressBookClass(), nullptr);
    ASSERT_EQ(log.count(), 1) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.contains(copy + "/ZAddressBook is writable by its group or by others"));
}

TEST_F(ZAddressBookTermTest, TermsMatchSendersAndRecipientsInTheBookOrInAGroup)
{
    const auto friends = group("Friends");
    const auto team = group("Team");
    ASSERT_TRUE(friends && team);
    struct Row {
        const char *name;
        std::shared_ptr<ZSearchTerm> term;
        QByteArray headers;
        bool matches;
    };
    // The number given to a recipient term picks its header: 0 reads To, 2 reads Bcc. A null group
    // stands for the whole book. One member is enough: Team holds ann and carol, so the To group
    // of eve and carol matches, while carol in Cc does not match a To term.
    const Row rows[] = {
        {"any card's address, in another case", ZABFromTerm::termWithGroup(nullptr), "From: Bob <BOB@example.org>", true},
        {"a stranger", ZABFromTerm::termWithGroup(nullptr), "From: eve@example.org", false},
        {"a member of the group", ZABFromTerm::termWithGroup(friends), "From: bob@example.org", true},
        {"a card outside the group", ZABFromTerm::termWithGroup(friends), "From: ann@example.org", false},
        {"a group of two in To, one in the group", ZABRecipientTerm::termWithGroup(team, 0),
         "From: eve@example.org\r\nTo: Some: eve@example.org, carol@example.org;", true},
        {"the same in Cc for a To term", ZABRecipientTerm::termWithGroup(team, 0), "Cc: carol@example.org", false},
        {"Bcc", ZABRecipientTerm::termWithGroup(team, 2), "Bcc: ann@example.org", true},
        {"no such header", ZABRecipientTerm::termWithGroup(nullptr, 1), "From: bob@example.org", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.term->matchesMessage(message(row.headers)), row.matches);
    }
    // Row 2 is the From term made with Friends; a row put in before it would shift this index. The
    // term has to answer the very object it was given.
    EXPECT_EQ(std::static_pointer_cast<ZAddressBookTerm>(rows[2].term)->group(), friends);
}

TEST_F(ZAddressBookTermTest, ABccTermArchivesItsGroupAndTypeAndMatchesNothingOnceTheGroupIsGone)
{
    const auto term = ZABRecipientTerm::termWithGroup(group("Team"), 2);
    const QByteArray data = ZArchiver::archivedDataWithRootObject(term);
    EXPECT_TRUE(data.contains("ZABRecipientTerm") && data.contains("ZAddressBookTerm"));
    const auto back = zObject<ZABRecipientTerm>(ZUnarchiver::unarchiveObjectWithData(data));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->type(), 2);
    // The id is the UID of the group's card and the name is its FN. Both are archived; the last
    // step of this test depends on the name.
    EXPECT_EQ(back->groupId(), "team");
    EXPECT_EQ(back->groupName(), "Team");
    const auto mail = message("Bcc: ann@example.org");
    EXPECT_TRUE(back->matchesMessage(mail));

    // Counts from before the file is removed, so that the notice cannot be missed.
    ZNoticeCounter changed(changedExternally, nullptr);
    ASSERT_TRUE(QFile::remove(contactsFolder() + "/team.vcf"));
    // The book sees the change by itself and some time later, so the test waits for the notice
    // instead of asking for a reread.
    ASSERT_TRUE(zWaitUntil([&] { return changed.count() > 0; }));
    EXPECT_EQ(back->group(), nullptr);
    EXPECT_FALSE(back->matchesMessage(mail));
    // Made again under its name elsewhere: found by the name.
    writeFile(contactsFolder() + "/team-again.vcf", groupCard("team-2", "Team", {"ann"}));
    // The count runs on from the removal, hence more than 1. The new card's UID is team-2, so the
    // archived id "team" does not fit it, and ann is a member again.
    ASSERT_TRUE(zWaitUntil([&] { return changed.count() > 1; }));
    EXPECT_TRUE(back->matchesMessage(mail));
}

TEST_F(ZAddressBookTermTest, ARulesFileWithAnAddressBookTermReadsWithoutThePlugIn)
{
    ZTempDir plugIns;
    // Set before the terms are made, so that writing the archive goes without the plug-in as well
    // as reading it.
    ostrel::resetAddressBookLoader(plugIns.path());
    ZTempDir data;
    ZSearchTermList criteria{ZABFromTerm::termWithGroup(nullptr), ostrel::anyRecipientABTermWithGroup(nullptr)};
    const auto rule = std::make_shared<ZRule>("From my contacts", ZAndTerm::termWithTerms(criteria), ZActionList());
    ASSERT_TRUE(ostrel::writeRulesArchive(ostrel::archivedRules({rule}), data.path()));

    const ostrel::ZRuleFiles files = ostrel::readRuleFiles(data.path(), false);
    EXPECT_TRUE(files.problems.isEmpty()) << files.problems.join('\n').toStdString();
    ASSERT_EQ(files.rules.size(), 1);
    EXPECT_TRUE(QDir(data.path()).entryList(QDir::Files).filter(".corrupt-").isEmpty());
    const auto read = std::dynamic_pointer_cast<ZAndTerm>(files.rules[0]->criteria());
    ASSERT_NE(read, nullptr);
    const auto from = std::dynamic_pointer_cast<ZABFromTerm>(read->terms()->at(0));
    ASSERT_NE(from, nullptr);
    EXPECT_FALSE(from->matchesMessage(message("From: bob@example.org")));
    const auto recipients = std::dynamic_pointer_cast<ZOrTerm>(read->terms()->at(1));
    ASSERT_NE(recipients, nullptr);
    EXPECT_TRUE(ostrel::isAnyRecipientABTerm(*recipients));
}

TEST_F(ZAddressBookTermTest, AnyRecipientInAGroupIsOneCompoundAndNamesTheHeadersItReads)
{
    const auto team = group("Team");
    const auto compound = ostrel::anyRecipientABTermWithGroup(team);
    EXPECT_TRUE(ostrel::isAnyRecipientABTerm(*compound));
    EXPECT_TRUE(compound->matchesMessage(message("Cc: carol@example.org")));
    const auto terms = *compound->terms();
    // The same three terms with the first two swapped: the order is part of what is recognised.
    EXPECT_FALSE(ostrel::isAnyRecipientABTerm(*ZOrTerm::termWithTerms(ZSearchTermList{terms[1], terms[0], terms[2]})));
    // The first two terms keep Team and the third has Friends, so a compound of mixed groups is
    // not recognised either.
    EXPECT_FALSE(ostrel::isAnyRecipientABTerm(
        *ZOrTerm::termWithTerms(ZSearchTermList{terms[0], terms[1], ZABRecipientTerm::termWithGroup(group("Friends"), 2)})));
    EXPECT_FALSE(ostrel::isAnyRecipientABTerm(*ostrel::anyRecipientStringTermWithPattern("a", 0)));

    // Starts with "bcc" in small letters to show that names are compared without case: Bcc is not
    // added a second time, To and Cc are appended, and the From term then adds From and Sender.
    QStringList names{"subject", "bcc"};
    compound->getHeaderNames(names);
    ZABFromTerm().getHeaderNames(names);
    EXPECT_EQ(names, QStringList({"subject", "bcc", "To", "Cc", "From", "Sender"}));
    EXPECT_FALSE(compound->needsToLoadAllHeaders());
}
