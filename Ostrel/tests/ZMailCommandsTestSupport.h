#pragma once
// What the tests of sending and POP3 receiving share: the private Dovecot
// of the IMAP road's tests (its POP3 over STLS, certificates checked), the
// SMTP sink presenting a leaf of a test root, both roots trusted; POP3
// accounts on the Dovecot user with their local store in the test's data
// folder; an outgoing server on the sink; a rule manager of the test's own;
// and rule actions that delete or move a message.

#include <QFile>
#include <QJsonObject>
#include <memory>

#include "Ostrel/accountcommands/mail/ZPOP3AccountCommand.h"
#include "Ostrel/accounts/ZPOP3Account.h"
#include "Ostrel/accounts/ZReceivingProperty.h"
#include "Ostrel/accounts/ZSMTPServer.h"
#include "Ostrel/accounts/ZSMTPServerManager.h"
#include "Ostrel/accounts/ZSendingProperty.h"
#include "Ostrel/rules/manager/ZFilterAttributes.h"
#include "Ostrel/rules/manager/ZRuleManager.h"
#include "Ostrel/rules/model/ZAction.h"
#include "Ostrel/rules/model/ZRule.h"
#include "TestSupport/ZSMTPSink.h"
#include "TestSupport/ZTestCertificates.h"
#include "ZIMAPRoadTestSupport.h"
#include "ZMessage/service/ZProtocol.h"
#include "ZNet/ZCertificateTrust.h"
#include "ZPOP/uidlist/ZPOP3UIDList.h"

// Sets Deleted on the message.
class ZMcDeleteAction : public ZRuleAction {
public:
    void performActionWithObject(const std::shared_ptr<ZObject> &object, const std::shared_ptr<ZObject> &) override
    {
        std::dynamic_pointer_cast<ZMessage>(object)->addSystemFlags(ZFlags::Deleted);
    }
};

// Files a copy into a folder and takes the message out of where it was
// received (without touching the server's copy).
class ZMcMoveAction : public ZRuleAction {
public:
    explicit ZMcMoveAction(std::shared_ptr<ZFolder> to) : m_to(std::move(to)) {}
    void performActionWithObject(const std::shared_ptr<ZObject> &object, const std::shared_ptr<ZObject> &) override
    {
        const auto message = std::dynamic_pointer_cast<ZMessage>(object);
        m_to->appendMessages({message});
        message->setExpunged(true);
    }

private:
    std::shared_ptr<ZFolder> m_to;
};

class ZMailCommandsTest : public ZIMAPRoadDovecot {
protected:
    void SetUp() override
    {
        ZIMAPRoadDovecot::SetUp();
        ZSMTPServerManager::setSharedSMTPServerManager(nullptr);
        defaults().setObject(20.0, ZProtocolTimeout);
        ZTestCertificateSpec rootSpec;
        rootSpec.commonName = QStringLiteral("Ostrel Mail Test Root");
        rootSpec.isCA = true;
        m_root = ZTestIdentity::make(rootSpec);
        ZTestCertificateSpec leafSpec;
        leafSpec.commonName = QStringLiteral("127.0.0.1");
        leafSpec.ipAddresses = {QStringLiteral("127.0.0.1")};
        m_leaf = ZTestIdentity::make(leafSpec, &m_root);
        const QString anchors = m_files.filePath(QStringLiteral("anchors.pem"));
        ASSERT_TRUE(m_root.writeCertificatePEM(anchors));
        QFile dovecotRoot(s_server->anchorsPath());
        QFile all(anchors);
        ASSERT_TRUE(dovecotRoot.open(QIODevice::ReadOnly) && all.open(QIODevice::Append));
        all.write("\n" + dovecotRoot.readAll());
        all.close();
        ZCertificateTrust::setShared(std::make_shared<ZCertificateTrust>(nullptr, anchors));
        m_rules = std::make_shared<ZRuleManager>(QString(), std::make_shared<ZFilterAttributes>(QVariantMap()));
        ZRuleManager::setSharedRuleManager(m_rules);
    }
    void TearDown() override
    {
        ZRuleManager::setSharedRuleManager(nullptr);
        m_sink.reset();
        for (const auto &account : m_popAccounts)
            if (const auto list = account->UIDList())
                list->archive();
        m_popAccounts.clear();
        ZCertificateTrust::setShared(nullptr);
        ZIMAPRoadDovecot::TearDown();
    }

    ZSMTPSink &sink()
    {
        if (!m_sink)
            m_sink = std::make_unique<ZSMTPSink>(m_leaf);
        EXPECT_TRUE(m_sink->isRunning()) << m_sink->output().toStdString();
        return *m_sink;
    }

    // A POP3 account of the manager sending as the address, receiving from
    // the Dovecot user over STLS.
    std::shared_ptr<ZPOP3Account> popAccount(const QString &name, const QString &address)
    {
        auto account = ZAccount::accountWithProperties<ZPOP3Account>(QVariantMap{
            {QStringLiteral("Name"), name},
            {QStringLiteral("Sending"), QVariantMap{{QStringLiteral("EmailAddress"), address}}},
            {QStringLiteral("Receiving"), QVariantMap{{QStringLiteral("HostName"), QStringLiteral("127.0.0.1")},
                                                      {QStringLiteral("UserName"), user()},
                                                      {QStringLiteral("Port"), s_server->pop3Port()},
                                                      {QStringLiteral("SSLType"), 2}}}});
        account->receivingProperty()->setPassword(password());
        ZAccountManager::sharedAccountManager()->addAccount(account);
        m_popAccounts << account;
        return account;
    }

    // An outgoing server on the sink (STARTTLS, AUTH as alice), in the list.
    std::shared_ptr<ZSMTPServer> sinkServer()
    {
        auto server = std::make_shared<ZSMTPServer>();
        server->setIdentifier(QStringLiteral("sink"));
        server->setHostName(QStringLiteral("127.0.0.1"));
        server->setPort(sink().startTLSPort());
        server->setSSLType(2);
        server->setAuthType(2);
        server->setUsesSameSettingsAsReceiving(false);
        server->setUserName(QStringLiteral("alice"));
        server->setPassword(QStringLiteral("secret1"));
        ZSMTPServerManager::sharedSMTPServerManager()->addSMTPServer(server);
        return server;
    }

    // Queued (or stored) messages: bytes with the flags, appended.
    static void put(const std::shared_ptr<ZFolder> &folder, const QList<QByteArray> &messages, quint32 flags)
    {
        ZMessageList list;
        for (const QByteArray &bytes : messages) {
            auto message = std::make_shared<ZMessage>(nullptr, bytes);
            message->addSystemFlags(flags);
            list << message;
        }
        folder->appendMessages(list);
    }
    static QStringList subjectsIn(const std::shared_ptr<ZFolder> &folder)
    {
        const bool wasOpen = folder->isOpened();
        if (!wasOpen)
            folder->openWithMode(ZFolder::ReadOnly);
        QStringList subjects;
        for (const auto &message : folder->messages())
            if (!message->isExpunged())
                subjects << message->subject();
        if (!wasOpen)
            folder->close(false);
        subjects.sort();
        return subjects;
    }
    // The subjects the sink stored, in order.
    QStringList sunk(int expected)
    {
        QStringList subjects;
        for (int n = 1; n <= expected; ++n) {
            QJsonObject envelope;
            QByteArray data;
            if (!sink().message(n, &envelope, &data))
                break;
            subjects << ZMessage(nullptr, data).subject();
        }
        return subjects;
    }
    void run(const std::shared_ptr<ZCommand> &command)
    {
        command->setRaisesUserAbortException(true);
        const auto failure = zRunOnThread(command);
        EXPECT_FALSE(failure) << zReason(failure).toStdString();
    }

    ZTempDir m_files;
    ZTestIdentity m_root;
    ZTestIdentity m_leaf;
    std::unique_ptr<ZSMTPSink> m_sink;
    std::shared_ptr<ZRuleManager> m_rules;
    QList<std::shared_ptr<ZPOP3Account>> m_popAccounts;
};
