// The settings holder: typed reads of stored values of any kind, which
// changes mark the holder and how they are announced (coalesced per pass of
// the loop, on a job thread when its job ends), saving under the class's key
// and reading back from a fresh persistent store, class defaults per class.
#include "Ostrel/core/ZPropertyHolder.h"
#include "Ostrel/core/ZArchivedColor.h"
#include "Ostrel/core/ZConnectionProperty.h"
#include "Platform/runtime/ZClass.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTempDir.h"
#include "TestSupport/ZTestWait.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZSettingsTestSupport.h"

#include <QColor>
#include <functional>

namespace {

// These four keys each have a default of a different kind in ZHolderTestSettings, so a read that
// falls back can be told from one that finds a stored value.
const QString holderCountKey = QStringLiteral("Count");
const QString holderNameKey = QStringLiteral("Name");
const QString holderFlagKey = QStringLiteral("Flag");
const QString holderTintKey = QStringLiteral("Tint");

class ZHolderTestSettings : public ZPropertyHolder {
    Z_OBJECT(ZHolderTestSettings)
public:
    using ZPropertyHolder::ZPropertyHolder;
    // The round-trip test names this same string when it rereads the values and when it lists the
    // keys of the store, so the three have to change together.
    QString userDefaultsKey() const override { return QStringLiteral("HolderTestSettings"); }
    void getDefaultProperties(QVariantMap &defaults) const override
    {
        // The base fills the map first. QVariantMap::insert replaces an existing entry, so the
        // values inserted below win over inherited ones.
        ZPropertyHolder::getDefaultProperties(defaults);
        defaults.insert(holderCountKey, qint64(7));
        defaults.insert(holderNameKey, QStringLiteral("default"));
        defaults.insert(holderFlagKey, true);
        // The default is stored as archived data, not as a QColor, because codingObjectForKey
        // hands back the decoded colour. The damaged archive case below gets its red from here.
        defaults.insert(holderTintKey, ZArchivedColor::archivedData(QColor(Qt::red)));
    }
};

// Replaces one default of its base.
class ZHolderTestSubSettings : public ZHolderTestSettings {
    Z_OBJECT(ZHolderTestSubSettings)
public:
    using ZHolderTestSettings::ZHolderTestSettings;
    void getDefaultProperties(QVariantMap &defaults) const override
    {
        // The base has to run before the insert: it puts 7 under the count key and the next line
        // turns that into 9. In the other order the base would write 7 over the 9.
        ZHolderTestSettings::getDefaultProperties(defaults);
        defaults.insert(holderCountKey, qint64(9));
    }
};

// Saved by its owner: no key of its own.
class ZHolderTestOwnedSettings : public ZPropertyHolder {
    Z_OBJECT(ZHolderTestOwnedSettings)
public:
    using ZPropertyHolder::ZPropertyHolder;
};

// Changes a holder five times from a job.
class ZHolderTestWork : public ZObject {
    Z_OBJECT(ZHolderTestWork)
public:
    // Has to be set before the job is posted, since run() uses it without a check. The test keeps
    // reading it after the job through its own reference to the work object.
    std::shared_ptr<ZPropertyHolder> holder;
    void run()
    {
        // The last value written is 5, which the job test reads back. All five values differ, so
        // each pass is a real change and the single notice expected there comes from coalescing.
        for (int i = 1; i <= 5; ++i)
            holder->setInteger(i, holderCountKey);
    }
};

} // namespace

Z_DEFINE_CLASS(ZHolderTestSettings, ZPropertyHolder, 0) {}
Z_DEFINE_CLASS(ZHolderTestSubSettings, ZHolderTestSettings, 0) {}
Z_DEFINE_CLASS(ZHolderTestOwnedSettings, ZPropertyHolder, 0) {}
Z_DEFINE_CLASS(ZHolderTestWork, ZObject, 0)
{
    // The job test selects the method by this name through zsel, so the two strings have to match.
    cls.addMethod("run", &ZHolderTestWork::run);
}

namespace {

using ZPropertyHolderTest = ZSettingsTest;

// Runs a table of stored values through the typed getters. Each row gives the key, what is stored
// under it, the getter to use, the expected result and whether the value is reported in the log as
// not used.
TEST_F(ZPropertyHolderTest, ReadsStoredValuesOfAnyKindOrFallsBackToTheDefault)
{
    using Read = std::function<QVariant(const ZPropertyHolder &, const QString &)>;
    // Each getter is wrapped to return a QVariant, so that one table and one comparison serve all
    // the result types.
    const Read integer = [](const ZPropertyHolder &h, const QString &k) {
        return QVariant(h.integerForKey(k));
    };
    const Read boolean = [](const ZPropertyHolder &h, const QString &k) {
        return QVariant(h.boolForKey(k));
    };
    const Read text = [](const ZPropertyHolder &h, const QString &k) {
        return QVariant(h.stringForKey(k));
    };
    // Widened to int to compare with the plain number in the table. The text 70000 does not fit
    // into 16 bits: 70000 - 65536 leaves 4464.
    const Read ushort = [](const ZPropertyHolder &h, const QString &k) {
        return QVariant(int(h.unsignedShortForKey(k)));
    };
    // The row for this getter stores -3.9 and expects -3. Rounding down would give -4, so the sign
    // matters in this example.
    const Read int32 = [](const ZPropertyHolder &h, const QString &k) {
        return QVariant(h.intForKey(k));
    };
    const Read coded = [](const ZPropertyHolder &h, const QString &k) {
        return h.codingObjectForKey(k);
    };
    // For the unusable values the expected result is the class default: a dictionary as a truth
    // value gives true, and the number 5 as a text gives "default". The text "no" gives false
    // although the default is true, so that result cannot come from a fallback.
    const struct {
        const char *name;
        QString key;
        QVariant stored; // empty: nothing stored
        Read read;
        QVariant expected;
        bool logged;
    } cases[] = {
        {"nothing stored reads the default", holderCountKey, {}, integer, qint64(7), false},
        {"the text 12 as an integer", holderCountKey, QStringLiteral("12"), integer, qint64(12),
         false},
        {"a dictionary as a truth value", holderFlagKey, QVariantMap{{"a", 1}}, boolean, true,
         true},
        {"a number where a text belongs", holderNameKey, 5, text, QStringLiteral("default"), true},
        {"a text keeps the low 16 bits", holderCountKey, QStringLiteral("70000"), ushort, 4464,
         false},
        {"a real is cut toward zero", holderCountKey, -3.9, int32, -3, false},
        {"the text no is false", holderFlagKey, QStringLiteral("no"), boolean, false, false},
        {"a damaged archive reads the default colour", holderTintKey, QByteArray("not an archive"),
         coded, QVariant::fromValue(QColor(Qt::red)), true},
        {"a stored colour", holderTintKey, ZArchivedColor::archivedData(QColor(Qt::blue)), coded,
         QVariant::fromValue(QColor(Qt::blue)), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ZLogCapture log;
        QVariantMap stored;
        // An invalid QVariant stands for an absent key. The key is then left out of the map
        // altogether, not inserted with an empty value.
        if (c.stored.isValid()) stored.insert(c.key, c.stored);
        const auto holder = std::make_shared<ZHolderTestSettings>(stored);
        EXPECT_EQ(c.read(*holder, c.key), c.expected);
        // The second read has to give the same result, and together with the count below it shows
        // that an unusable value is not logged again on every read.
        EXPECT_EQ(c.read(*holder, c.key), c.expected);
        EXPECT_EQ(log.contains(QStringLiteral("is not used")), c.logged)
            << log.lines().join('\n').toStdString();
        EXPECT_LE(log.count(), 1) << "logged once per key";
    }
}

// Walks through changes that must leave the holder unmarked, then through ones that must mark and
// announce it. The notice count runs on through the test, so each expected number includes the
// earlier notices.
TEST_F(ZPropertyHolderTest, OnlyRealChangesMarkAndAnnounce)
{
    const auto holder =
        std::make_shared<ZHolderTestSettings>(QVariantMap{{holderNameKey, QStringLiteral("kept")}});
    ZNoticeCounter notices(ZPropertyDidChangeNotification, holder.get());

    holder->setObject(QStringLiteral("kept"), holderNameKey);
    // Nothing is stored under the count key, only a default exists, so there is nothing to remove.
    holder->removeObjectForKey(holderCountKey);
    // Numbers compare by value, whatever type the settings file gave them.
    const auto stored =
        std::make_shared<ZHolderTestSettings>(QVariantMap{{holderCountKey, qint64(3)}});
    // The stored qint64 3 equals both the unsigned short 3 and the double 3.0, so neither call
    // marks the holder.
    stored->setUnsignedShort(3, holderCountKey);
    stored->setDouble(3.0, holderCountKey);
    EXPECT_FALSE(stored->isModified());
    holder->setCodingObject(QVariant(), holderTintKey);
    // Notices arrive later, from the loop. Without this wait a count of zero would prove nothing,
    // as a wrong notice could still be queued.
    zSpinFor(30);
    EXPECT_FALSE(holder->isModified());
    EXPECT_EQ(notices.count(), 0);

    // The default value is still a change while nothing is stored.
    holder->setInteger(7, holderCountKey);
    EXPECT_TRUE(holder->properties().contains(holderCountKey));
    EXPECT_TRUE(holder->isModified());
    ASSERT_TRUE(zWaitUntil([&] { return notices.count() == 1; }));

    // Saving clears the mark, so the mark checked after the next change can come from that change
    // alone.
    EXPECT_TRUE(holder->saveChanges());
    EXPECT_FALSE(holder->isModified());
    // Setting an empty value removes the key. The next read then falls back to the class default
    // of 7.
    holder->setObject(QVariant(), holderCountKey);
    EXPECT_FALSE(holder->properties().contains(holderCountKey));
    EXPECT_EQ(holder->integerForKey(holderCountKey), 7);
    EXPECT_TRUE(holder->isModified());
    ASSERT_TRUE(zWaitUntil([&] { return notices.count() == 2; }));

    // A colour equal to the stored one changes nothing.
    holder->setCodingObject(QVariant::fromValue(QColor(Qt::green)), holderTintKey);
    ASSERT_TRUE(zWaitUntil([&] { return notices.count() == 3; }));
    holder->saveChanges();
    holder->setCodingObject(QVariant::fromValue(QColor(Qt::green)), holderTintKey);
    zSpinFor(30);
    EXPECT_FALSE(holder->isModified());
    EXPECT_EQ(notices.count(), 3);

    // The connection limit at its default leaves no key behind.
    const auto connections = std::make_shared<ZConnectionProperty>(
        QVariantMap{{QStringLiteral("MaxNumberOfConnections"), qint64(2)}});
    // Starts with 2 stored. Setting 4, the default, drops the key instead of storing 4, unlike the
    // plain setInteger above, which stores a value equal to the default.
    connections->setMaxNumberOfConnections(4);
    EXPECT_TRUE(connections->properties().isEmpty());
    EXPECT_EQ(connections->maxNumberOfConnections(), 4u);
}

TEST_F(ZPropertyHolderTest, ABurstOfChangesInOnePassGivesOneNotice)
{
    const auto holder = std::make_shared<ZHolderTestSettings>();
    const auto other = std::make_shared<ZHolderTestSettings>();
    ZNoticeCounter notices(ZPropertyDidChangeNotification, holder.get());
    ZNoticeCounter otherNotices(ZPropertyDidChangeNotification, other.get());
    holder->setInteger(1, holderCountKey);
    holder->setBool(false, holderFlagKey);
    holder->setObject(QStringLiteral("a"), holderNameKey);
    holder->setObject(QStringLiteral("b"), holderNameKey);
    holder->setCodingObject(QVariant::fromValue(QColor(Qt::cyan)), holderTintKey);
    other->setInteger(2, holderCountKey);
    ASSERT_TRUE(zWaitUntil([&] { return notices.count() >= 1 && otherNotices.count() >= 1; }));
    // The wait above ends at the first notice. This extra time lets a surplus one arrive before
    // the exact counts are checked.
    zSpinFor(50);
    EXPECT_EQ(notices.count(), 1);
    EXPECT_EQ(otherNotices.count(), 1) << "coalesced by sender, not across holders";
}

TEST_F(ZPropertyHolderTest, AChangeOnAJobThreadIsAnnouncedThereWhenTheJobEnds)
{
    ZJobCenter::mainThreadCenter();
    const auto work = std::make_shared<ZHolderTestWork>();
    work->holder = std::make_shared<ZHolderTestSettings>();
    // Registered before the job is posted, so a job that ends at once cannot announce its change
    // unseen.
    ZNoticeCounter notices(ZPropertyDidChangeNotification, work->holder.get());
    ASSERT_TRUE(ZJobCenter::defaultCenter()->postJob(ZJob::jobWithTarget(work, zsel("run"))));
    ASSERT_TRUE(zWaitUntil([&] { return notices.count() >= 1; }));
    zSpinFor(50);
    // Asserted, not just expected, because the next line takes the front of the list of threads,
    // which needs an entry.
    ASSERT_EQ(notices.count(), 1);
    EXPECT_NE(notices.threads().front(), std::this_thread::get_id());
    EXPECT_EQ(work->holder->integerForKey(holderCountKey), 5);
}

TEST_F(ZPropertyHolderTest, SavedValuesComeBackFromAFreshPersistentStore)
{
    ZTempDir folder;
    const QString identifier = QStringLiteral("com.example.holder-test");
    ZUserDefaults::setStandardUserDefaults(
        std::make_shared<ZUserDefaults>(identifier, folder.path()));
    {
        const auto holder = std::make_shared<ZHolderTestSettings>();
        // Every value saved here differs from its class default, so a value that was lost would
        // show up as the default when read back. The colour has an alpha of 0.5 to show that
        // transparency survives too.
        holder->setInteger(12, holderCountKey);
        holder->setObject(QStringLiteral("saved"), holderNameKey);
        holder->setBool(false, holderFlagKey);
        holder->setCodingObject(QVariant::fromValue(QColor::fromRgbF(0.25f, 0.5f, 0.75f, 0.5f)),
                                holderTintKey);
        ASSERT_TRUE(holder->saveChanges());
        // A holder stored by its owner writes nothing of its own.
        const auto owned = std::make_shared<ZHolderTestOwnedSettings>(
            QVariantMap{{holderNameKey, QStringLiteral("x")}});
        EXPECT_TRUE(owned->saveChanges());
        EXPECT_FALSE(owned->isModified());
    }
    // A second store on the same identifier and folder replaces the first, so the values read
    // below have to come from what was written there, not from the first store's memory.
    ZUserDefaults::setStandardUserDefaults(
        std::make_shared<ZUserDefaults>(identifier, folder.path()));
    // The exact list also shows that the owned holder added no key.
    EXPECT_EQ(defaults().persistentDomain().keys(),
              QStringList{QStringLiteral("HolderTestSettings")});
    const auto reread = std::make_shared<ZHolderTestSettings>(
        ZPropertyHolder::storedProperties(QStringLiteral("HolderTestSettings")));
    EXPECT_EQ(reread->integerForKey(holderCountKey), 12);
    EXPECT_EQ(reread->stringForKey(holderNameKey), QStringLiteral("saved"));
    EXPECT_FALSE(reread->boolForKey(holderFlagKey));
    EXPECT_EQ(reread->codingObjectForKey(holderTintKey).value<QColor>(),
              QColor::fromRgbF(0.25f, 0.5f, 0.75f, 0.5f));
    // Values handed to the constructor count as already saved.
    EXPECT_FALSE(reread->isModified());
}

TEST_F(ZPropertyHolderTest, ASubclassDefaultReplacesItsBasesOnly)
{
    const auto base = std::make_shared<ZHolderTestSettings>();
    const auto sub = std::make_shared<ZHolderTestSubSettings>();
    // Both holders exist at the same time, so 9 here and 7 in the base show that the defaults of
    // one class do not leak into the other.
    EXPECT_EQ(sub->integerForKey(holderCountKey), 9);
    EXPECT_EQ(base->integerForKey(holderCountKey), 7);
    EXPECT_EQ(sub->stringForKey(holderNameKey), QStringLiteral("default"));
    EXPECT_TRUE(std::make_shared<ZHolderTestOwnedSettings>()->defaultProperties().isEmpty());
}

} // namespace
