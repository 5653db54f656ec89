// How cards are named and turned into mail addresses, how people and groups
// are found by name or address, and how groups hold each other.
#include "Platform/core/ZException.h"
#include "PlugIns/ZAddressBook/book/ABAddressBook.h"
#include "PlugIns/ZAddressBook/book/ABSearchElement.h"
#include "ZABTestSupport.h"

namespace {

// Writes addresses as header text for comparison. No value and an empty list both give an empty
// list, so a test that must tell them apart checks has_value() itself.
QStringList texts(const std::optional<ZInetAddressList> &addresses)
{
    QStringList list;
    if (addresses)
        for (const auto &address : *addresses)
            list << address->string();
    return list;
}

class ZABNamesTest : public ZABTest {};

// Works on a copy of the "people" fixture folder. The expected names, addresses and orders in
// these tests depend on the cards in that folder, so a change to one of them shows up here.
class ZABPeopleTest : public ZABTest {
protected:
    void SetUp() override
    {
        ZABTest::SetUp();
        book = ABAddressBook::addressBookWithFolder(zabCopyFixture("people", dir));
    }
    std::shared_ptr<ABGroup> group(const char *uid) const
    {
        // The cast gives null when the id belongs to a record of the other kind, as well as when
        // there is no such record.
        return std::dynamic_pointer_cast<ABGroup>(book->recordForUniqueId(uid));
    }
    std::shared_ptr<ABPerson> person(const char *uid) const
    {
        return std::dynamic_pointer_cast<ABPerson>(book->recordForUniqueId(uid));
    }

    ZTempDir dir;
    std::shared_ptr<ABAddressBook> book;
};

} // namespace

TEST_F(ZABNamesTest, FullNameFollowsTheOrderingAndTheScriptOfTheNames)
{
    struct Row {
        const char *name;
        QByteArray card;
        // 32 puts the first name first and 16 the last name.
        qint64 bookOrdering; // 0: by the language
        const char *language;
        QString shortFullName;
    };
    // N holds the family name before the given name, so "N:Yamada;Taro;;;" reads "Taro Yamada"
    // under 32 and "Yamada Taro" under 16. Japanese characters override the setting and put the
    // family name first even under 32; full-width letters do not. With no setting, Hungarian puts
    // the family name first and English the first name.
    const Row rows[] = {
        {"Latin names, first name first", "N:Yamada;Taro;;;", 32, "en", "Taro Yamada"},
        {"Latin names, last name first", "N:Yamada;Taro;;;", 16, "en", "Yamada Taro"},
        {"Japanese names, family name first whatever the book says", "N:\xe5\xb1\xb1\xe7\x94\xb0;\xe5\xa4\xaa\xe9\x83\x8e;;;",
         32, "en", QString::fromUtf8("\xe5\xb1\xb1\xe7\x94\xb0 \xe5\xa4\xaa\xe9\x83\x8e")},
        {"full-width Latin is Latin", "N:\xef\xbc\xb9\xef\xbd\x81;\xef\xbc\xb4\xef\xbd\x81;;;", 32, "en",
         QString::fromUtf8("\xef\xbc\xb4\xef\xbd\x81 \xef\xbc\xb9\xef\xbd\x81")},
        {"Hungarian speaks family name first", "N:Kov\xc3\xa1" "cs;J\xc3\xa1nos;;;", 0, "hu",
         QString::fromUtf8("Kov\xc3\xa1" "cs J\xc3\xa1nos")},
        {"English speaks first name first", "N:Kovacs;Janos;;;", 0, "en-GB", "Janos Kovacs"},
        {"first name only", "N:;Ann;;;", 32, "en", "Ann"},
        {"last name only", "N:Lee;;;;", 32, "en", "Lee"},
        {"no N: the formatted name", "FN:Prince", 32, "en", "Prince"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The setting lasts from row to row, so each row must either store its own or remove the
        // key. Storing 0 would not be the same as having no setting, which is what lets the
        // language decide.
        if (row.bookOrdering)
            defaults().setInteger(row.bookOrdering, "ABNameOrdering");
        else
            defaults().removeObjectForKey("ABNameOrdering");
        defaults().setObject(QStringList{row.language}, ZUserDefaults::languagesKey);
        EXPECT_EQ(zabPerson(row.card)->shortFullName(), row.shortFullName);
    }
}

TEST_F(ZABNamesTest, DisplayNameFollowsThePolicy)
{
    // Of the two nicknames only the first, "Bobby", is used for display.
    const auto withNickname = zabPerson("N:Smith;Bob;;;\nNICKNAME:Bobby,Rob");
    const auto withoutNickname = zabPerson("N:Smith;Bob;;;");
    // The name of a company comes from the first part of ORG: "Acme Inc.", neither the formatted
    // name "Acme" nor the department "Sales".
    const auto company = zabPerson("KIND:org\nFN:Acme\nORG:Acme Inc.;Sales");
    // Marked as a company but without ORG, so there is no company name to show and the card is
    // named like a person without a nickname.
    const auto companyWithoutOrganization = zabPerson("X-ABShowAs:COMPANY\nN:Smith;Bob;;;");
    struct Row {
        qint64 policy;
        QString nickname, noNickname, company;
    };
    // Policy 0 shows the full name. Policy 1 shows the nickname and falls back to the full name;
    // policy 3 shows the nickname or nothing. Policy -1 shows no name at all, not even for a
    // company. The values 2, 5 and -7 act like 0.
    const Row rows[] = {
        {0, "Bob Smith", "Bob Smith", "Acme Inc."},  {1, "Bobby", "Bob Smith", "Acme Inc."},
        {2, "Bob Smith", "Bob Smith", "Acme Inc."},  {3, "Bobby", QString(), "Acme Inc."},
        {-1, QString(), QString(), QString()},       {5, "Bob Smith", "Bob Smith", "Acme Inc."},
        {-7, "Bob Smith", "Bob Smith", "Acme Inc."},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.policy);
        // The same four cards serve all rows, so the policy must be read when the name is asked
        // for and not kept from when the card was made.
        defaults().setInteger(row.policy, kZABPersonDisplayNamePolicy);
        EXPECT_EQ(withNickname->zabDisplayName(), row.nickname);
        EXPECT_EQ(withoutNickname->zabDisplayName(), row.noNickname);
        EXPECT_EQ(company->zabDisplayName(), row.company);
        EXPECT_EQ(companyWithoutOrganization->zabDisplayName(), row.policy == -1 ? QString() : row.noNickname);
    }
    // Policy 3 without a nickname: the addresses carry no display name
    // unless the stored value has its own.
    defaults().setInteger(3, kZABPersonDisplayNamePolicy);
    const auto own = zabPerson("N:Smith;Bob;;;\nEMAIL:bob@example.org\nEMAIL:Robert <rob@example.org>");
    EXPECT_EQ(texts(own->inetAddresses()), QStringList({"bob@example.org", "Robert <rob@example.org>"}));
}

TEST_F(ZABNamesTest, ListAndSortingNamesFallBackInOrder)
{
    struct Row {
        const char *name;
        QByteArray card;
        QString shortABName, firstLast, lastFirst;
    };
    // The listed name falls back from the names to the nickname, the organization and then the
    // address; the nickname row also has an ORG, which shows that the nickname comes first. A
    // company shows its organization even when it has names. Phonetic names replace the written
    // ones for sorting only: the list still shows the characters, while the sorting names are
    // "Taro Yamada" and "Yamada Taro".
    const Row rows[] = {
        {"names", "N:Lee;Ann;;;", "Ann Lee", "Ann Lee", "Lee Ann"},
        {"phonetic names sort", "N:\xe5\xb1\xb1\xe7\x94\xb0;\xe5\xa4\xaa\xe9\x83\x8e;;;\nX-PHONETIC-LAST-NAME:Yamada\nX-PHONETIC-FIRST-NAME:Taro",
         QString::fromUtf8("\xe5\xb1\xb1\xe7\x94\xb0 \xe5\xa4\xaa\xe9\x83\x8e"), "Taro Yamada", "Yamada Taro"},
        {"company", "KIND:org\nN:Smith;Bob;;;\nORG:Acme", "Acme", "Acme", "Acme"},
        {"nickname only", "N:;;;;\nNICKNAME:Bobby\nORG:Acme", "Bobby", "Bobby", "Bobby"},
        {"organization only", "N:;;;;\nORG:Acme", "Acme", "Acme", "Acme"},
        {"address only", "N:;;;;\nEMAIL:x@example.org", "x@example.org", "x@example.org", "x@example.org"},
        {"nothing", "N:;;;;", QString(), QString(), QString()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto person = zabPerson(row.card);
        EXPECT_EQ(person->shortABName(), row.shortABName);
        EXPECT_EQ(person->ZAB_firstLastSortingName(), row.firstLast);
        EXPECT_EQ(person->ZAB_lastFirstSortingName(), row.lastFirst);
    }
}

TEST_F(ZABNamesTest, AddressesOfACardKeepTheFirstOfValuesDifferingInCase)
{
    const auto person = zabPerson("N:Smith;Bob;;;\nEMAIL:bob@example.org\nEMAIL:BOB@Example.org\nEMAIL:b2@example.org");
    EXPECT_EQ(person->emails(), QStringList({"bob@example.org", "b2@example.org"}));
    EXPECT_EQ(texts(person->inetAddresses()), QStringList({"Bob Smith <bob@example.org>", "Bob Smith <b2@example.org>"}));
    EXPECT_EQ(person->inetAddressAtIndex(1)->addrSpec(), "BOB@Example.org");
    // A null identifier gives the first address, an unknown one gives null. An index past the end
    // throws instead, as index 3 does with three values.
    EXPECT_EQ(person->inetAddressWithIdentifier(QString())->addrSpec(), "bob@example.org");
    EXPECT_EQ(person->inetAddressWithIdentifier("2")->addrSpec(), "b2@example.org");
    EXPECT_EQ(person->inetAddressWithIdentifier("9"), nullptr);
    EXPECT_THROW(person->inetAddressAtIndex(3), ZException);
    EXPECT_TRUE(zabPerson("N:Smith;Bob;;;")->inetAddresses().isEmpty());
}

TEST_F(ZABNamesTest, FullNameSearchSplitsAtEachGapAndTakesFiveComparisons)
{
    // The counts come to two elements for each gap and one more: one gap gives 3, two give 5, none
    // gives 1. The double blank in "Anna  Maria Lee" counts as one gap. Empty text gives no
    // elements.
    EXPECT_EQ(ABPerson::searchElementsForShortFullName("Bob Smith", kABPrefixMatch).size(), 3);
    EXPECT_EQ(ABPerson::searchElementsForShortFullName("Anna  Maria Lee", kABEqual).size(), 5);
    EXPECT_EQ(ABPerson::searchElementsForShortFullName("Bob", kABEqualCaseInsensitive).size(), 1);
    EXPECT_TRUE(ABPerson::searchElementsForShortFullName(QString(), kABEqual).isEmpty());
    try {
        ABPerson::searchElementsForShortFullName("Bob Smith", kABContainsSubString);
        // Reached only if nothing was thrown, so a comparison that is silently accepted fails the
        // test.
        FAIL() << "comparison 7 was taken";
    } catch (const ZException &e) {
        EXPECT_EQ(e.name(), NSInvalidArgumentException);
        // Compared to the letter, so any change to the wording of the message fails here.
        EXPECT_EQ(e.reason(), "+[ABPerson searchElementForShortFullName:comparison:]: comparison argument dose not "
                              "support 7.");
    }
    // The split compares the first part exactly and the rest as asked.
    const auto bob = zabPerson("N:Smith;Bob;;;");
    const auto elements = ABPerson::searchElementsForShortFullName("bob smi", kABPrefixMatchCaseInsensitive);
    // "bob" matches "Bob" because the comparison ignores case; exact means the whole name, not its
    // capitals. For the last name, "smi" need only begin "Smith". "bo" below fails since it is not
    // the whole first name.
    EXPECT_TRUE(elements[0]->matchesRecord(*bob));
    EXPECT_FALSE(ABPerson::searchElementsForShortFullName("bo smi", kABPrefixMatchCaseInsensitive)[0]->matchesRecord(*bob));
}

TEST_F(ZABPeopleTest, PeopleAreFoundByAddressTheWayCompletionAsks)
{
    struct Row {
        QString text;
        qint64 comparison;
        QStringList found;
    };
    const Row rows[] = {
        {"@exa", kABContainsSubStringCaseInsensitive,
         {"Bob Smith <bob@example.org>", QString::fromUtf8("\xe5\xb1\xb1\xe7\x94\xb0 \xe5\xa4\xaa\xe9\x83\x8e <taro@example.jp>")}},
        {"@example.o", kABContainsSubString, {"Bob Smith <bob@example.org>"}},
        {"bob", kABPrefixMatchCaseInsensitive, {"Bob Smith <bob@example.org>"}},
        {"ob", kABPrefixMatchCaseInsensitive, {}},
        {"BOB@EXAMPLE.ORG", kABEqualCaseInsensitive, {"Bob Smith <bob@example.org>"}},
        {"BOB@EXAMPLE.ORG", kABEqual, {}},
        {"ann@", kABPrefixMatch, {"Ann Lee <ann@work.example>", "Ann Lee <ann@home.example>"}},
        {"", kABContainsSubString, {}},
        {"bob", 99, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE((row.text + " " + QString::number(row.comparison)).toStdString());
        const auto found = book->personInetAddressesForAddrSpec(row.text, QString(), row.comparison);
        // A search without finds still returns a list, an empty one. Only null text, checked after
        // the loop, returns no value.
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(texts(found), row.found);
    }
    EXPECT_FALSE(book->personInetAddressesForAddrSpec(QString(), QString(), kABEqual).has_value());
    // The label decides which cards match, not which of their addresses come back: Ann is found by
    // her work address, and her home address is returned with it.
    EXPECT_EQ(texts(book->personInetAddressesForAddrSpec("ann", kABWorkLabel, kABPrefixMatch)),
              QStringList({"Ann Lee <ann@work.example>", "Ann Lee <ann@home.example>"}));
    EXPECT_TRUE(texts(book->personInetAddressesForAddrSpec("bob", kABHomeLabel, kABPrefixMatch)).isEmpty());
}

TEST_F(ZABPeopleTest, PeopleAndGroupsAreFoundByName)
{
    struct Row {
        QString name;
        qint64 comparison;
        std::optional<QStringList> found;
    };
    // "smith b" shows that names are also tried last name first. A person found by nickname
    // carries it as display name, hence "Bobby". "Acme Inc." is quoted because a full stop may not
    // stand bare in a header's display name. Unlike the search by address, a search by name
    // without finds returns no value.
    const Row rows[] = {
        {"Bob Smith", kABEqual, QStringList{"Bob Smith <bob@example.org>"}},
        {"smith b", kABPrefixMatchCaseInsensitive, QStringList{"Bob Smith <bob@example.org>"}},
        {"Bobby", kABEqual, QStringList{"Bobby <bob@example.org>"}},
        {"Acme", kABPrefixMatch, QStringList{"\"Acme Inc.\" <info@acme.example>"}},
        {"Zed", kABPrefixMatch, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        const auto found = book->personInetAddressesForDisplayName(row.name, row.comparison);
        // Both must agree on having a value before either is read; otherwise `*row.found` could be
        // read while empty.
        ASSERT_EQ(found.has_value(), row.found.has_value());
        if (found) {
            EXPECT_EQ(texts(found), *row.found);
        }
    }
    // Comparing by substring is refused here, though the search by address takes it.
    EXPECT_THROW(book->personInetAddressesForDisplayName("Bob", kABContainsSubString), ZException);

    // A group without addresses (Quiet: one member, who has none) is passed over.
    EXPECT_EQ(texts(book->groupInetAddressesForDisplayName("", kABGreaterThanOrEqual)),
              QStringList({QString::fromUtf8("Family: \xe5\xb1\xb1\xe7\x94\xb0 \xe5\xa4\xaa\xe9\x83\x8e <taro@example.jp>;"),
                           QString::fromUtf8("Friends: Bob Smith <bob@example.org>, Ann Lee <ann@work.example>, "
                                             "\xe5\xb1\xb1\xe7\x94\xb0 \xe5\xa4\xaa\xe9\x83\x8e <taro@example.jp>;")}));
    EXPECT_EQ(group("quiet")->inetAddress(), nullptr);
}

TEST_F(ZABPeopleTest, RecordsBehindAnAddressAndGroupsThroughTheirSubgroups)
{
    // The mailboxes carry no display name, so only the address can decide what matches.
    const auto mailbox = [](const char *addrSpec) { return ZInetAddress::initMailboxWithAddrSpec(addrSpec, QString()); };
    EXPECT_EQ(book->recordsMatchingAddress(mailbox("TARO@example.jp"), nullptr), ABAddressBook::Records{person("taro")});
    // With a group given, only its members count, those of its subgroups included; Taro is in
    // Friends by way of Family. Bob is in Friends but not in Family, so the next search finds
    // nothing.
    EXPECT_EQ(book->recordsMatchingAddress(mailbox("taro@example.jp"), group("friends")),
              ABAddressBook::Records{person("taro")});
    EXPECT_TRUE(book->recordsMatchingAddress(mailbox("bob@example.org"), group("family")).isEmpty());
    // An address without text and a group without mailboxes match nothing, so they do not pick up
    // cards or groups that have no address either.
    EXPECT_TRUE(book->recordsMatchingAddress(mailbox(""), nullptr).isEmpty());
    EXPECT_TRUE(book->recordsMatchingAddress(ZInetAddress::initGroupWithMailboxes({}, "None"), nullptr).isEmpty());
    // The name "Whatever" belongs to no group. A group is found by the addresses it holds, and
    // Family holds just this one.
    const auto family = ZInetAddress::initGroupWithMailboxes({mailbox("taro@example.jp")}, "Whatever");
    EXPECT_EQ(book->recordsMatchingAddress(family, nullptr), ABAddressBook::Records{group("family")});
    EXPECT_EQ(book->recordsMatchingAddress(family, group("friends")), ABAddressBook::Records{group("family")});
    try {
        // A null address is an error and throws, unlike the empty ones above.
        book->recordsMatchingAddress(nullptr, nullptr);
        FAIL() << "a nil address was taken";
    } catch (const ZException &e) {
        EXPECT_EQ(e.reason(),
                  "*** -[ABAddressBook(ZInetAddressExtensions) recordsMatchingAddress:inGroup:]: nil address argument");
    }

    EXPECT_EQ(group("friends")->ZAB_allSubgroups(), ABAddressBook::Groups{group("family")});
    // The nearest parent comes first: Family, which holds Taro itself, then Friends, which holds
    // Family.
    EXPECT_EQ(person("taro")->ZAB_allParentGroups(), (ABAddressBook::Groups{group("family"), group("friends")}));
    // The second argument says whether subgroups are followed. With false only direct members
    // count, and Taro is not one of Friends.
    EXPECT_TRUE(group("friends")->ZAB_isMember(person("taro"), true));
    EXPECT_FALSE(group("friends")->ZAB_isMember(person("taro"), false));
    EXPECT_TRUE(group("friends")->ZAB_isSubgroup(group("family"), false));
    EXPECT_FALSE(group("family")->ZAB_isSubgroup(group("friends"), true));
}

TEST_F(ZABNamesTest, OneRecordForAnAddressPrefersTheOneOfItsName)
{
    ZTempDir dir;
    const QString folder = dir.filePath("twins");
    QDir().mkpath(folder);
    // Bob is the only member of all three groups below, so they have the same addresses and only
    // the name can choose between them.
    zabWriteFile(folder + "/bob.vcf", "BEGIN:VCARD\nVERSION:4.0\nUID:bob\nFN:Bob\nEMAIL:bob@example.org\nEND:VCARD\n");
    for (const char *name : {"Twins A", "Twins B", "twins c"})
        zabWriteFile(folder + "/" + name + ".vcf", QByteArray("BEGIN:VCARD\nVERSION:4.0\nKIND:group\nUID:") + name
                                                     + "\nFN:" + name + "\nMEMBER:urn:uuid:bob\nEND:VCARD\n");
    const auto book = ABAddressBook::addressBookWithFolder(folder);
    const auto bob = ZInetAddress::initMailboxWithAddrSpec("bob@example.org", QString());
    const auto named = [&](const char *name) {
        const auto record = std::dynamic_pointer_cast<ABGroup>(
            book->recordMatchingAddress(ZInetAddress::initGroupWithMailboxes({bob}, name), nullptr));
        return record ? record->groupName() : QString();
    };
    // A group of the same name is preferred, whatever the case: "TWINS C" finds "twins c". When no
    // name fits, the first of the matching groups, "Twins A", is returned rather than nothing.
    EXPECT_EQ(named("Twins B"), "Twins B");
    EXPECT_EQ(named("TWINS C"), "twins c");
    EXPECT_EQ(named("Someone else"), "Twins A");
}

TEST_F(ZABNamesTest, AnAddressFoundAgainUnderTheSameNameIsAddedOnce)
{
    ZTempDir dir;
    const QString folder = dir.filePath("again");
    QDir().mkpath(folder);
    const auto card = [&](const char *uid, const QByteArray &properties) {
        zabWriteFile(folder + "/" + uid + ".vcf",
                     QByteArray("BEGIN:VCARD\nVERSION:4.0\nUID:") + uid + "\n" + properties + "\nEND:VCARD\n");
    };
    // Card a holds one address twice, differing in case, and card b repeats the name and address
    // of a. The nickname of b equals its full name, so a search by name meets that card twice.
    card("a", "N:Smith;Bob;;;\nEMAIL:bob@example.org\nEMAIL:BOB@Example.org");
    card("b", "N:Smith;Bob;;;\nNICKNAME:Bob Smith\nEMAIL:bob@example.org");
    card("c", "N:Lee;Ann;;;\nNICKNAME:Bobby\nEMAIL:ann@example.org");
    const auto book = ABAddressBook::addressBookWithFolder(folder);

    // Three stored values begin with "bob", two on a and one on b, yet they have one name and one
    // address between them and come back once.
    EXPECT_EQ(texts(book->personInetAddressesForAddrSpec("bob", QString(), kABPrefixMatchCaseInsensitive)),
              QStringList({"Bob Smith <bob@example.org>"}));
    // Full names are taken as found; a nickname's find is added only when
    // no earlier find has its address and name.
    EXPECT_EQ(texts(book->personInetAddressesForDisplayName("bob", kABPrefixMatchCaseInsensitive)),
              QStringList({"Bob Smith <bob@example.org>", "Bob Smith <bob@example.org>", "Bobby <ann@example.org>"}));

    // A search reads the name order once; the next one reads it again.
    defaults().setInteger(16, "ABNameOrdering");
    EXPECT_EQ(texts(book->personInetAddressesForAddrSpec("ann", QString(), kABPrefixMatchCaseInsensitive)),
              QStringList({"Lee Ann <ann@example.org>"}));
    defaults().setInteger(32, "ABNameOrdering");
    EXPECT_EQ(texts(book->personInetAddressesForAddrSpec("ann", QString(), kABPrefixMatchCaseInsensitive)),
              QStringList({"Ann Lee <ann@example.org>"}));
}

// The book narrows searches by an index of folded values sorted by value;
// what it finds must be what testing every card finds, in card order, each
// card once, whatever the case or the script.
TEST_F(ZABNamesTest, SearchesFindWhatTestingEveryCardFinds)
{
    ZTempDir dir;
    // The names mix capital and small letters outside ASCII, and card d begins its first name with
    // a letter that QString holds as two units, which must be folded as one. The literals are
    // broken before "dam" because d and a are hex digits and would be read as part of the escape.
    const char *const cards[] = {
        "UID:a\nN:Zorn;\xc3\x96ssur;;;\nEMAIL:zorn@example.org\nEMAIL:OESSUR@example.org",
        "UID:b\nN:\xc3\xb6lmez;Ann;;;\nNICKNAME:Annie\nEMAIL:ann@example.org\nEMAIL:annie@example.org",
        "UID:c\nN:Adams;Zoe;;;\nORG:Annex Ltd\nEMAIL:zoe@annex.example",
        "UID:d\nN:Lee;\xf0\x90\x90\x80" "dam;;;\nEMAIL:\xf0\x90\x90\x80" "dam@example.org",
    };
    for (int i = 0; i < 4; ++i)
        zabWriteFile(dir.filePath(QString::number(i) + ".vcf"),
                     QByteArray("BEGIN:VCARD\nVERSION:4.0\n") + cards[i] + "\nEND:VCARD\n");
    zabWriteFile(dir.filePath("g.vcf"), "BEGIN:VCARD\nVERSION:4.0\nKIND:group\nUID:g\nFN:\xc3\x96" "ffentlich\n"
                                        "MEMBER:urn:uuid:a\nEND:VCARD\n");
    const auto book = ABAddressBook::addressBookWithFolder(dir.path());
    // A card that failed to load would be missing from both ways of searching, and they would
    // still agree.
    ASSERT_EQ(book->people().size(), 4);

    using Kind = ABSearchElement::RecordKind;
    const auto element = [](Kind kind, const QString &property, const QString &value, qint64 comparison) {
        return ABSearchElement::elementForProperty(kind, property, QString(), value, comparison);
    };
    struct Row {
        std::shared_ptr<ABSearchElement> element;
        QStringList found; // UIDs
    };
    // The small "össur" must not equal "Össur", though both fold to the same value, so what the
    // index offers still has to be tested. The prefix "o" finds card a by its second address
    // alone. "ann" begins two addresses of card b, which is listed once. Empty prefixes find
    // nothing, and neither does a note compared with empty text, as no card has a note.
    const Row rows[] = {
        {element(Kind::Person, kABLastNameProperty, QString::fromUtf8("\xc3\x96L"), kABPrefixMatchCaseInsensitive), {"b"}},
        {element(Kind::Person, kABFirstNameProperty, QString::fromUtf8("\xc3\xb6ssur"), kABEqual), {}},
        {element(Kind::Person, kABFirstNameProperty, QString::fromUtf8("\xc3\x96ssur"), kABEqual), {"a"}},
        {element(Kind::Person, kABFirstNameProperty, QString::fromUtf8("\xf0\x90\x90\xa8"), kABPrefixMatchCaseInsensitive), {"d"}},
        {element(Kind::Person, kABEmailProperty, "o", kABPrefixMatchCaseInsensitive), {"a"}},
        {element(Kind::Person, kABEmailProperty, "ANN", kABContainsSubStringCaseInsensitive), {"b", "c"}},
        {element(Kind::Person, kABEmailProperty, "ann", kABPrefixMatch), {"b"}},
        // A text from "@" on is looked up by the values' tails from each "@".
        {element(Kind::Person, kABEmailProperty, "@EXAMPLE.org", kABContainsSubStringCaseInsensitive), {"a", "b", "d"}},
        {element(Kind::Person, kABEmailProperty, "@an", kABContainsSubStringCaseInsensitive), {"c"}},
        {element(Kind::Person, kABEmailProperty, "n@a", kABContainsSubStringCaseInsensitive), {}},
        {element(Kind::Person, kABEmailProperty, "@", kABContainsSubStringCaseInsensitive), {"a", "b", "c", "d"}},
        {element(Kind::Person, kABEmailProperty, "", kABPrefixMatchCaseInsensitive), {}},
        {element(Kind::Person, kABNicknameProperty, "ann", kABPrefixMatchCaseInsensitive), {"b"}},
        {element(Kind::Person, kABOrganizationProperty, "ann", kABPrefixMatchCaseInsensitive), {"c"}},
        {element(Kind::Person, kABNoteProperty, "", kABGreaterThanOrEqual), {}},
        {element(Kind::Group, kABGroupNameProperty, QString::fromUtf8("\xc3\xb6" "f"), kABPrefixMatchCaseInsensitive), {"g"}},
        {element(Kind::Group, kABGroupNameProperty, "ann", kABPrefixMatchCaseInsensitive), {}},
        // Either name, then both names: any of and all of.
        {ABPerson::searchElementsForShortFullName("a", kABPrefixMatchCaseInsensitive).value(0), {"b", "c"}},
        {ABPerson::searchElementsForShortFullName("ann \xc3\xb6", kABPrefixMatchCaseInsensitive).value(0), {"b"}},
        {ABPerson::searchElementsForShortFullName("zoe ADAMS", kABEqualCaseInsensitive).value(0), {"c"}},
    };
    // Keeps order and repeats, so a card listed twice or out of place makes the lists differ.
    const auto uids = [](const ABAddressBook::Records &records) {
        QStringList list;
        for (const auto &record : records)
            list << record->uniqueId();
        return list;
    };
    for (const Row &row : rows) {
        // value(0) gives null when no elements were made; the row stops here instead of calling
        // through it.
        ASSERT_TRUE(row.element);
        // The slow way, which asks each card directly. People go before groups, the order expected
        // of the book as well.
        ABAddressBook::Records walked;
        for (const auto &person : book->people())
            if (row.element->matchesRecord(*person))
                walked << person;
        for (const auto &group : book->groups())
            if (row.element->matchesRecord(*group))
                walked << group;
        const QStringList found = uids(book->recordsMatchingSearchElement(row.element));
        SCOPED_TRACE(row.found.join(",").toStdString());
        // Checked against the written list as well as the walk, since a mistake in matchesRecord
        // could make the two ways agree on a wrong result.
        EXPECT_EQ(found, row.found);
        EXPECT_EQ(found, uids(walked));
    }
}
