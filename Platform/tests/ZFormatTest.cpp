/*
 * Pins down how zFormat turns a format and its arguments into text, from the printf conversions to
 * %@ for objects and numbered positions. The table test builds its results while the table is
 * initialised and compares them afterwards in one loop. The other tests check that argument text
 * is copied unchanged and how objects, exceptions and null pointers are shown.
 */
#include "Platform/core/ZFormat.h"
#include "Platform/core/ZException.h"
#include "Platform/runtime/ZObject.h"

#include <gtest/gtest.h>

TEST(ZFormat, ConversionsTable)
{
    struct Case {
        const char *name;
        QString actual;
        QString expected;
    };
    // The calls run right here, so an exception from one of them ends the test before the loop can
    // name the case. Some results need working out: %hu keeps the low 16 bits, so 70000 - 65536 =
    // 4464; 2.25 is an exact tie and rounds to the even digit, 2.2; the byte FF is not valid UTF-8
    // and comes out as U+00FF.
    const Case cases[] = {
        {"object text", zFormat("[%@] %@", QStringLiteral("Work"), QStringLiteral("Receiving")),
         QStringLiteral("[Work] Receiving")},
        {"null object", zFormat("%@", QString()), QStringLiteral("(null)")},
        {"c string", zFormat("subclass %s (%s) should override %s", "ZJob", "instance", "target"),
         QStringLiteral("subclass ZJob (instance) should override target")},
        {"signed", zFormat("%d %ld %lld %i", -1, qint64(-2), qint64(1) << 40, 7),
         QStringLiteral("-1 -2 1099511627776 7")},
        {"short truncation", zFormat("%hu", 70000), QStringLiteral("4464")},
        {"unsigned", zFormat("%lu %u", quint64(18446744073709551615ULL), 5u),
         QStringLiteral("18446744073709551615 5")},
        {"hex", zFormat("0x%lx %X %04x", quint64(0xdeadbeef), 255, 10),
         QStringLiteral("0xdeadbeef FF 000a")},
        {"real", zFormat("%.1f %f", 2.25, 1.5), QStringLiteral("2.2 1.500000")},
        {"tag", zFormat("A%04ld", qint64(7)), QStringLiteral("A0007")},
        {"char", zFormat("%c[%s %s]", '-', "ZFoo", "bar"), QStringLiteral("-[ZFoo bar]")},
        {"percent", zFormat("100%%"), QStringLiteral("100%")},
        {"width", zFormat("[%5s|%-5s]", "ab", "cd"), QStringLiteral("[   ab|cd   ]")},
        {"position", zFormat("%2$@ %1$@", QStringLiteral("a"), QStringLiteral("b")),
         QStringLiteral("b a")},
        {"missing argument", zFormat("x%@y"), QStringLiteral("x(null)y")},
        {"unknown conversion kept", zFormat("50%k"), QStringLiteral("50%k")},
        {"utf8 format", zFormat("caf\xC3\xA9 %d", 1), QStringLiteral("caf\u00E9 1")},
        {"bytes", zFormat("%s", QByteArray("\xFF\x41")), QStringLiteral("\u00FFA")},
        {"variant", zFormat("%@ %@", QVariant(42), QVariant(QStringLiteral("s"))),
         QStringLiteral("42 s")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST(ZFormat, ArgumentsAreNeverReadAsFormats)
{
    // Text that would matter if it were scanned a second time: %n makes printf write through a
    // pointer, and %% would shrink to one sign.
    const QString hostile = QStringLiteral("%@ %s %n %d %%");
    EXPECT_EQ(zFormat("Error: %@", hostile), QStringLiteral("Error: ") + hostile);
    EXPECT_EQ(zFormat("%s", "%s%s%s%n"), QStringLiteral("%s%s%s%n"));
    EXPECT_EQ(zFormat(QStringLiteral("%@ Protocol Error: %@"), QStringLiteral("IMAP"), hostile),
              QStringLiteral("IMAP Protocol Error: ") + hostile);
}

TEST(ZFormat, ObjectsAndExceptionsShowTheirDescription)
{
    ZException e(QStringLiteral("ZFooException"), QStringLiteral("went wrong"));
    // An exception shows its reason alone; the name ZFooException does not appear.
    EXPECT_EQ(zFormat("Exception: %@", e), QStringLiteral("Exception: went wrong"));
    std::shared_ptr<ZObject> none;
    EXPECT_EQ(zFormat("%@", none), QStringLiteral("(null)"));
    auto obj = std::make_shared<ZObject>();
    // Only the prefix is compared, because the address after it differs from run to run.
    EXPECT_TRUE(zFormat("%@", obj).startsWith(QStringLiteral("<ZObject: 0x")));
}
