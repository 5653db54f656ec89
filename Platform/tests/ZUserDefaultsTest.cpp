/*
 * Checks how settings values convert to numbers and truth values, and how ZUserDefaults looks up,
 * stores and protects them. A lookup goes through the instance's own values, then the global
 * domain, then the registered defaults, with the system's languages ranking above registered ones.
 * The storage tests write through one instance and read through a new one on the same directory,
 * so that the values can only have come from the files. The last test replaces the process-wide
 * shared instance and clears it again at its end.
 */
#include "Platform/core/ZUserDefaults.h"
#include "Platform/core/ZDate.h"
#include "Platform/core/ZException.h"
#include "Platform/plist/ZPropertyList.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSize>
#include <QUrl>
#include <limits>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace zplatform;

namespace {

// Permission bits only, without the file type. A path that cannot be examined gives 0, so a
// missing file fails a comparison with 0600 or 0700.
unsigned modeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

} // namespace

TEST(ZValueConversions, SettingsReadNumbersAndTextsAsThePlatformDid)
{
    // The flag ok tells whether the value is of a kind that can be converted, not whether a number
    // was found: "maybe" gives 0 with ok true, while a date, data or an absent value gives 0 with
    // ok false.
    struct Case {
        const char *name;
        QVariant value;
        qint64 integer;
        double real;
        bool truth;
        bool ok;
    };
    const QVariant date = QVariant::fromValue(ZDate::withTimeIntervalSinceReferenceDate(5));
    // Integers are read from text digit by digit, reals with their exponent, so "3.75e1x" gives 3
    // but 37.5. Values out of range stop at the limit of qint64. Reals are cut towards zero, -2.9
    // to -2, yet 0.5 and NaN are true although their integer is 0.
    const Case cases[] = {
        {"text number", QStringLiteral("42"), 42, 42.0, true, true},
        {"text with blanks and tail", QStringLiteral("  -17abc"), -17, -17.0, true, true},
        {"text real", QStringLiteral("3.75e1x"), 3, 37.5, true, true},
        {"YES", QStringLiteral("YES"), 0, 0.0, true, true},
        {"yes", QStringLiteral("yes"), 0, 0.0, true, true},
        {"true", QStringLiteral("True"), 0, 0.0, true, true},
        {"one", QStringLiteral("1"), 1, 1.0, true, true},
        {"NO", QStringLiteral("no"), 0, 0.0, false, true},
        {"zero", QStringLiteral("0"), 0, 0.0, false, true},
        {"word", QStringLiteral("maybe"), 0, 0.0, false, true},
        {"huge text saturates", QStringLiteral("99999999999999999999"),
         std::numeric_limits<qint64>::max(), 1e20, true, true},
        {"huge negative text saturates", QStringLiteral("-99999999999999999999"),
         std::numeric_limits<qint64>::min(), -1e20, true, true},
        {"integer", 7LL, 7, 7.0, true, true},
        {"real truncates", -2.9, -2, -2.9, true, true},
        {"half is true", 0.5, 0, 0.5, true, true},
        {"huge real saturates", 1e300, std::numeric_limits<qint64>::max(), 1e300, true, true},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 0, 0.0, true, true},
        {"bool", true, 1, 1.0, true, true},
        {"date", date, 0, 0.0, false, false},
        {"data", QByteArray("42"), 0, 0.0, false, false},
        {"absent", QVariant(), 0, 0.0, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as the opposite of the expected answer, so the comparison passes only if
        // integerFromValue() really sets the flag.
        bool ok = !c.ok;
        EXPECT_EQ(integerFromValue(c.value, &ok), c.integer);
        EXPECT_EQ(ok, c.ok);
        const double real = doubleFromValue(c.value);
        // NaN differs even from itself, so that case is checked with std::isnan() and the 0.0 in
        // its row is not used.
        if (std::isnan(c.value.toDouble()) && isNumber(c.value))
            EXPECT_TRUE(std::isnan(real));
        else
            EXPECT_DOUBLE_EQ(real, c.real);
        EXPECT_EQ(boolFromValue(c.value), c.truth);
    }
}

TEST(ZValueConversions, TextsReadAsThePlatformStringClassReadsThem)
{
    // The 32-bit and 64-bit readings stop at their own limits: "3000000000" gives 2147483647 as
    // qint32, not a wrapped negative number, and is exact as qint64. For truth, leading blanks, a
    // sign and zeros are passed over and the next character decides: "Tomorrow" is true by its T,
    // and "-0.5" is false because a point follows the zero.
    struct Case {
        const char *text;
        qint32 intValue;
        qint64 integerValue;
        bool boolValue;
    };
    const Case cases[] = {
        {"70000", 70000, 70000, true},
        {"3000000000", std::numeric_limits<qint32>::max(), 3000000000LL, true},
        {"-3000000000", std::numeric_limits<qint32>::min(), -3000000000LL, true},
        {"-9223372036854775808", std::numeric_limits<qint32>::min(),
         std::numeric_limits<qint64>::min(), true},
        {" +0012", 12, 12, true},
        {"yes", 0, 0, true},
        {"Tomorrow", 0, 0, true},
        {"no", 0, 0, false},
        {"000", 0, 0, false},
        {"-0.5", 0, 0, false},
        {"", 0, 0, false},
        {"\n 9", 9, 9, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromLatin1(c.text);
        EXPECT_EQ(textIntValue(text), c.intValue);
        EXPECT_EQ(textIntegerValue(text), c.integerValue);
        EXPECT_EQ(textBoolValue(text), c.boolValue);
    }
    // Too large a value becomes infinity and too small a one zero. Reading stops at the first
    // character that does not fit, here the second point in ".5.", and an exponent without digits
    // before it gives 0.
    EXPECT_EQ(textDoubleValue(u"1e999"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(textDoubleValue(u"-1e-999"), 0.0);
    EXPECT_EQ(textDoubleValue(u".5."), 0.5);
    EXPECT_EQ(textDoubleValue(u"e5"), 0.0);
    // A negative integer wraps around: -1 becomes 2^64 - 1.
    EXPECT_EQ(numberUnsignedIntegerValue(QVariant(-1LL)), std::numeric_limits<quint64>::max());
    // 1.8e19 lies above the largest qint64 (about 9.2e18) but below 2^64, so the conversion must
    // not pass through a signed integer.
    EXPECT_EQ(numberUnsignedIntegerValue(QVariant(1.8e19)), quint64(1.8e19));
}

TEST(ZUserDefaults, DomainsAreSearchedInOrder)
{
    ZUserDefaults defaults;
    // Each key stops at a different domain: a is set in all three and reads 3, b is in two and
    // reads 2, c is only registered and reads 1.
    defaults.registerDefaults(
        {{QStringLiteral("a"), 1}, {QStringLiteral("b"), 1}, {QStringLiteral("c"), 1}});
    defaults.setGlobalDomain({{QStringLiteral("a"), 2}, {QStringLiteral("b"), 2}});
    defaults.setObject(3, QStringLiteral("a"));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("a")), 3);
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("b")), 2);
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("c")), 1);
    // Removes only the instance's own value, so the global 2 shows through again and the key does
    // not become absent.
    defaults.removeObjectForKey(QStringLiteral("a"));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("a")), 2);
    EXPECT_FALSE(defaults.objectForKey(QStringLiteral("d")).isValid());

    // The preferred languages come from the system locale until something sets them.
    const QStringList languages = defaults.stringArrayForKey(ZUserDefaults::languagesKey);
    ASSERT_FALSE(languages.isEmpty());
    const QString first = QLocale::system().uiLanguages().value(0);
    // The "C" locale names no real language, so what is put in its place is not checked beyond
    // being non-empty.
    if (first != QLatin1String("C")) {
        EXPECT_EQ(languages.first(), first);
    }
    // Registering languages does not count as setting them: the list from the system still wins
    // over "xx". The global domain does override it.
    defaults.registerDefaults({{ZUserDefaults::languagesKey, QStringList{QStringLiteral("xx")}}});
    EXPECT_EQ(defaults.stringArrayForKey(ZUserDefaults::languagesKey), languages);
    defaults.setGlobalDomain({{ZUserDefaults::languagesKey, QStringList{QStringLiteral("ja")}}});
    EXPECT_EQ(defaults.stringArrayForKey(ZUserDefaults::languagesKey),
              QStringList{QStringLiteral("ja")});

    // A value that cannot be stored is refused, in memory as on disk.
    EXPECT_THROW(defaults.setObject(QUrl(QStringLiteral("x:y")), QStringLiteral("u")), ZException);
    // The refusal must come before the value is stored, or later reads would return something that
    // can never be written.
    EXPECT_FALSE(defaults.objectForKey(QStringLiteral("u")).isValid());
}

TEST(ZUserDefaults, PersistedValuesSurviveANewInstanceInAPrivateFile)
{
    ZTempDir dir;
    // Neither of the two nested directories exists yet in the temporary one, so saving has to
    // create them.
    const QString settings = dir.filePath(QStringLiteral("config/Ostrel"));
    const QVariantMap nested{{QStringLiteral("list"), QVariantList{1LL, QStringLiteral("two")}}};
    {
        ZUserDefaults defaults(QStringLiteral("com.example.App"), settings);
        EXPECT_EQ(defaults.path(), settings + QStringLiteral("/com.example.App.plist"));
        defaults.setInteger(42, QStringLiteral("Port"));
        defaults.setBool(false, QStringLiteral("Enabled"));
        defaults.setObject(nested, QStringLiteral("Nested"));
        defaults.setObject(QVariant::fromValue(ZDate::withTimeIntervalSinceReferenceDate(100)),
                           QStringLiteral("When"));
        defaults.setGlobalDomain({{QStringLiteral("Shared"), QStringLiteral("yes")}});
        defaults.registerDefaults({{QStringLiteral("Registered"), 1}});
        // Both the instance's own values and the global domain must have been written for this to
        // hold.
        EXPECT_TRUE(defaults.synchronize());
    }
    // Settings may be private, so files are readable and writable by their owner only, and the
    // directory can be entered by nobody else.
    EXPECT_EQ(modeOf(settings + QStringLiteral("/com.example.App.plist")), 0600u);
    EXPECT_EQ(modeOf(settings + QStringLiteral("/NSGlobalDomain.plist")), 0600u);
    EXPECT_EQ(modeOf(settings), 0700u);

    ZUserDefaults again(QStringLiteral("com.example.App"), settings);
    // An instance that has set nothing itself: each value below was read from the files.
    EXPECT_EQ(again.objectForKey(QStringLiteral("Port")), QVariant(qint64(42)));
    EXPECT_EQ(again.objectForKey(QStringLiteral("Enabled")), QVariant(false));
    EXPECT_EQ(again.dictionaryForKey(QStringLiteral("Nested")), nested);
    EXPECT_EQ(again.objectForKey(QStringLiteral("When")).value<ZDate>(),
              ZDate::withTimeIntervalSinceReferenceDate(100));
    // The stored value is still the text "yes"; it becomes a truth value only when read with
    // boolForKey().
    EXPECT_TRUE(again.boolForKey(QStringLiteral("Shared")));
    // Registered defaults are never written.
    EXPECT_FALSE(again.objectForKey(QStringLiteral("Registered")).isValid());
    // Another identifier has its own file and shares the global domain.
    ZUserDefaults other(QStringLiteral("com.example.Other"), settings);
    EXPECT_FALSE(other.objectForKey(QStringLiteral("Port")).isValid());
    EXPECT_TRUE(other.boolForKey(QStringLiteral("Shared")));
}

TEST(ZUserDefaults, ThePersistentDomainIsReplacedWholeAndWritten)
{
    ZTempDir dir;
    const QString settings = dir.filePath(QStringLiteral("config/Ostrel"));
    const QVariantMap backup{{QStringLiteral("Accounts"), QVariantList{QStringLiteral("a")}},
                             {QStringLiteral("Kept"), 1LL}};
    {
        ZUserDefaults defaults(QStringLiteral("com.example.App"), settings);
        // A key that the new domain lacks. It has to disappear, which shows that the domain is
        // replaced and not merged.
        defaults.setInteger(7, QStringLiteral("Dropped"));
        EXPECT_TRUE(defaults.setPersistentDomain(backup));
        EXPECT_EQ(defaults.persistentDomain(), backup);
        EXPECT_FALSE(defaults.objectForKey(QStringLiteral("Dropped")).isValid());
        // A value without a property-list form changes nothing.
        EXPECT_THROW(defaults.setPersistentDomain({{QStringLiteral("Bad"), QVariant::fromValue(QSize(1, 1))}}),
                     ZException);
        EXPECT_EQ(defaults.persistentDomain(), backup);
    }
    // Shows that the refused domain did not reach the file either.
    ZUserDefaults again(QStringLiteral("com.example.App"), settings);
    EXPECT_EQ(again.persistentDomain(), backup);
}

TEST(ZUserDefaults, ConcurrentChangesAreAllStored)
{
    ZTempDir dir;
    // 4 threads with 25 keys each make 100 distinct keys, so a change lost between threads shows
    // up as a smaller count.
    constexpr int threads = 4;
    constexpr int keysPerThread = 25;
    {
        ZUserDefaults defaults(QStringLiteral("com.example.App"), dir.path());
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            // The instance is shared by reference, but t is copied because the loop goes on
            // changing it while the threads run.
            workers.emplace_back([&defaults, t] {
                for (int k = 0; k < keysPerThread; ++k)
                    defaults.setInteger(k, QStringLiteral("t%1k%2").arg(t).arg(k));
            });
        }
        // All threads must be joined before the block ends: they use defaults, and destroying a
        // std::thread that is still joinable ends the program.
        for (std::thread &w : workers)
            w.join();
    }
    // No synchronize() was called, so the setters or the destruction of the first instance must
    // have saved everything.
    ZUserDefaults again(QStringLiteral("com.example.App"), dir.path());
    EXPECT_EQ(again.persistentDomain().size(), threads * keysPerThread);
    EXPECT_EQ(again.integerForKey(QStringLiteral("t3k24")), 24);
}

TEST(ZUserDefaults, UnreadableOrUnwritableFilesLoseNothing)
{
    ZTempDir dir;
    const QString path = dir.filePath(QStringLiteral("com.example.App.plist"));
    QFile broken(path);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The text breaks off inside an element, so it cannot be parsed as a property list.
    broken.write("<plist><dict><key>Port</key><integer>4");
    broken.close();
    {
        // Has to exist before the settings object, so that messages from its construction are
        // captured too.
        ZLogCapture log;
        ZUserDefaults defaults(QStringLiteral("com.example.App"), dir.path());
        EXPECT_TRUE(defaults.persistentDomain().isEmpty());
        EXPECT_TRUE(
            log.contains(QStringLiteral("moved it to ") + path + QStringLiteral(".unreadable")));
        // Saves a new file under the original name. The damaged one was moved aside before that,
        // so its bytes stay available, as checked below.
        defaults.setInteger(1, QStringLiteral("Port"));
    }
    QFile kept(path + QStringLiteral(".unreadable"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("<plist><dict><key>Port</key><integer>4"));

    // A directory that cannot be made: the change is kept and written later.
    const QString blocked = dir.filePath(QStringLiteral("blocked"));
    // An ordinary file where a directory is needed: "blocked/sub" cannot be created while it
    // exists.
    QFile blocker(blocked);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ZLogCapture log;
    ZUserDefaults defaults(QStringLiteral("com.example.App"), blocked + QStringLiteral("/sub"));
    defaults.setInteger(5, QStringLiteral("Port"));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("Port")), 5);
    // The failed save is reported once. This is checked before synchronize(), which tries to save
    // again.
    EXPECT_EQ(log.count(), 1);
    EXPECT_FALSE(defaults.synchronize());
    ASSERT_TRUE(QFile::remove(blocked));
    // No setter was called after the failure, so this succeeds in saving the 5 only if the change
    // was still remembered as unsaved.
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_EQ(ZUserDefaults(QStringLiteral("com.example.App"), blocked + QStringLiteral("/sub"))
                  .integerForKey(QStringLiteral("Port")),
              5);
}

TEST(ZUserDefaults, RefusesIdentifiersThatCannotNameAFile)
{
    ZTempDir dir;
    // The identifier becomes a file name, so an empty one, a leading dot, a slash or a line break
    // is refused; "../escape" would otherwise lead out of the settings directory.
    for (const char *identifier : {"", ".hidden", "../escape", "a/b", "bad\nname"}) {
        SCOPED_TRACE(identifier);
        EXPECT_THROW(ZUserDefaults(QString::fromLatin1(identifier), dir.path()), ZException);
    }
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST(ZUserDefaults, ReferenceToTheSharedInstanceSurvivesItsReplacement)
{
    // Callers read the shared instance through a reference; a replacement
    // (start-up, a test's set-up) must not free the object under them.
    auto first = std::make_shared<ZUserDefaults>();
    first->setObject(QStringLiteral("kept"), QStringLiteral("ZUdtSharedKey"));
    ZUserDefaults::setStandardUserDefaults(first);
    ZUserDefaults &held = ZUserDefaults::standardUserDefaults();
    first.reset(); // the shared slot is now its only owner
    // Comes after first.reset(), so that nothing in this test keeps the old object alive. The
    // reference held stays valid only if ZUserDefaults itself holds on to instances it has
    // replaced.
    ZUserDefaults::setStandardUserDefaults(std::make_shared<ZUserDefaults>());
    EXPECT_EQ(held.stringForKey(QStringLiteral("ZUdtSharedKey")), QStringLiteral("kept"));
    EXPECT_TRUE(ZUserDefaults::standardUserDefaults().stringForKey(QStringLiteral("ZUdtSharedKey")).isNull());
    // Clears the shared instance so that the one made here does not reach later tests. The next
    // call still has to return an object, and it must not be the old one.
    ZUserDefaults::setStandardUserDefaults(nullptr);
    EXPECT_NE(&ZUserDefaults::standardUserDefaults(), &held);
}
