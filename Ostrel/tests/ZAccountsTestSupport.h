#pragma once
// What the account tests share: a fixture with fresh in-memory settings, a
// data folder of its own, an in-memory keychain with the keychain switch
// on, no shared account or server manager left from another test, and the
// alerts recorded instead of shown; and an authenticator that answers
// prompts from a list.

#include <QStringList>
#include <deque>
#include <gtest/gtest.h>
#include <memory>

#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZSMTPServerManager.h"
#include "Ostrel/accounts/ZServiceProperty.h"
#include "Ostrel/core/ZApplicationFolders.h"
#include "Ostrel/core/ZMiscProperty.h"
#include "Ostrel/core/ZSystemAlert.h"
#include "Platform/core/ZUserDefaults.h"
#include "Platform/keychain/ZMemoryKeychainStore.h"
#include "TestSupport/ZTempDir.h"
#include "ZBasic/support/ZAuthenticator.h"
#include "ZBasic/support/ZKeychain.h"
#include "ZBasic/support/ZPasswordInfo.h"

#include <QFile>

class ZAccountsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZAccountManager::setSharedAccountManager(nullptr);
        ZSMTPServerManager::setSharedSMTPServerManager(nullptr);
        ZUserDefaults::setStandardUserDefaults(std::make_shared<ZUserDefaults>());
        m_savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_data.path()));
        ASSERT_TRUE(ostrel::prepareApplicationSupportFolder().isNull());
        m_store = std::make_shared<ZMemoryKeychainStore>();
        m_keychain = std::make_shared<ZKeychain>(m_store);
        ZServiceProperty::setKeychain(m_keychain);
        ZMiscProperty::sharedProperty()->setUsesKeychain(true);
        ZSystemAlert::setResponder([this](const ZSystemAlert::Request &request) {
            alerts << request.header + QStringLiteral(" | ") + request.message;
            return ZSystemAlert::Response::Default;
        });
    }
    void TearDown() override
    {
        ZAuthenticator::setDefaultAuthenticator(nullptr);
        ZAccountManager::setSharedAccountManager(nullptr);
        ZSMTPServerManager::setSharedSMTPServerManager(nullptr);
        ZMiscProperty::sharedProperty()->setUsesKeychain(true);
        ZSystemAlert::setResponder(nullptr);
        ZServiceProperty::setKeychain(nullptr);
        qputenv("XDG_DATA_HOME", m_savedDataHome);
        ZUserDefaults::setStandardUserDefaults(nullptr);
    }

    static ZUserDefaults &defaults() { return ZUserDefaults::standardUserDefaults(); }
    // The application's folder in the test's data folder.
    static QString dataFolder() { return ZApplicationSupportFolderPath(); }
    QString itemPassword(const QString &url) const
    {
        return m_keychain->internetPasswordForURL(ZURL::fromString(url));
    }

    ZTempDir m_data;
    QByteArray m_savedDataHome;
    std::shared_ptr<ZMemoryKeychainStore> m_store;
    std::shared_ptr<ZKeychain> m_keychain;
    QStringList alerts;
};

// Answers each prompt with the next password of the list (a cancel when
// the list is empty) and counts the prompts.
class ZListAuthenticator : public ZAuthenticator {
public:
    ZListAuthenticator(const QString &user, std::deque<QString> passwords, bool saves)
        : m_user(user), m_passwords(std::move(passwords)), m_saves(saves)
    {}
    int prompts = 0;
    QStringList titles;

protected:
    std::shared_ptr<ZPasswordInfo> passwordInfo() override
    {
        ++prompts;
        titles << title();
        if (m_passwords.empty()) return nullptr;
        const QString next = m_passwords.front();
        m_passwords.pop_front();
        return std::make_shared<ZPasswordInfo>(m_user, next, m_saves);
    }

private:
    QString m_user;
    std::deque<QString> m_passwords;
    bool m_saves;
};
