/*
 * Checks that raiseSendFailedException throws a ZException whose reason is the given text
 * unchanged and whose user info has entries only for the arguments that were set.
 */
#include "ZMessage/service/ZTransportNames.h"

#include "Platform/core/ZException.h"

#include <gtest/gtest.h>

TEST(ZTransportNames, SendFailedExceptionCarriesOnlyWhatWasGiven)
{
    try {
        // The reason holds both "%@" and "%s", so it would come out altered if it were ever used
        // as a format string.
        zm::raiseSendFailedException(QStringLiteral("refused 100%@ %s"), QVariant(), QVariant(),
                                     QVariant(), QVariant(), QVariant());
        ADD_FAILURE() << "no exception";
    } catch (const ZException &e) {
        EXPECT_EQ(e.name(), ZSendFailedException);
        EXPECT_EQ(e.reason(), QStringLiteral("refused 100%@ %s"));
        EXPECT_TRUE(e.userInfo().isEmpty());
    }
    const QVariantList invalid{QStringLiteral("a@example.org")};
    try {
        zm::raiseSendFailedException(QStringLiteral("r"), QStringLiteral("message"), QVariant(),
                                     QVariant(), invalid,
                                     QVariantList{QVariant::fromValue(
                                         ZException(QStringLiteral("X"), QStringLiteral("y")))});
        ADD_FAILURE() << "no exception";
    } catch (const ZException &e) {
        // Comparing the whole key list also shows that the two arguments passed as invalid
        // QVariants add no key, not even one with a null value.
        EXPECT_EQ(e.userInfo().keys(),
                  (QStringList{ZTransportExceptionsKey, ZTransportInvalidAddressesKey,
                               ZTransportMessageKey}));
        EXPECT_EQ(e.userInfo().value(ZTransportInvalidAddressesKey).toList(), invalid);
    }
}
