// Runs under with-keyring.sh: a private session bus with an unlocked keyring.
#include "Platform/core/ZURL.h"
#include "ZBasic/support/ZKeychain.h"

#include <gtest/gtest.h>

// Takes one item through its whole life while a second, for another protocol and port, must stay
// untouched. The order matters: each step relies on what the keyring holds after the one before,
// and the removals at the end leave neither item behind.
TEST(ZSecretService, StoresFindsChangesAndDeletesAnInternetPassword)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "run under with-keyring.sh";
    std::shared_ptr<ZKeychain> keychain = ZKeychain::defaultKeychain();
    const ZURL url = ZURL::fromString(QStringLiteral("imaps://alice@mail.example.org:993/INBOX"));
    // Differs from url only in the scheme. Both must lead to the same item, so a password stored
    // through one is found, changed and removed through the other.
    const ZURL plain = ZURL::fromString(QStringLiteral("imap://alice@mail.example.org:993/INBOX"));
    const ZURL other = ZURL::fromString(QStringLiteral("smtp://alice@mail.example.org:587"));

    EXPECT_TRUE(keychain->internetPasswordForURL(url).isNull());
    keychain->setInternetPassword(QStringLiteral("first sécret"), url);
    EXPECT_EQ(keychain->internetPasswordForURL(plain), QStringLiteral("first sécret"));
    keychain->setInternetPassword(QLatin1String(""), other);

    keychain->setInternetPassword(QStringLiteral("second"), plain);
    EXPECT_EQ(keychain->internetPasswordForURL(url), QStringLiteral("second"));
    // Null means that no item exists, while a stored empty password comes back empty but not null.
    const QString empty = keychain->internetPasswordForURL(other);
    EXPECT_FALSE(empty.isNull());
    EXPECT_TRUE(empty.isEmpty());

    keychain->removeInternetPasswordForURL(url);
    EXPECT_TRUE(keychain->internetPasswordForURL(plain).isNull());
    keychain->removeInternetPasswordForURL(url); // already gone: nothing happens
    EXPECT_TRUE(keychain->internetPasswordForURL(other).isEmpty()) << "the other item stays";
    keychain->removeInternetPasswordForURL(other);
    EXPECT_TRUE(keychain->internetPasswordForURL(other).isNull());
}
