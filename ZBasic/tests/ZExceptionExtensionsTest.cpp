/*
 * Checks that exceptions can carry a cause, an error or a stack trace in their user info and give
 * it back unchanged. The tests build an exception, by raising it or through the exceptionWith
 * functions, and then read it with the free accessor functions. Absent parts have fixed results:
 * an empty optional, a null string, a null error or an empty list. The stack accessors have two
 * sources, the addresses held by the exception and a text in its user info.
 */
#include "ZBasic/support/ZExceptionExtensions.h"

#include <gtest/gtest.h>

using namespace zb;

TEST(ZExceptionExtensions, RaiseWithPreviousException)
{
    const ZException cause(QStringLiteral("ZSocketReadFailedException"), QStringLiteral("read failed"));
    try {
        // The "%@" takes the text of the argument, and the cause travels separately, so its reason
        // can be read both in the message and through previousReason.
        raise(QStringLiteral("ZMessagingException"), &cause, "Communication Error: %@", cause.reason());
        FAIL() << "no exception";
    } catch (const ZException &e) {
        EXPECT_TRUE(isName(e, QStringLiteral("ZMessagingException")));
        // Names are compared whole, so a mere prefix does not match.
        EXPECT_FALSE(isName(e, QStringLiteral("ZMessaging")));
        EXPECT_EQ(e.reason(), QStringLiteral("Communication Error: read failed"));
        ASSERT_TRUE(previousException(e).has_value());
        EXPECT_EQ(previousException(e)->name(), cause.name());
        EXPECT_EQ(previousReason(e), QStringLiteral("read failed"));
    }
}

TEST(ZExceptionExtensions, RaiseEdgeCases)
{
    // A null name returns without raising.
    EXPECT_NO_THROW(raise(QString(), nullptr, "x"));
    try {
        // With a null format the reason is empty but not null, whereas previousReason is null when
        // there is no cause.
        raise(QStringLiteral("ZFoo"), nullptr, nullptr);
        FAIL() << "no exception";
    } catch (const ZException &e) {
        EXPECT_TRUE(e.reason().isEmpty());
        EXPECT_FALSE(e.reason().isNull());
        EXPECT_TRUE(e.userInfo().isEmpty());
        EXPECT_FALSE(previousException(e).has_value());
        EXPECT_TRUE(previousReason(e).isNull());
    }
    // A "%" in an argument is never read as a format.
    try {
        raise(QStringLiteral("ZFoo"), nullptr, "server said %@", QStringLiteral("%s%n%@"));
    } catch (const ZException &e) {
        EXPECT_EQ(e.reason(), QStringLiteral("server said %s%n%@"));
    }
}

TEST(ZExceptionExtensions, NestedExceptionKeepsOtherKeysAndLeavesGivenInfoAlone)
{
    const ZException cause(QStringLiteral("Cause"), QStringLiteral("why"));
    const QVariantMap given{{QStringLiteral("Host"), QStringLiteral("mail.example")}};
    // The cause is added under ZPreviousExceptionKey to the new exception's own map; "Host" stays
    // beside it and the caller's map keeps its single entry.
    const ZException e = exceptionWithName(QStringLiteral("Outer"), QStringLiteral("r"), given, &cause);
    EXPECT_EQ(e.userInfo().value(QStringLiteral("Host")).toString(), QStringLiteral("mail.example"));
    EXPECT_TRUE(e.userInfo().contains(ZPreviousExceptionKey));
    EXPECT_EQ(given.size(), 1);
    EXPECT_FALSE(given.contains(ZPreviousExceptionKey));
    const ZException plain = exceptionWithName(QStringLiteral("Outer"), QStringLiteral("r"), given, nullptr);
    EXPECT_EQ(plain.userInfo(), given);
}

TEST(ZExceptionExtensions, ErrorExceptions)
{
    const ZError err = ZError::posixError(ENOENT, {{ZFilePathErrorKey, QStringLiteral("/x")}});
    const ZException e = exceptionWithError(err);
    EXPECT_EQ(e.name(), NSErrorException);
    EXPECT_EQ(e.reason(), err.localizedDescription());
    EXPECT_EQ(error(e), err);
    // A null error adds nothing to the user info, so reading it back gives a null error again.
    const ZException none = exceptionWithError(ZError());
    EXPECT_TRUE(none.userInfo().isEmpty());
    EXPECT_TRUE(error(none).isNull());
    EXPECT_EQ(ZError(QStringLiteral("D"), 3).localizedDescription(),
              QStringLiteral("The operation couldn\u2019t be completed. (D error 3.)"));
}

TEST(ZExceptionExtensions, StackAddressesAndTrace)
{
    const ZException own(QStringLiteral("X"), QStringLiteral("y"));
    // The exception is never raised here, so its addresses must already be there once it is
    // constructed.
    const QList<quint64> addresses = ZB_callStackReturnAddresses(own);
    ASSERT_FALSE(addresses.isEmpty());
    const QStringList hex = _callStackReturnHexAddresses(own);
    ASSERT_EQ(hex.size(), addresses.size());
    EXPECT_EQ(hex.first(), QStringLiteral("0x") + QString::number(addresses.first(), 16));
    const QString trace = ZB_stackTrace(own);
    // Newlines stand between the lines and not after the last, so n addresses give n - 1 of them.
    EXPECT_EQ(trace.count(QLatin1Char('\n')) + 1, addresses.size());
    // The test function itself shows up by name.
    EXPECT_TRUE(trace.contains(QStringLiteral("StackAddressesAndTrace"))) << trace.toStdString();

    ZException foreign(QStringLiteral("X"), QStringLiteral("y"),
                       {{ZStackTraceKey, QStringLiteral("0x10  0x1f  0xzz")}});
    // With its own addresses cleared, the exception falls back on the text under ZStackTraceKey.
    // The text is split at the double spaces: 0x10 gives 16, 0x1f gives 31, and the unreadable
    // 0xzz gives 0 but keeps its place. The hex accessor returns the pieces as written.
    foreign.setCallStackReturnAddresses({});
    EXPECT_EQ(ZB_callStackReturnAddresses(foreign), (QList<quint64>{16, 31, 0}));
    EXPECT_EQ(_callStackReturnHexAddresses(foreign),
              (QStringList{QStringLiteral("0x10"), QStringLiteral("0x1f"), QStringLiteral("0xzz")}));

    ZException bare(QStringLiteral("X"), QStringLiteral("y"));
    // With neither addresses nor a trace text, the list is empty and the trace is null.
    bare.setCallStackReturnAddresses({});
    EXPECT_TRUE(ZB_callStackReturnAddresses(bare).isEmpty());
    EXPECT_TRUE(ZB_stackTrace(bare).isNull());
}
