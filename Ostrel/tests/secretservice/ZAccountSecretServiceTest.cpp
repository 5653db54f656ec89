// Runs under ZBasic/tests/secretservice/with-keyring.sh: a private session
// bus with an unlocked keyring. A password an account saves goes into the
// Secret Service, a fresh account with the same settings reads it from
// there, and turning the save switch off removes it.
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZPOP3Account.h"
#include "Ostrel/accounts/ZReceivingProperty.h"
#include "Ostrel/core/ZApplicationFolders.h"
#include "Ostrel/core/ZMiscProperty.h"
#include "Platform/core/ZUserDefaults.h"
#include "ZBasic/support/ZKeychain.h"

#include <gtest/gtest.h>

// Passes one password through process-wide state: the standard defaults, the shared account
// manager and the default keychain. Two accounts built from the same settings stand for two runs
// of the program, and each check follows a saveChanges, which must succeed first. The keyring is
// also queried directly, so a password remembered by an account cannot pass for a stored one.
TEST(ZAccountSecretService, SavedPasswordRoundTripsThroughTheKeyring)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "run under with-keyring.sh";
    ZUserDefaults::setStandardUserDefaults(std::make_shared<ZUserDefaults>());
    ASSERT_TRUE(ostrel::prepareApplicationSupportFolder().isNull());
    ZMiscProperty::sharedProperty()->setUsesKeychain(true);
    const QVariantMap settings{
        {QStringLiteral("Name"), QStringLiteral("Keyring")},
        {QStringLiteral("Receiving"),
         QVariantMap{{QStringLiteral("HostName"), QStringLiteral("pop.example.org")},
                     {QStringLiteral("UserName"), QStringLiteral("user@example.org")},
                     {QStringLiteral("SavePassword"), true}}}};

    auto manager = ZAccountManager::sharedAccountManager();
    auto account = std::make_shared<ZPOP3Account>(settings);
    manager->addAccount(account);
    // The accented letter, colon and slash must come back unchanged, though the last two are
    // separators in a URL.
    account->receivingProperty()->setPassword(QStringLiteral("kéy:ring/pw"));
    ASSERT_TRUE(manager->saveChanges());
    EXPECT_TRUE(account->receivingProperty()->passwordUsingKeychain(false).isNull());

    // The @ inside the user name is written %40, leaving one bare @ before the host; port 110
    // appears although the settings name none.
    const QString item = QStringLiteral("pop://user%40example.org@pop.example.org:110");
    EXPECT_EQ(ZKeychain::defaultKeychain()->internetPasswordForURL(ZURL::fromString(item)),
              QStringLiteral("kéy:ring/pw"));
    // The settings carry no password and this account never joins the manager, so its answer has
    // to come from the keyring.
    auto fresh = std::make_shared<ZPOP3Account>(settings);
    EXPECT_EQ(fresh->receivingProperty()->password(), QStringLiteral("kéy:ring/pw"));

    account->receivingProperty()->setSavesPassword(false);
    account->receivingProperty()->setPassword(QStringLiteral("kéy:ring/pw"));
    ASSERT_TRUE(manager->saveChanges());
    EXPECT_TRUE(ZKeychain::defaultKeychain()->internetPasswordForURL(ZURL::fromString(item)).isNull());
    // With the keyring item gone, the account itself still has to know the password.
    EXPECT_EQ(account->receivingProperty()->password(), QStringLiteral("kéy:ring/pw"));

    ZAccountManager::setSharedAccountManager(nullptr);
    ZUserDefaults::setStandardUserDefaults(nullptr);
}
