/*
 * Checks the conversion of host names between Unicode and their ASCII xn-- form, in both
 * directions and with the names that must be refused. A refusal shows as a null string, so the
 * tests keep null and empty results apart.
 */
#include "ZBasic/text/ZIDNExtensions.h"

#include <gtest/gtest.h>

using namespace zb;

TEST(ZIDNExtensions, ConvertsBothWays)
{
    struct Case {
        const char *name;
        QString unicode;
        QString ascii;
    };
    // Every row is run both ways, so each pair has to be an exact inverse. ASCII labels therefore
    // keep their capitals, and a trailing dot survives.
    const Case cases[] = {
        {"one label", QStringLiteral("b\u00FCcher.example"), QStringLiteral("xn--bcher-kva.example")},
        {"japanese", QStringLiteral("\u65E5\u672C.jp"), QStringLiteral("xn--wgv71a.jp")},
        {"ascii kept as written", QStringLiteral("Mail.Example.COM"), QStringLiteral("Mail.Example.COM")},
        {"triple hyphen ascii", QStringLiteral("r4---sn-abc.example"), QStringLiteral("r4---sn-abc.example")},
        {"trailing dot", QStringLiteral("b\u00FCcher.example."), QStringLiteral("xn--bcher-kva.example.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZB_IDNToASCIIWithOptions(c.unicode, ZIDNAAllowUnassigned), c.ascii);
        EXPECT_EQ(ZB_IDNToUnicodeWithOptions(c.ascii, ZIDNAAllowUnassigned), c.unicode);
    }
    // The xn-- prefix is recognised in capitals too, and the decoded label comes out in lower
    // case.
    EXPECT_EQ(ZB_IDNToUnicodeWithOptions(QStringLiteral("XN--BCHER-KVA.example"), 1),
              QStringLiteral("b\u00FCcher.example"));
}

TEST(ZIDNExtensions, RefusesWhatIsNoHostName)
{
    const QString tooLong(2049, QLatin1Char('a'));
    EXPECT_TRUE(ZB_IDNToASCIIWithOptions(tooLong, 1).isNull());
    EXPECT_TRUE(ZB_IDNToUnicodeWithOptions(tooLong, 1).isNull());
    EXPECT_TRUE(ZB_IDNToASCIIWithOptions(QString(), 1).isNull());
    const QString empty(QLatin1String(""));
    EXPECT_FALSE(ZB_IDNToASCIIWithOptions(empty, 1).isNull());
    // isEmpty() is also true for a null string, so it is the isNull() check before it that tells
    // an empty result from a refusal.
    EXPECT_TRUE(ZB_IDNToASCIIWithOptions(empty, 1).isEmpty());

    const QString refused[] = {
        QStringLiteral("a..b"),                              // empty inner label
        QString(64, QLatin1Char('a')) + QStringLiteral(".x"), // label over 63 bytes
        QStringLiteral("xn--zz\u00FC.example"),              // not a valid xn-- label
    };
    for (const QString &name : refused) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(ZB_IDNToASCIIWithOptions(name, 1).isNull());
    }
    // A name is refused as a whole: no partly converted text comes back.
    EXPECT_TRUE(ZB_IDNToUnicodeWithOptions(QStringLiteral("xn--a-ecp.example.xn--zz"), 1).isNull());
    // The underscore is refused only because of the STD3 option; the next line passes the same
    // name without it.
    EXPECT_TRUE(ZB_IDNToASCIIWithOptions(QStringLiteral("a_b.example"), ZIDNAUseSTD3Rules).isNull());
    EXPECT_EQ(ZB_IDNToASCIIWithOptions(QStringLiteral("a_b.example"), 1), QStringLiteral("a_b.example"));
}
