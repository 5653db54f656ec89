// Accounts, their service settings and passwords, the account manager, the
// outgoing servers, the sender identity and the account search terms,
// without servers (the server tests are ZAccountsServerTest).
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZAccountTerm.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/accounts/ZPOP3Account.h"
#include "Ostrel/accounts/ZReceivingProperty.h"
#include "Ostrel/accounts/ZSMTPServer.h"
#include "Ostrel/accounts/ZSendingProperty.h"
#include "Ostrel/mirror/store/ZOLocalStore.h"
#include "Ostrel/wiring/ZProgramLaunchPieces.h"
#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZRange.h"
#include "Platform/plist/ZPropertyList.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTestExceptions.h"
#include "ZAccountsTestSupport.h"
#include "ZLocal/store/ZLocalStore.h"
#include "ZMessage/codecs/ZStringScrambler.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/search/ZAndTerm.h"
#include "ZMessage/search/ZSubjectTerm.h"
#include "ZMessage/store/ZFolder.h"
#include "ZPOP/store/ZPOP3Store.h"
#include "ZSMTP/transport/ZSMTPTransport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

QVariantMap pop3Settings(const QString &name, const QVariantMap &receiving = {},
                         const QString &identifier = QString())
{
    QVariantMap p{{QStringLiteral("Name"), name}, {QStringLiteral("Receiving"), receiving}};
    if (!identifier.isNull()) p.insert(QStringLiteral("UniqueID"), identifier);
    return p;
}

QVariantMap storedAccount(const QString &type, const QVariantMap &properties)
{
    return {{QStringLiteral("AccountType"), type}, {QStringLiteral("Properties"), properties}};
}

// Everything stored, as text, to look for a password anywhere in it.
QString storedText()
{
    QString text;
    for (const QString &key : {QStringLiteral("Accounts"), QStringLiteral("SMTPServers")}) {
        const QVariant value = ZUserDefaults::standardUserDefaults().objectForKey(key);
        if (value.isValid()) text += QString::fromUtf8(ZPropertyList::toData(value, ZPropertyList::Format::XML));
    }
    return text;
}

bool storesAPassword()
{
    return storedText().contains(QStringLiteral("<key>Password</key>"));
}

class ZNameRecorder {
public:
    explicit ZNameRecorder(const QStringList &names)
    {
        for (const QString &name : names)
            ZNotificationCenter::defaultCenter().addObserver(
                this, name, nullptr, [this](const ZNotification &n) { seen << n.name(); });
    }
    ~ZNameRecorder() { ZNotificationCenter::defaultCenter().removeObserver(this); }
    QStringList seen;
};

} // namespace

TEST_F(ZAccountsTest, ServiceURLsEncodeUserAndPasswordAndWriteHostsForTheWire)
{
    struct Row {
        const char *name;
        QString user, password, host;
        qint64 sslType;
        quint16 port;
        QString expected;
    };
    const Row rows[] = {
        {"encoded user and password, TLS default port", "john doe", "p@ss:w/rd", "mail.example.org",
         1, 0, "pops://john%20doe:p%40ss%3Aw%2Frd@mail.example.org:995"},
        {"IPv6 host in brackets", "u", "", "::1", 0, 0, "pop://u@[::1]:110"},
        {"international host in ASCII", "u", "", QStringLiteral("bücher.example"), 0, 0,
         "pop://u@xn--bcher-kva.example:110"},
        {"empty user: no user part even with a password", "", "secret", "h.example", 0, 0,
         "pop://h.example:110"},
        {"STARTTLS keeps the plain scheme and port", "u", "", "h.example", 2, 0,
         "pop://u@h.example:110"},
        {"stored port", "u", "", "h.example", 1, 1995, "pops://u@h.example:1995"},
        {"no host, no port", "u", "", "", 0, 0, "pop://u@"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ZPOP3Property settings;
        settings.setUserName(row.user);
        settings.setHostName(row.host);
        settings.setSSLType(row.sslType);
        if (row.port) settings.setPort(row.port);
        settings.setSavesPassword(false);
        if (!row.password.isEmpty()) settings.setPassword(row.password);
        EXPECT_EQ(settings.URL().string(), row.expected);
    }

    ZPOP3Property settings;
    settings.setUserName(QStringLiteral("john doe"));
    settings.setHostName(QStringLiteral("mail.example.org"));
    settings.setPassword(QStringLiteral("p@ss:w/rd"));
    const ZURL url = settings.URL();
    EXPECT_EQ(url.string().count(QLatin1Char('@')), 1) << "the only bare at sign is the host's";
    EXPECT_EQ(settings.keychainItemURL().string(), QStringLiteral("pop://john%20doe@mail.example.org:110"));
    EXPECT_EQ(ostrel::loggableURLString(url), QStringLiteral("pop://john%20doe@mail.example.org:110"));
}

TEST_F(ZAccountsTest, SettingsReadOldKeysAndSafeDefaults)
{
    ZPOP3Property settings({{QStringLiteral("UseSSL"), true},
                            {QStringLiteral("Port"), 0},
                            {QStringLiteral("CheckInterval"), 30.0}});
    EXPECT_EQ(settings.SSLType(), 1);
    EXPECT_FALSE(settings.properties().contains(QStringLiteral("UseSSL")));
    EXPECT_EQ(settings.properties().value(QStringLiteral("SSLType")).toLongLong(), 1);
    EXPECT_TRUE(settings.isModified());
    EXPECT_EQ(settings.port(), 995);
    EXPECT_EQ(settings.checkInterval(), 60.0);
    settings.setCheckInterval(10);
    EXPECT_EQ(settings.properties().value(QStringLiteral("CheckInterval")).toDouble(), 60.0);
    EXPECT_TRUE(settings.verifiesCertificate());
    EXPECT_FALSE(settings.allowsClearTextLogin());

    // The switches reach the store made from the settings.
    settings.setAllowsClearTextLogin(true);
    settings.setVerifiesCertificate(false);
    settings.setUsesAPOP(true);
    auto store = ZService::serviceWithSession<ZPOP3Store>(nullptr, settings.URL());
    settings.configureService(*store);
    EXPECT_TRUE(store->allowsClearTextLogin());
    EXPECT_FALSE(store->verifiesCertificate());
    EXPECT_EQ(store->SSLType(), 1);
    EXPECT_EQ(store->port(), 995);
}

TEST_F(ZAccountsTest, PasswordRoadThroughTheKeychainAndMemory)
{
    auto settings = std::make_shared<ZPOP3Property>();
    settings->setUserName(QStringLiteral("user"));
    settings->setHostName(QStringLiteral("host"));
    settings->setSavesPassword(true);
    settings->setPassword(QStringLiteral("typed"));
    ASSERT_TRUE(settings->saveChanges());
    EXPECT_EQ(itemPassword(QStringLiteral("pop://user@host:110")), QStringLiteral("typed"));
    EXPECT_TRUE(settings->passwordUsingKeychain(false).isNull()) << "memory let go of it";
    EXPECT_EQ(settings->password(), QStringLiteral("typed")) << "read back from the keychain";

    // Save off: the item goes, the password stays in memory.
    settings->setSavesPassword(false);
    settings->setPassword(QStringLiteral("typed"));
    ASSERT_TRUE(settings->saveChanges());
    EXPECT_TRUE(itemPassword(QStringLiteral("pop://user@host:110")).isNull());
    EXPECT_EQ(settings->password(), QStringLiteral("typed"));
    EXPECT_FALSE(settings->properties().contains(QStringLiteral("Password")));

    // A keychain that fails: an alert, false, and the password stays in memory.
    settings->setSavesPassword(true);
    m_store->failNext(ZMemoryKeychainStore::Operation::Add, ZKeychainStatus::DataTooLarge);
    settings->setPassword(QStringLiteral("other"));
    EXPECT_FALSE(settings->saveChanges());
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].startsWith(QStringLiteral("Could not set the password for \"pop://user@host:110\".")))
        << alerts[0].toStdString();
    EXPECT_EQ(settings->password(), QStringLiteral("other"));

    // No keychain at all: the user is told once, then only the log hears of it.
    ZLogCapture log;
    auto unsaved = std::make_shared<ZPOP3Property>();
    unsaved->setUserName(QStringLiteral("u"));
    unsaved->setHostName(QStringLiteral("h"));
    unsaved->setSavesPassword(true);
    for (int i = 0; i < 2; ++i) {
        m_store->failNext(ZMemoryKeychainStore::Operation::Find, ZKeychainStatus::NoDefaultKeychain);
        EXPECT_TRUE(unsaved->password().isNull());
    }
    EXPECT_EQ(alerts.size(), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("Could not get the password for \"pop://u@h:110\".")));
}

TEST_F(ZAccountsTest, KeychainSwitchMovesPasswordsAndNeverWritesThemIntoTheSettings)
{
    auto account = ZAccount::accountWithProperties<ZPOP3Account>(pop3Settings(
        QStringLiteral("Work"), {{QStringLiteral("UserName"), QStringLiteral("user")},
                                 {QStringLiteral("HostName"), QStringLiteral("host")},
                                 {QStringLiteral("SavePassword"), true}}));
    auto manager = ZAccountManager::sharedAccountManager();
    manager->addAccount(account);
    account->receivingProperty()->setPassword(QStringLiteral("pw"));
    ASSERT_TRUE(manager->saveChanges());
    ASSERT_EQ(itemPassword(QStringLiteral("pop://user@host:110")), QStringLiteral("pw"));

    // Off: the password comes into memory; the settings never hold it.
    ZMiscProperty::sharedProperty()->setUsesKeychain(false);
    EXPECT_EQ(account->receivingProperty()->password(), QStringLiteral("pw"));
    ASSERT_TRUE(manager->saveChanges());
    EXPECT_FALSE(storesAPassword());

    // On again: into the keychain at the next save, out of memory.
    m_keychain->removeInternetPasswordForURL(ZURL::fromString(QStringLiteral("pop://user@host:110")));
    ZMiscProperty::sharedProperty()->setUsesKeychain(true);
    EXPECT_EQ(itemPassword(QStringLiteral("pop://user@host:110")), QStringLiteral("pw"));
    EXPECT_TRUE(account->receivingProperty()->passwordUsingKeychain(false).isNull());
    EXPECT_FALSE(storesAPassword());
}

TEST_F(ZAccountsTest, OldScrambledPasswordMovesIntoTheKeychainAtLoad)
{
    const QByteArray scrambled = zm::dataByEncryptingWithKey(QStringLiteral("old secret"), QStringLiteral("host"));
    defaults().setObject(
        QVariantList{storedAccount(
            QStringLiteral("ZPOP3Account"),
            pop3Settings(QStringLiteral("Old"),
                         {{QStringLiteral("UserName"), QStringLiteral("user")},
                          {QStringLiteral("HostName"), QStringLiteral("host")},
                          {QStringLiteral("SavePassword"), true},
                          {QStringLiteral("Password"), scrambled}},
                         QStringLiteral("POPAccount 0.1000")))},
        QStringLiteral("Accounts"));
    auto manager = ZAccountManager::sharedAccountManager();
    ASSERT_EQ(manager->numberOfAccounts(), 1);
    EXPECT_EQ(itemPassword(QStringLiteral("pop://user@host:110")), QStringLiteral("old secret"));
    EXPECT_FALSE(storesAPassword());
    EXPECT_TRUE(QFileInfo(dataFolder() + QStringLiteral("/POPAccount 0/MessageUIDLArchive")).exists() ||
                QFileInfo(dataFolder() + QStringLiteral("/POPAccount 0")).isDir());
}

TEST_F(ZAccountsTest, ManagerLoadsByTypeAndSkipsWhatItCannotPlace)
{
    ZLogCapture log;
    defaults().setObject(
        QVariantList{
            storedAccount(QStringLiteral("ZPOP3Account"),
                          pop3Settings(QStringLiteral("First"), {}, QStringLiteral("POPAccount 0.1"))),
            storedAccount(QStringLiteral("ZNoSuchAccount"), pop3Settings(QStringLiteral("Lost"))),
            QVariantMap{{QStringLiteral("Properties"), pop3Settings(QStringLiteral("Untyped"))}},
            storedAccount(QStringLiteral("ZPOP3Account"),
                          pop3Settings(QStringLiteral("Escaping"), {}, QStringLiteral("../escaped.1"))),
            storedAccount(QStringLiteral("ZLocalAccount"),
                          {{QStringLiteral("Name"), QStringLiteral("Local")},
                           {QStringLiteral("UniqueID"), QStringLiteral("LocalAccount 0.2")}}),
            // Damaged elements: not a dictionary, a type that is no text.
            QStringLiteral("junk"),
            QVariantMap{{QStringLiteral("AccountType"), 5}},
        },
        QStringLiteral("Accounts"));
    ZProgramLaunchPieces().makeAccountManager();
    auto manager = ZAccountManager::sharedAccountManager();
    ASSERT_EQ(manager->numberOfAccounts(), 2);
    EXPECT_EQ(manager->accountAtIndex(0)->name(), QStringLiteral("First"));
    EXPECT_TRUE(log.contains(QStringLiteral("Account type 'ZNoSuchAccount' not found.")));
    EXPECT_TRUE(log.contains(QStringLiteral("Account type not found.")));
    EXPECT_TRUE(log.contains(QStringLiteral("../escaped.1")));
    EXPECT_FALSE(QFileInfo::exists(dataFolder() + QStringLiteral("/../escaped")));

    // The folders and reserved folders were made; the Remote folder was not.
    auto pop = std::dynamic_pointer_cast<ZPOP3Account>(manager->accountAtIndex(0));
    ASSERT_TRUE(pop && pop->localStore());
    for (const QString &name : {QStringLiteral("Inbox"), QStringLiteral("Outbox"),
                                QStringLiteral("Draft"), QStringLiteral("Queue"), QStringLiteral("Trash")})
        EXPECT_TRUE(pop->localStore()->folderForName(name)->exists()) << name.toStdString();
    EXPECT_FALSE(pop->localStore()->folderForName(QStringLiteral("Remote"))->exists());
    EXPECT_TRUE(manager->accountAtIndex(1)->localStore()->folderForName(QStringLiteral("Trash"))->exists());

    ASSERT_TRUE(manager->saveChanges());
    EXPECT_EQ(defaults().objectForKey(QStringLiteral("Accounts")).toList().size(), 2)
        << "what could not be loaded is dropped";
    EXPECT_EQ(manager->accountOfClass(QStringLiteral("ZPOP3Account"), 0), pop);
    EXPECT_EQ(zRaisedName([&] { manager->accountOfClass(QStringLiteral("ZPOP3Account"), 1); }),
              NSRangeException);
    EXPECT_EQ(manager->accountOfClass(QString(), 0), nullptr);
}

TEST_F(ZAccountsTest, NewAccountsGetFreeFolderNames)
{
    ASSERT_TRUE(QDir().mkpath(dataFolder() + QStringLiteral("/POPAccount 0")));
    auto manager = ZAccountManager::sharedAccountManager();
    auto first = std::make_shared<ZPOP3Account>(pop3Settings(QStringLiteral("A")));
    auto second = std::make_shared<ZPOP3Account>(pop3Settings(QStringLiteral("B")));
    auto local = std::make_shared<ZLocalAccount>(QVariantMap{{QStringLiteral("Name"), QStringLiteral("L")}});
    EXPECT_EQ(first->localStore(), nullptr) << "no identifier, no folder";
    manager->addAccount(first);
    manager->addAccount(second);
    manager->addAccount(local);
    EXPECT_EQ(first->directoryName(), QStringLiteral("POPAccount 1"));
    EXPECT_EQ(second->directoryName(), QStringLiteral("POPAccount 2"));
    EXPECT_EQ(local->directoryName(), QStringLiteral("LocalAccount 0"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^POPAccount 1\\.[0-9]+$")).match(first->identifier()).hasMatch());
    ASSERT_TRUE(first->localStore());
    EXPECT_TRUE(QFileInfo(dataFolder() + QStringLiteral("/POPAccount 1/Inbox")).exists() ||
                first->localStore()->folderForName(QStringLiteral("Inbox"))->exists());

    // A symbolic link in an account's place is removed, never followed.
    ZTempDir outside;
    ASSERT_TRUE(QFile::link(outside.path(), dataFolder() + QStringLiteral("/LocalAccount 0")));
    QFile keep(outside.filePath(QStringLiteral("keep")));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    auto linked = std::make_shared<ZLocalAccount>(
        QVariantMap{{QStringLiteral("UniqueID"), QStringLiteral("LocalAccount 0.5")}});
    ASSERT_TRUE(linked->localStore());
    EXPECT_TRUE(linked->deleteAccount());
    EXPECT_FALSE(QFileInfo(dataFolder() + QStringLiteral("/LocalAccount 0")).exists());
    EXPECT_TRUE(QFileInfo::exists(outside.filePath(QStringLiteral("keep"))));
}

TEST_F(ZAccountsTest, IMAPAccountKeepsTheMirrorAndPOPTheLocalStore)
{
    auto manager = ZAccountManager::sharedAccountManager();
    auto imap = std::make_shared<ZIMAPAccount>(QVariantMap{{QStringLiteral("Name"), QStringLiteral("Work")}});
    auto pop = std::make_shared<ZPOP3Account>(pop3Settings(QStringLiteral("Home")));
    manager->addAccount(imap);
    manager->addAccount(pop);

    const auto mirror = std::dynamic_pointer_cast<ZOLocalStore>(imap->localStore());
    ASSERT_TRUE(mirror) << "an IMAP account's local store is the mirror";
    ASSERT_FALSE(imap->directoryPath().isEmpty());
    EXPECT_EQ(QDir(mirror->path()).canonicalPath(), QDir(imap->directoryPath()).canonicalPath());
    EXPECT_TRUE(mirror->isConnected());
    EXPECT_EQ(ZAccount::accountOfStore(*mirror), imap);

    const auto local = pop->localStore();
    EXPECT_TRUE(std::dynamic_pointer_cast<ZLocalStore>(local));
    EXPECT_FALSE(std::dynamic_pointer_cast<ZOLocalStore>(local));
    EXPECT_TRUE(local->folderForName(QStringLiteral("Inbox"))->exists());

    // Deleting the account empties and removes its folder through the mirror.
    const QString folder = imap->directoryPath();
    ASSERT_TRUE(mirror->folderForName(QStringLiteral("INBOX"))->createWithType(ZFolder::HoldsMessages));
    EXPECT_TRUE(imap->deleteAccount());
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(ZAccountsTest, ManagerMovesAndRemovesWithNotices)
{
    auto manager = ZAccountManager::sharedAccountManager();
    QList<std::shared_ptr<ZAccount>> list;
    for (const char *name : {"first", "second", "third"}) {
        list << std::make_shared<ZLocalAccount>(QVariantMap{{QStringLiteral("Name"), QString::fromLatin1(name)}});
        manager->addAccount(list.last());
    }
    auto names = [&] {
        QStringList n;
        for (const auto &a : manager->accounts())
            n << a->name();
        return n.join(QLatin1Char(' '));
    };
    ZNameRecorder recorder({ZAccountManagerDidChangeNotification, ZAccountManagerDidRemoveAccountNotification});
    manager->moveAccountAtIndex(0, 2);
    EXPECT_EQ(names(), QStringLiteral("second first third"));
    manager->moveAccountAtIndex(2, 0);
    EXPECT_EQ(names(), QStringLiteral("third second first"));
    EXPECT_EQ(zRaisedName([&] { manager->moveAccountAtIndex(0, 4); }), NSRangeException);
    manager->removeAccount(list[1]);
    manager->removeAccount(list[1]);
    EXPECT_EQ(names(), QStringLiteral("third first"));
    EXPECT_EQ(recorder.seen,
              (QStringList{ZAccountManagerDidChangeNotification, ZAccountManagerDidChangeNotification,
                           ZAccountManagerDidRemoveAccountNotification,
                           ZAccountManagerDidRemoveAccountNotification}));
}

TEST_F(ZAccountsTest, OldLayoutBecomesAccountsSharingANewServer)
{
    const QByteArray scrambled =
        zm::dataByEncryptingWithKey(QStringLiteral("smtp secret"), QStringLiteral("smtp.example.org"));
    auto old = [&](const QString &name, const QString &id) {
        return storedAccount(
            QStringLiteral("ZPOP3Account"),
            {{QStringLiteral("General"),
              QVariantMap{{QStringLiteral("Name"), name},
                          {QStringLiteral("UniqueID"), id},
                          {QStringLiteral("UsePOPBeforSMTP"), true}}},
             {QStringLiteral("Sending"),
              QVariantMap{{QStringLiteral("HostName"), QStringLiteral("smtp.example.org")},
                          {QStringLiteral("UserName"), QStringLiteral("sender")},
                          {QStringLiteral("Password"), scrambled},
                          {QStringLiteral("SavePassword"), true},
                          {QStringLiteral("EmailAddress"), QStringLiteral("me@example.org")}}},
             {QStringLiteral("Receiving"), QVariantMap{{QStringLiteral("HostName"), QStringLiteral("pop.example.org")}}}});
    };
    defaults().setObject(QVariantList{old(QStringLiteral("One"), QStringLiteral("POPAccount 0.1")),
                                      old(QStringLiteral("Two"), QStringLiteral("POPAccount 1.1"))},
                         QStringLiteral("Accounts"));
    auto manager = ZAccountManager::sharedAccountManager();
    ASSERT_EQ(manager->numberOfAccounts(), 2);
    auto one = std::dynamic_pointer_cast<ZMailAccount>(manager->accountAtIndex(0));
    auto two = std::dynamic_pointer_cast<ZMailAccount>(manager->accountAtIndex(1));
    ASSERT_TRUE(one && two && one->SMTPServer());
    EXPECT_EQ(one->SMTPServer(), two->SMTPServer());
    EXPECT_EQ(ZSMTPServerManager::sharedSMTPServerManager()->numberOfSMTPServers(), 1);
    const auto server = one->SMTPServer();
    EXPECT_EQ(server->authType(), 1);
    EXPECT_EQ(server->accountIdentifierForAuthentication(), one->identifier());
    EXPECT_EQ(one->sendingProperty()->addrSpec(), QStringLiteral("me@example.org"));
    EXPECT_EQ(itemPassword(QStringLiteral("smtp://sender@smtp.example.org:25")), QStringLiteral("smtp secret"));

    // "Accounts" was rewritten in the current layout, without passwords.
    const QVariantList stored = defaults().objectForKey(QStringLiteral("Accounts")).toList();
    ASSERT_EQ(stored.size(), 2);
    const QVariantMap properties = stored[0].toMap().value(QStringLiteral("Properties")).toMap();
    EXPECT_FALSE(properties.contains(QStringLiteral("General")));
    EXPECT_EQ(properties.value(QStringLiteral("SMTPServer")).toString(), server->identifier());
    EXPECT_FALSE(storesAPassword());
}

TEST_F(ZAccountsTest, SessionKeepsPasswordsWhereTheyBelong)
{
    auto manager = ZAccountManager::sharedAccountManager();
    auto servers = ZSMTPServerManager::sharedSMTPServerManager();
    auto server = std::make_shared<ZSMTPServer>();
    server->setHostName(QStringLiteral("smtp.example.org"));
    servers->addSMTPServer(server);
    auto account = std::make_shared<ZPOP3Account>(pop3Settings(
        QStringLiteral("Mail"), {{QStringLiteral("HostName"), QStringLiteral("pop.example.org")}}));
    account->setSMTPServer(server);
    manager->addAccount(account);
    const ZURL smtp = ZURL::fromString(QStringLiteral("smtp://x@smtp.example.org:25"));

    // The server logs in on its own: the password is the server's.
    server->setAuthType(2);
    server->setUsesSameSettingsAsReceiving(false);
    account->setPasswordInfo(std::make_shared<ZPasswordInfo>(QStringLiteral("s"), QStringLiteral("sp"), false), smtp);
    EXPECT_EQ(server->password(), QStringLiteral("sp"));
    EXPECT_EQ(server->userName(), QStringLiteral("s"));

    // It shares the receiving settings: they take it.
    server->setUsesSameSettingsAsReceiving(true);
    account->setPasswordInfo(std::make_shared<ZPasswordInfo>(QStringLiteral("r"), QStringLiteral("rp"), false), smtp);
    EXPECT_EQ(account->receivingProperty()->password(), QStringLiteral("rp"));
    EXPECT_EQ(server->password(), QStringLiteral("sp"));
    EXPECT_EQ(account->passwordInfoForURL(smtp)->password(), QStringLiteral("rp"));

    ZLogCapture log;
    account->setPasswordInfo(std::make_shared<ZPasswordInfo>(QStringLiteral("i"), QStringLiteral("secret!"), false),
                             ZURL::fromString(QStringLiteral("imap://i:secret!@h:143")));
    EXPECT_TRUE(log.contains(QStringLiteral("unknown scheme imap")));
    EXPECT_FALSE(log.lines().join(QLatin1Char('\n')).contains(QStringLiteral("secret!")));
}

TEST_F(ZAccountsTest, ServerListIdentifiersNoticesAndRemovedAccounts)
{
    defaults().setObject(QVariantList{QVariantMap{{QStringLiteral("Identifier"), QStringLiteral("7")},
                                                  {QStringLiteral("CreateMessageID"), true},
                                                  {QStringLiteral("AuthType"), 2},
                                                  {QStringLiteral("AccountIdentifierForAuthentication"),
                                                   QStringLiteral("POPAccount 3.1")}},
                                      QStringLiteral("not a server")},
                         QStringLiteral("SMTPServers"));
    auto servers = ZSMTPServerManager::sharedSMTPServerManager();
    ASSERT_EQ(servers->numberOfSMTPServers(), 1);
    EXPECT_FALSE(defaults().objectForKey(QStringLiteral("SMTPServers")).toList()[0].toMap().contains(
        QStringLiteral("CreateMessageID")));

    auto a = std::make_shared<ZSMTPServer>();
    auto b = std::make_shared<ZSMTPServer>();
    servers->addSMTPServer(a);
    servers->addSMTPServer(b);
    EXPECT_EQ(b->identifier().toLongLong(), a->identifier().toLongLong() + 1);

    ZNameRecorder recorder({ZSMTPServerManagerDidRemoveServerNotification,
                            ZSMTPServerManagerDidChangeServersNotification});
    auto listed = servers->SMTPServers();
    servers->setSMTPServers(listed);
    EXPECT_TRUE(recorder.seen.isEmpty());
    servers->setSMTPServers({listed[2], listed[0], listed[1]});
    EXPECT_EQ(recorder.seen, QStringList{ZSMTPServerManagerDidChangeServersNotification});
    servers->removeSMTPServer(std::make_shared<ZSMTPServer>());
    EXPECT_EQ(recorder.seen.last(), ZSMTPServerManagerDidRemoveServerNotification);

    servers->setDefaultSMTPServer(a);
    EXPECT_EQ(servers->defaultSMTPServer(), a);
    servers->setDefaultSMTPServer(nullptr);
    EXPECT_FALSE(defaults().objectForKey(QStringLiteral("DefaultSMTPServerIdentifier")).isValid());

    // Removing the authentication account turns the server's authentication off.
    auto gone = std::make_shared<ZLocalAccount>(
        QVariantMap{{QStringLiteral("UniqueID"), QStringLiteral("POPAccount 3.1")}});
    ZAccountManager::sharedAccountManager()->removeAccount(gone);
    const auto seven = servers->SMTPServerWithIdentifier(QStringLiteral("7"));
    EXPECT_EQ(seven->authType(), 0);
    EXPECT_TRUE(seven->accountIdentifierForAuthentication().isEmpty());
    EXPECT_EQ(defaults().objectForKey(QStringLiteral("SMTPServers")).toList()[0].toMap().value(QStringLiteral("AuthType")).toLongLong(), 0);
}

TEST_F(ZAccountsTest, TransportTakesTheServersSettings)
{
    struct Row {
        const char *name;
        qint64 authType;
        bool certifies;
        bool usesAuth;
        qint64 notify, ret;
    };
    const Row rows[] = {
        {"no delivery status asked", 2, false, true, 0, 0},
        {"delivery status asked", 0, true, false, 5, 1},
        {"a login to the receiving server is no SMTP authentication", 1, false, false, 0, 0},
    };
    auto account = std::make_shared<ZPOP3Account>(pop3Settings(QStringLiteral("M")));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ZSMTPServer server;
        server.setHostName(QStringLiteral("smtp.example.org"));
        server.setAuthType(row.authType);
        server.setCertifiesDelivery(row.certifies);
        server.setNotifyOptions(5);
        server.setReturnOption(1);
        server.setEnvelopeFrom(QStringLiteral("bounce@example.org"));
        server.setDomainName(QStringLiteral("client.example.org"));
        server.setSendsWithoutMessageID(true);
        auto transport = server.SMTPTransportWithAccount(account);
        EXPECT_EQ(transport->usesAuth(), row.usesAuth);
        EXPECT_EQ(transport->notifyOptions(), row.notify);
        EXPECT_EQ(transport->returnOption(), row.ret);
        EXPECT_EQ(transport->addrSpec(), QStringLiteral("bounce@example.org"));
        EXPECT_EQ(transport->domainName(), QStringLiteral("client.example.org"));
        EXPECT_TRUE(transport->sendsWithoutMessageID());
        EXPECT_EQ(transport->session().get(), static_cast<ZSession *>(account.get()));
    }
    ZSMTPServer server;
    server.setCertifiesDelivery(false);
    server.setNotifyOptions(7);
    server.setReturnOption(2);
    EXPECT_TRUE(server.properties().isEmpty()) << "defaults are not stored";
}

TEST_F(ZAccountsTest, SenderIdentityAddressesAndMatches)
{
    ZSendingProperty identity({{QStringLiteral("FullUserNames"), QVariantList{QStringLiteral("Ann"), QStringLiteral("A. N.")}},
                               {QStringLiteral("EmailAddresses"),
                                QVariantList{QStringLiteral("ann@a.example"), QStringLiteral("Ann@B.example"),
                                             QStringLiteral("ann@c.example")}},
                               {QStringLiteral("HeaderFieldContainedMe"), 2}});
    EXPECT_EQ(identity.displayName(), QStringLiteral("Ann"));
    EXPECT_EQ(identity.defaultBcc(), QStringLiteral("ann@a.example"));
    EXPECT_FALSE(identity.properties().contains(QStringLiteral("HeaderFieldContainedMe")));
    const ZInetAddressList all = identity.addresses();
    ASSERT_EQ(all.size(), 6);
    EXPECT_EQ(all[2]->addrSpec(), QStringLiteral("ann@c.example"));
    EXPECT_EQ(all[2]->displayName(), QStringLiteral("Ann"));
    EXPECT_EQ(all[3]->displayName(), QStringLiteral("A. N."));

    const auto match = identity.addressCommonWithAddress(
        ZInetAddress::initMailboxWithAddrSpec(QStringLiteral("ann@b.EXAMPLE"), QStringLiteral("Someone")));
    ASSERT_TRUE(match);
    EXPECT_EQ(match->addrSpec(), QStringLiteral("Ann@B.example"));
    EXPECT_EQ(match->displayName(), QStringLiteral("Ann"));
    EXPECT_FALSE(identity.addressCommonWithAddress(
        ZInetAddress::initMailboxWithAddrSpec(QStringLiteral("bob@a.example"), QString())));
    identity.setDefaultCc(QStringLiteral(""));
    EXPECT_FALSE(identity.properties().contains(QStringLiteral("DefaultCc")));
}

TEST_F(ZAccountsTest, AccountTermsFollowTheAccountByIdentifierThenName)
{
    auto manager = ZAccountManager::sharedAccountManager();
    auto first = std::make_shared<ZPOP3Account>(pop3Settings(QStringLiteral("Home")));
    auto other = std::make_shared<ZLocalAccount>(QVariantMap{{QStringLiteral("Name"), QStringLiteral("Other")}});
    manager->addAccount(first);
    manager->addAccount(other);
    ASSERT_TRUE(first->localStore()) << "its folder now takes its name";
    auto term = ZAccountTerm::termWithAccount(first);

    const QByteArray archive = ZArchiver::archivedDataWithRootObject(term);
    auto copy = zObject<ZAccountTerm>(ZUnarchiver::unarchiveObjectWithData(archive));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->identifier(), first->identifier());
    EXPECT_EQ(copy->name(), QStringLiteral("Home"));
    EXPECT_FALSE(ZAccountTerm().account()) << "a term of no account matches nothing";

    // Removed and made again under its name: the term finds the new one.
    manager->removeAccount(first);
    auto again = std::make_shared<ZPOP3Account>(pop3Settings(QStringLiteral("Home")));
    manager->addAccount(again);
    ASSERT_NE(again->identifier(), first->identifier());
    EXPECT_EQ(term->account(), again);
    EXPECT_EQ(term->identifier(), again->identifier());

    auto accountsTerm = ostrel::accountsTermWithAccounts({again, other});
    EXPECT_TRUE(ostrel::isAccountsTerm(accountsTerm));
    EXPECT_FALSE(ostrel::isAccountsTerm(ZOrTerm::termWithTerms(ZSearchTermList{})));
    EXPECT_FALSE(ostrel::isAccountsTerm(ZOrTerm::termWithTerm(
        ZAccountTerm::termWithAccount(again), ZSubjectTerm::termWithPattern(QStringLiteral("x"), ZStringTerm::Contains))));
    manager->removeAccount(other);
    EXPECT_EQ(ostrel::accountsOfTerm(accountsTerm), (QList<std::shared_ptr<ZAccount>>{again}));

    // Messages: by session, else by the account's own addresses.
    again->sendingProperty()->setAddrSpec(QStringLiteral("me@home.example"));
    auto message = std::make_shared<ZMessage>(
        nullptr, QByteArray("From: x@y.example\r\nTo: a@b.example\r\nCc: me@home.example\r\n\r\nbody\r\n"));
    EXPECT_FALSE(term->matchesMessage(message));
    EXPECT_EQ(ostrel::mailAccount(message), again);
    auto own = std::make_shared<ZMessage>(again->sessionPointer(), QByteArray("Subject: s\r\n\r\n"));
    EXPECT_TRUE(term->matchesMessage(own));
}

TEST_F(ZAccountsTest, MessageIDBodiesHaveTheirForm)
{
    const QRegularExpression form(QStringLiteral("^[0-9]{20}\\.[0-9a-f]{8}@(.+)$"));
    const auto withDomain = form.match(ostrel::uniqueStringWithAddrSpec(QStringLiteral("me@example.org")));
    ASSERT_TRUE(withDomain.hasMatch());
    EXPECT_EQ(withDomain.captured(1), QStringLiteral("example.org"));
    const auto none = form.match(ostrel::uniqueStringWithAddrSpec(QString()));
    ASSERT_TRUE(none.hasMatch());
    EXPECT_FALSE(none.captured(1).isEmpty());
    EXPECT_NE(ostrel::uniqueStringWithAddrSpec(QStringLiteral("me@example.org")),
              ostrel::uniqueStringWithAddrSpec(QStringLiteral("me@example.org")));
}

TEST_F(ZAccountsTest, ReservedFoldersFollowWhereTheAccountKeepsThem)
{
    auto manager = ZAccountManager::sharedAccountManager();
    auto keeper = std::make_shared<ZLocalAccount>(QVariantMap{{QStringLiteral("Name"), QStringLiteral("Keeper")}});
    auto pop = std::make_shared<ZPOP3Account>(pop3Settings(QStringLiteral("Pop")));
    manager->addAccount(keeper);
    manager->addAccount(pop);
    pop->setOutboxAccount(keeper);
    EXPECT_EQ(pop->outboxAccount(), keeper);

    QStringList reserved;
    for (const ZReservedFolder &entry : pop->reservedFolderInformation())
        reserved << entry.name + (entry.creates ? QString() : QStringLiteral("?"));
    EXPECT_EQ(reserved, (QStringList{"Inbox", "Draft", "Queue", "Trash", "Remote?"}));
    EXPECT_FALSE(pop->isReservedFolderName(QStringLiteral("Outbox")));
    EXPECT_EQ(pop->displayNameForFolderNamed(QStringLiteral("Outbox")), QStringLiteral("Outbox"));
    EXPECT_TRUE(pop->isReservedFolderName(QStringLiteral("Remote")));
    EXPECT_EQ(pop->fullDisplayNameForFolderNamed(QStringLiteral("Inbox/Work/2024")),
              QStringLiteral("Inbox/Work/2024"));
    EXPECT_EQ(ZAccount::accountOfStore(*pop->POP3Store()), pop);

    // The holder gone, the account holds its Outbox again.
    manager->removeAccount(keeper);
    EXPECT_TRUE(pop->isReservedFolderName(QStringLiteral("Outbox")));
    EXPECT_EQ(pop->outboxAccount(), pop);

    // A reserved folder of another type is made again with the listed type.
    auto store = pop->localStore();
    ASSERT_TRUE(store);
    auto trash = store->folderForName(QStringLiteral("Trash"));
    ASSERT_TRUE(trash->deleteFolder(true));
    ASSERT_TRUE(store->folderForName(QStringLiteral("Trash"))->createWithType(ZFolder::HoldsMessages));
    pop->initReservedFolders();
    EXPECT_EQ(store->folderForName(QStringLiteral("Trash"))->type(), ZFolder::HoldsMessages | ZFolder::HoldsFolders);

    pop->setTrashFolderName(QStringLiteral("Bin"));
    EXPECT_TRUE(pop->properties().contains(QStringLiteral("TrashFolderName")));
    pop->setTrashFolderName(QString());
    EXPECT_EQ(pop->trashFolderName(), QStringLiteral("Trash"));
    EXPECT_FALSE(pop->properties().contains(QStringLiteral("TrashFolderName")));
}

TEST_F(ZAccountsTest, DamagedSettingsLoadAsDefaults)
{
    const QVariantMap damaged{{QStringLiteral("Name"), 42},
                              {QStringLiteral("General"), QVariantList{1, 2}},
                              {QStringLiteral("Sending"), QStringLiteral("not a dictionary")},
                              {QStringLiteral("Receiving"), 7},
                              {QStringLiteral("SMTPServer"), QVariantList{}},
                              {QStringLiteral("InboxFolderName"), 3}};
    auto account = ZAccount::accountWithProperties<ZPOP3Account>(damaged);
    EXPECT_TRUE(account->name().isNull());
    EXPECT_EQ(account->inboxFolderName(), QStringLiteral("Inbox"));
    EXPECT_EQ(account->SMTPServer(), nullptr);
    EXPECT_EQ(account->receivingProperty()->URL().string(), QStringLiteral("pop://"));
    EXPECT_TRUE(account->addresses().isEmpty());
    EXPECT_EQ(account->localStore(), nullptr);
    EXPECT_EQ(ZSMTPServerManager::sharedSMTPServerManager()->numberOfSMTPServers(), 0)
        << "a General that is no dictionary is no old layout";
}
