/*
 * Checks the flags of a message, a word of system bits plus a list of user names compared without
 * regard to case, in the fixed class ZFlags and the changeable ZMutableFlags. The first tests
 * cover which objects are shared, then come comparison, copying and changing. The archive tests
 * write flags, read them back and feed the reader forged data made with ZFlagX. Two kinds of state
 * are common to the process: the tables of shared flags and names, and the map of corrected names,
 * which the fixture clears after each of its tests.
 */
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMutableFlags.h"

#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"

#include <QVariantMap>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Writes whatever a test wants where flags keep their values. Its name has
// as many letters as "ZFlags", so the archive can be made to name ZFlags.
class ZFlagX : public ZObject, public ZCoding {
    Z_OBJECT(ZFlagX)
public:
    // Public, so a test can put a value of the wrong kind into either slot. As declared they are
    // zero and nil, which is what flags with nothing set would write.
    QVariant word = 0;
    QVariant userFlags;
    void encodeWithCoder(ZArchiver &coder) const override
    {
        // The word must come first and the object second, each under the same type as in a real
        // archive, because values are read back in the order they were written.
        coder.encodeValueOfObjCType("i", word);
        coder.encodeObject(userFlags);
    }
    // Empty because the class name in the archive is replaced before reading, so the reader
    // creates ZFlags and not this class.
    void initWithCoder(ZUnarchiver &) override {}
};

QByteArray forgedArchive(const QVariant &userFlags)
{
    auto forgery = std::make_shared<ZFlagX>();
    forgery->userFlags = userFlags;
    // Each occurrence in the bytes is replaced, not just the class name, so a test's own names
    // must not contain "ZFlagX".
    return ZArchiver::archivedDataWithRootObject(forgery).replace("ZFlagX", "ZFlags");
}

ZFlags::Ref unarchived(const QByteArray &archive)
{
    return zObject<ZFlags>(ZUnarchiver::unarchiveObjectWithData(archive));
}

class ZFlagsTest : public ::testing::Test {
protected:
    // The map is static and outlives a test. Clearing it here also covers a test that stops early
    // at a failed ASSERT; otherwise the names read by later tests would be changed.
    void TearDown() override { ZFlags::setCorrectedUserFlags({}); }
};

TEST_F(ZFlagsTest, SharesPlainSystemFlags)
{
    // EXPECT_EQ on these references compares addresses, so the checks here demand the very same
    // object, not just equal flags. The named bits add up to 0x21.
    const auto seenAnswered = ZFlags::flagsWithSystemFlags(ZFlags::Seen | ZFlags::Answered);
    EXPECT_EQ(ZFlags::flagsWithSystemFlags(0x21), seenAnswered);
    // A null name does not count as a user flag, so the result is still plain and shared.
    EXPECT_EQ(ZFlags::flagsWithSystemFlags(0x21, {QString()}), seenAnswered);
    EXPECT_EQ(ZFlags::flagsWithFlags(ZMutableFlags::flagsWithSystemFlags(0x21).get()),
              seenAnswered);
    EXPECT_EQ(ZMutableFlags::flagsWithSystemFlags(0x21)->copy(), seenAnswered);
    EXPECT_EQ(seenAnswered->copy(), seenAnswered);
    EXPECT_EQ(ZFlags::flags(), ZFlags::flagsWithSystemFlags(0));
    EXPECT_EQ(ZFlags::flagsWithUserFlag(QString()), ZFlags::flags());

    // The table keeps them: nothing a caller does frees them.
    std::weak_ptr<ZFlags> weak;
    const ZFlags *address = nullptr;
    {
        const auto dropped = ZFlags::flagsWithSystemFlags(0x3f);
        // After the block only the weak pointer and the bare address are left here. If the table
        // did not own the object, it would be freed with the local reference.
        weak = dropped;
        address = dropped.get();
    }
    ASSERT_FALSE(weak.expired());
    EXPECT_EQ(ZFlags::flagsWithSystemFlags(0x3f).get(), address);

    // 0x3f above is shared, but 64, the next bit up, and the top bit are not: each call makes a
    // new object that is equal without being identical. Code that compares flags by address would
    // therefore work for small words and fail for these.
    for (quint32 word : {64u, 0x80000000u}) {
        SCOPED_TRACE(word);
        const auto a = ZFlags::flagsWithSystemFlags(word);
        const auto b = ZFlags::flagsWithSystemFlags(word);
        EXPECT_NE(a, b);
        EXPECT_TRUE(a->isEqual(*b));
    }
    // User names rule out sharing too, even when both calls name the same ones.
    EXPECT_NE(ZFlags::flagsWithSystemFlags(0x21, {"Work"}),
              ZFlags::flagsWithSystemFlags(0x21, {"Work"}));
}

TEST_F(ZFlagsTest, UserFlagsIgnoreCaseAndKeepTheFirstSpelling)
{
    auto flags = ZMutableFlags::flagsWithUserFlag("Work");
    // The name is present already apart from its case, so nothing is added and the spelling "Work"
    // stays.
    flags->addUserFlag("work");
    EXPECT_EQ(flags->userFlags(), QStringList{"Work"});
    EXPECT_TRUE(flags->containsUserFlag("WORK"));
    EXPECT_FALSE(flags->containsUserFlag(QString()));
    flags->removeUserFlag("wOrK");
    EXPECT_TRUE(flags->isEmpty());

    const auto made =
        ZFlags::flagsWithSystemFlags(0, {"Junk", "Label1", "JUNK", QString(), "label1", "Ärger"});
    // Six names go in and three come out: "JUNK" and "label1" repeat earlier ones and the null
    // name is dropped. Order and spelling are those of the first occurrence.
    EXPECT_EQ(made->userFlags(), (QStringList{"Junk", "Label1", "Ärger"}));
    EXPECT_EQ(made->numberOfUserFlags(), 3);
    // Case is ignored beyond ASCII as well.
    EXPECT_TRUE(made->containsUserFlag("äRGER"));
}

TEST_F(ZFlagsTest, ContainsAndIntersects)
{
    const auto seenWork = ZFlags::flagsWithSystemFlags(ZFlags::Seen, {"Work"});
    // Containing asks for everything in the other flags, intersecting for at least one part. Seen
    // and Deleted against Seen and "Work" therefore intersect without being contained. Null and
    // empty flags give false for both, although an empty set would count as contained in
    // mathematics.
    const struct {
        const char *name;
        ZFlags::Ref other;
        bool contains;
        bool intersects;
    } rows[] = {
        {"null", nullptr, false, false},
        {"empty", ZFlags::flags(), false, false},
        {"the same bit", ZFlags::flagsWithSystemFlags(ZFlags::Seen), true, true},
        {"another bit too", ZFlags::flagsWithSystemFlags(ZFlags::Seen | ZFlags::Deleted), false,
         true},
        {"another bit only", ZFlags::flagsWithSystemFlags(ZFlags::Deleted), false, false},
        {"the user flag in capitals", ZFlags::flagsWithUserFlag("WORK"), true, true},
        {"bit and user flag", ZFlags::flagsWithSystemFlags(ZFlags::Seen, {"work"}), true, true},
        {"a missing user flag too", ZFlags::flagsWithSystemFlags(0, {"Work", "Home"}), false, true},
        {"a missing user flag only", ZFlags::flagsWithUserFlag("Home"), false, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(seenWork->containsFlags(row.other.get()), row.contains);
        EXPECT_EQ(seenWork->intersectsFlags(row.other.get()), row.intersects);
    }
    // A zero mask follows the same rule as empty flags and is not contained.
    EXPECT_FALSE(seenWork->containsSystemFlags(0));
    EXPECT_TRUE(seenWork->containsSystemFlags(ZFlags::Seen));
    EXPECT_FALSE(seenWork->containsSystemFlags(ZFlags::Seen | ZFlags::Draft));
}

TEST_F(ZFlagsTest, EqualityIgnoresMutabilityCaseAndOrder)
{
    const auto fixed = ZFlags::flagsWithSystemFlags(0x80000001, {"Work", "Junk"});
    const auto mutableFlags = ZMutableFlags::flagsWithSystemFlags(0x80000001, {"junk", "WORK"});
    EXPECT_TRUE(fixed->isEqual(*mutableFlags));
    EXPECT_TRUE(mutableFlags->isEqual(*fixed));
    // Equal objects must have equal hashes, so the hash may depend neither on the spelling or
    // order of the names nor on the class.
    EXPECT_EQ(fixed->hash(), mutableFlags->hash());
    EXPECT_TRUE(zIsEqual(zVariant(fixed), zVariant(mutableFlags)));

    // Taking one bit away breaks equality. It is put back before the next name is added, so the
    // check after that fails on the name alone.
    mutableFlags->removeSystemFlags(ZFlags::AnyKeyword);
    EXPECT_FALSE(fixed->isEqual(*mutableFlags));
    mutableFlags->addSystemFlags(ZFlags::AnyKeyword);
    mutableFlags->addUserFlag("Home");
    EXPECT_FALSE(fixed->isEqualToFlags(mutableFlags.get()));
    EXPECT_FALSE(fixed->isEqualToFlags(nullptr));
    // A ZObject that is not a set of flags compares as unequal; the comparison may not assume the
    // other object's class.
    EXPECT_FALSE(fixed->isEqual(*ZClass::named("ZFlags")));
}

TEST_F(ZFlagsTest, CopiesAreOfTheRightKind)
{
    const auto shared = ZFlags::flagsWithSystemFlags(ZFlags::Flagged);
    const auto changeable = shared->mutableCopy();
    // The copy must be a separate object. The plain flags come from the table shared by the
    // process, so adding "Work" to them would show up wherever the same bits are in use.
    EXPECT_NE(static_cast<ZFlags *>(changeable.get()), shared.get());
    changeable->addUserFlag("Work");
    EXPECT_EQ(shared->numberOfUserFlags(), 0);

    const auto frozen = changeable->copy();
    // The exact class matters: a copy that was still mutable could be changed behind the back of
    // its holder. The removal on the next line shows that the copy does not share its contents
    // either.
    EXPECT_TRUE(frozen->isMemberOfClass(ZFlags::staticClass()));
    changeable->removeAllFlags();
    EXPECT_EQ(frozen->userFlags(), QStringList{"Work"});
    EXPECT_EQ(frozen->systemFlags(), ZFlags::Flagged);
    // Fixed flags cannot change, so a copy is the same object again.
    EXPECT_EQ(frozen->copy(), frozen);

    // No shared pointer owns an object on the stack, so copy() cannot hand out the object itself.
    // It returns the shared one with the same bits.
    ZFlags onTheStack(ZFlags::Seen);
    EXPECT_EQ(onTheStack.copy(), ZFlags::flagsWithSystemFlags(ZFlags::Seen));
}

TEST_F(ZFlagsTest, MutatorsKeepOrderAndSpelling)
{
    auto flags = ZMutableFlags::flagsWithSystemFlags(ZFlags::Seen, {"A", "B", "C"});
    // "b" is known already as "B" and adds nothing; "D" goes to the end.
    flags->addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Deleted, {"b", "D"}).get());
    EXPECT_EQ(flags->systemFlags(), ZFlags::Seen | ZFlags::Deleted);
    EXPECT_EQ(flags->userFlags(), (QStringList{"A", "B", "C", "D"}));

    // Removing "A" and "C" shifts the names left over. The lookup of "d" and the added "E" then
    // check that searching and appending still work with the new positions.
    flags->removeFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen, {"a", "c"}).get());
    EXPECT_EQ(flags->systemFlags(), ZFlags::Deleted);
    EXPECT_EQ(flags->userFlags(), (QStringList{"B", "D"}));
    EXPECT_TRUE(flags->containsUserFlag("d"));
    flags->addUserFlag("E");
    EXPECT_EQ(flags->userFlags(), (QStringList{"B", "D", "E"}));

    flags->setFlags(ZFlags::flagsWithUserFlag("Z").get());
    EXPECT_EQ(flags->systemFlags(), 0u);
    EXPECT_EQ(flags->userFlags(), QStringList{"Z"});
    // The flags are their own argument here and in the next two calls. Clearing the target before
    // reading the source would lose "Z" in this call, and removing names while walking the same
    // list could skip some.
    flags->setFlags(flags.get());
    EXPECT_EQ(flags->userFlags(), QStringList{"Z"});
    flags->addFlags(flags.get());
    EXPECT_EQ(flags->numberOfUserFlags(), 1);
    flags->removeFlags(flags.get());
    EXPECT_TRUE(flags->isEmpty());

    flags->setSystemFlags(0x3f);
    flags->addUserFlag("Work");
    // The two halves are cleared separately: the bits survive the removal of the names.
    flags->removeAllUserFlags();
    EXPECT_EQ(flags->systemFlags(), 0x3fu);
    flags->removeAllSystemFlags();
    // Gives setFlags something to clear. Null counts as empty flags there, while adding or
    // removing null changes nothing.
    flags->addUserFlag("Work");
    flags->setFlags(nullptr);
    EXPECT_TRUE(flags->isEmpty());
    flags->addFlags(nullptr);
    flags->removeFlags(nullptr);
    EXPECT_TRUE(flags->isEmpty());
}

TEST_F(ZFlagsTest, ArchivesPlainFlagsAsWordAndNil)
{
    const QByteArray archive =
        ZArchiver::archivedDataWithRootObject(ZFlags::flagsWithSystemFlags(0x20));
    const QByteArray expected = QByteArray::fromHex("040b73747265616d747970656481e803"
                                                    "840140848484065a466c61677300"
                                                    "8484084e534f626a65637400"
                                                    "85840169209285"
                                                    "86");
    // Compared byte for byte, so a change in the order or type of the written values shows up even
    // if this code could still read its own output.
    EXPECT_EQ(archive, expected);
    // Reading gives the shared object, not a fresh one, although an unarchiver normally creates
    // what it reads.
    EXPECT_EQ(unarchived(archive), ZFlags::flagsWithSystemFlags(0x20));
}

TEST_F(ZFlagsTest, ArchiveRoundTripRenamesUserFlags)
{
    const auto original = ZFlags::flagsWithSystemFlags(0x80000021, {"OldName", "Keep"});
    const QByteArray archive = ZArchiver::archivedDataWithRootObject(original);
    EXPECT_TRUE(unarchived(archive)->isEqual(*original));

    // The map applies while reading; the archive bytes are the same ones read above with the old
    // name. "Gone" is not in the archive, so its entry adds nothing and the count stays at two.
    ZFlags::setCorrectedUserFlags({{"OldName", "NewName"}, {"Gone", "Elsewhere"}});
    const auto renamed = unarchived(archive);
    ASSERT_TRUE(renamed);
    EXPECT_TRUE(renamed->isMemberOfClass(ZFlags::staticClass()));
    EXPECT_EQ(renamed->systemFlags(), 0x80000021u);
    EXPECT_TRUE(renamed->containsUserFlag("newname"));
    EXPECT_FALSE(renamed->containsUserFlag("OldName"));
    EXPECT_TRUE(renamed->containsUserFlag("Keep"));
    EXPECT_EQ(renamed->numberOfUserFlags(), 2);

    // Renamed onto a name that is there already: one flag.
    ZFlags::setCorrectedUserFlags({{"OldName", "KEEP"}});
    // "KEEP" and "Keep" are one name, so the two archived names end up as one flag and the count
    // drops from two to one.
    EXPECT_EQ(unarchived(archive)->numberOfUserFlags(), 1);
}

TEST_F(ZFlagsTest, MutableFlagsArchiveAsMutable)
{
    const auto flags = ZMutableFlags::flagsWithSystemFlags(ZFlags::Seen);
    const auto back = unarchived(ZArchiver::archivedDataWithRootObject(flags));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isMemberOfClass(ZMutableFlags::staticClass()));
    // The word alone would qualify for the shared table, but a changeable object must not come
    // from there.
    EXPECT_NE(back, ZFlags::flagsWithSystemFlags(ZFlags::Seen));
    EXPECT_TRUE(back->isEqual(*flags));
}

TEST_F(ZFlagsTest, ReadsArchivedNamesUnderTheirOwnKeys)
{
    // The key does not match the name. The value decides what the flag is called, so an outdated
    // key does no harm to lookups.
    const auto flags = unarchived(forgedArchive(QVariantMap{{"stale key", "Work"}}));
    ASSERT_TRUE(flags);
    EXPECT_TRUE(flags->containsUserFlag("WORK"));
    EXPECT_EQ(flags->userFlags(), QStringList{"Work"});
    // An empty map means the same as nil: flags without names, which come back as the shared empty
    // object.
    EXPECT_EQ(unarchived(forgedArchive(QVariantMap())), ZFlags::flags());
}

TEST_F(ZFlagsTest, RefusesArchivesThatAreNotFlags)
{
    // Each row breaks the rule that the second value is a map from names to strings, or nil. The
    // null object is not nil and is refused as well.
    const struct {
        const char *name;
        QVariant userFlags;
    } rows[] = {
        {"a string", QString("Work")},
        {"an array", QVariantList{"Work"}},
        {"a name that is a number", QVariantMap{{"work", 7}}},
        {"the null object", QVariant::fromValue(nullptr)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        try {
            unarchived(forgedArchive(row.userFlags));
            // Not fatal, so the other rows still run, and not a ZException, so the handler below
            // does not see it.
            ADD_FAILURE() << "no exception";
        } catch (const ZException &e) {
            EXPECT_EQ(e.name(), NSInvalidUnarchiveOperationException);
        }
    }
}

TEST_F(ZFlagsTest, ManyThreadsAndManyNames)
{
    // More distinct names than the shared tables keep, from several threads.
    std::vector<std::thread> threads;
    // Atomic because four threads count into it. Problems are counted in the threads and judged
    // once at the end.
    std::atomic<int> failures = 0;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            // Each thread alone makes twice as many names as are shared, and the thread number
            // keeps the names of different threads apart. Names met after the tables are full must
            // behave like the early ones.
            for (int i = 0; i < 2 * int(ZFlags::maxSharedNames); ++i) {
                const QString name = QStringLiteral("Keyword%1-%2").arg(t).arg(i);
                auto flags = ZMutableFlags::flagsWithUserFlag(name);
                // The same name in capitals has to be recognized even if the first spelling found
                // no place in a table.
                flags->addUserFlag(name.toUpper());
                if (flags->numberOfUserFlags() != 1 || !flags->containsUserFlag(name.toLower()) ||
                    flags->userFlags() != QStringList{name})
                    ++failures;
            }
        });
    }
    // The threads hold a reference to the counter, so they must have ended before it is read and
    // before it goes out of scope.
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
}

} // namespace

Z_DEFINE_CLASS(ZFlagX, ZObject, 0) {}

TEST_F(ZFlagsTest, AnArchiveNamingAHugeReferenceIsRefused)
{
    // A reference as large as an integer can be once overflowed while the
    // failure was being described.
    const QByteArray archive =
        QByteArray::fromHex("040b747970656473747265616d81e803840140848484065a466c616773008484084e53"
                            "4f626a6563740085840169820900008092877fffffffffffffffffffffffffffffffff"
                            "ffffffffffffffffffffffff6f726b86921084989804576f726b868684");
    // The read itself has to fail, with the same exception as for flags of the wrong kind.
    // Returning normally counts as a failure, whatever the result.
    try {
        ZUnarchiver::unarchiveObjectWithData(archive);
        ADD_FAILURE() << "read";
    } catch (const ZException &e) {
        EXPECT_EQ(e.name(), NSInvalidUnarchiveOperationException);
    }
}
