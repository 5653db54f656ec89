// Scripting: which accounts check mail and send, element lookups, account
// properties that save the account list, GetURL opening a composer (and
// never anything a URL should not set), the same over a private session bus
// with D-Bus errors, and a second start's mailto URLs and mail check over the
// instance channel.
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/accounts/ZPOP3Account.h"
#include "Ostrel/app/ZAccountActions.h"
#include "Ostrel/app/ZApplicationLaunchPieces.h"
#include "Ostrel/app/ZInstanceChannel.h"
#include "Ostrel/core/ZAppController.h"
#include "Ostrel/scripting/service/ZScriptingFacade.h"
#include "Ostrel/scripting/service/ZScriptingService.h"
#include "Platform/core/ZNotificationQueue.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZPrivateBus.h"
#include "TestSupport/ZTempDir.h"
#include "TestSupport/ZTestWait.h"
#include "ZAccountsTestSupport.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZMessage/addresses/ZInetAddress.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/mime/ZBodyPart.h"
#include "ZMessage/mime/ZMultipart.h"
#include "ZRecordingCommandFactory.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFile>
#include <gtest/gtest.h>
#include <atomic>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Launch pieces that make nothing and show no window, so the fixture can create an application
// controller and then add just the accounts and facade it needs.
class ZScriptingPieces : public ZApplicationLaunchPieces {
public:
    void makeDocumentController() override {}
    void makeAccountManager() override {}
    void makeRuleManager() override {}
    void registerNoticeFolders() override {}
    QWidget *showNewMainWindow() override { return nullptr; }
};

// Reduces recipients of one type to their bare addresses, in message order, so that tests can
// compare plain string lists.
QStringList scriptingTestAddresses(const std::shared_ptr<ZMessage> &message, ZMessage::RecipientType type)
{
    QStringList texts;
    for (const auto &address : message->recipientsForType(type))
        texts << address->addrSpec();
    return texts;
}

// Puts the facade on top of four accounts and replaces what surrounds it: a recording factory
// notes the commands, and lambdas stand in for the composer, the current account, the open editors
// and the signatures. Tests call the facade, let posted jobs run, then compare what was recorded.
class ZScriptingServiceTest : public ZAccountsTest {
protected:
    void SetUp() override
    {
        ZAccountsTest::SetUp();
        controller = ZAppController::create(std::make_shared<ZScriptingPieces>());
        factory = std::make_shared<ZRecordingCommandFactory>();
        // The shared factory is process-wide; the recording one has to be in place before a test
        // asks for a check, and TearDown takes it out again.
        ZAccountCommandFactory::setSharedFactory(factory);
        actions = std::make_unique<ZAccountActions>();
        ZMiscProperty::sharedProperty()->setDisplaysProgressAutomatically(false);
        // The order in which the four accounts are added matters: element lists, indexes and the
        // saved account list are all compared in this order.
        included = add<ZPOP3Account>("Included", {});
        excluded = add<ZPOP3Account>("Excluded", {{"IncludeInSendAndReceiveAll", false}});
        // Offline as well as excluded from the general check, so it is checked only when a caller
        // names it.
        offline = add<ZIMAPAccount>("Offline", {{"IncludeInSendAndReceiveAll", false}, {"Online", false}});
        local = add<ZLocalAccount>("Local", {});
        // The pieces are given by position. The lambdas read the fixture's members when called, so
        // a test can clear currentAccount later and the facade sees the change.
        facade = std::make_unique<ZScriptingFacade>(ZScriptingFacade::Pieces{
            actions.get(),
            [this] { return currentAccount; },
            [this](const std::shared_ptr<ZMessage> &message, const std::shared_ptr<ZMailAccount> &account) {
                // The two lists grow together: composedFor[i] is the account with which
                // composed[i] was opened.
                composed << message;
                composedFor << account;
            },
            [] { return QStringList{"New Message", "Re: Lunch"}; },
            {},
            [] { return QList<ZScriptingSignature>{{"sig-1", "Work"}}; }});
        currentAccount = included;
    }
    void TearDown() override
    {
        // The facade goes first because it holds a raw pointer to actions and lambdas that refer
        // to this fixture.
        facade.reset();
        composed.clear();
        composedFor.clear();
        currentAccount.reset();
        included.reset();
        excluded.reset();
        offline.reset();
        local.reset();
        actions.reset();
        // Waiting jobs are dropped first, then running ones are given time to end. Both come
        // before the recording factory is removed, since a job could still ask it for a command.
        ZJobCenter::defaultCenter()->removeAllWaitingJobs();
        zServeUntil([] { return !ZJobCenter::defaultCenter()->hasRunningJobs(); });
        zRemoveProgressRows();
        ZMiscProperty::sharedProperty()->setDisplaysProgressAutomatically(true);
        ZAccountCommandFactory::setSharedFactory(nullptr);
        controller.reset();
        // Flushed after the controller is gone and before the base class tears down, so notices
        // queued during the test are not left for the next one.
        ZNotificationQueue::defaultQueue().flush();
        ZAccountsTest::TearDown();
    }

    template <typename Account>
    std::shared_ptr<Account> add(const QString &name, QVariantMap properties)
    {
        // insert replaces an existing key, so the name argument wins over a "Name" in the
        // properties.
        properties.insert(QStringLiteral("Name"), name);
        auto account = ZAccount::accountWithProperties<Account>(properties);
        ZAccountManager::sharedAccountManager()->addAccount(account);
        return account;
    }
    // GetURL's answer, once it came.
    ZScriptingError getURL(const QString &url, const QStringList &attaching = {})
    {
        // The answer may come during the call or later from a job, so it is kept as an optional
        // and events are served until it is set.
        std::optional<ZScriptingError> answer;
        facade->getURL(url, attaching, [&answer](const ZScriptingError &error) { answer = error; });
        EXPECT_TRUE(zServeUntil([&answer] { return answer.has_value(); }));
        // If no answer came, the result carries an error name that the facade's own error
        // constants do not use in these tests.
        return answer.value_or(ZScriptingError{"no answer", {}});
    }
    // The commands made once the posted jobs have run.
    QStringList madeCommands()
    {
        zServeUntil([] { return !ZJobCenter::defaultCenter()->hasRunningJobs(); });
        // Taking the list also empties it, so each call returns the commands made since the
        // previous one.
        return std::exchange(factory->made, {});
    }

    std::shared_ptr<ZAppController> controller;
    std::shared_ptr<ZRecordingCommandFactory> factory;
    std::unique_ptr<ZAccountActions> actions;
    std::unique_ptr<ZScriptingFacade> facade;
    std::shared_ptr<ZPOP3Account> included, excluded;
    std::shared_ptr<ZIMAPAccount> offline;
    std::shared_ptr<ZLocalAccount> local;
    std::shared_ptr<ZMailAccount> currentAccount;
    QList<std::shared_ptr<ZMessage>> composed;
    QList<std::shared_ptr<ZMailAccount>> composedFor;
};

TEST_F(ZScriptingServiceTest, ChecksTheIncludedAccountsOrTheOnesNamed)
{
    // An empty list of identifiers stands for the accounts included in the general check. The
    // returned error converts to bool, so EXPECT_FALSE means success throughout these tests.
    EXPECT_FALSE(facade->checkMail({}, false));
    EXPECT_EQ(madeCommands(), QStringList({"check:Included"}));

    // Named: also an offline and an excluded account; a local one is no
    // mail account and is dropped.
    EXPECT_FALSE(facade->checkMail({offline->identifier(), excluded->identifier(), local->identifier()}, false));
    // The commands follow the order in which the accounts were named, not the order in which they
    // were added.
    EXPECT_EQ(madeCommands(), QStringList({"check:Offline", "check:Excluded"}));

    // One identifier of no account: nothing at all is checked.
    const ZScriptingError error = facade->checkMail({included->identifier(), "POPAccount 99.1"}, true);
    // The identifiers are resolved before anything starts: the first one is valid, yet no command
    // for it appears below.
    EXPECT_EQ(error.name, ZScriptingFacade::noSuchAccountError);
    EXPECT_TRUE(error.text.contains("POPAccount 99.1"));
    EXPECT_EQ(facade->sendQueuedMail({"nobody"}).name, ZScriptingFacade::noSuchAccountError);
    EXPECT_EQ(madeCommands(), QStringList());

    // An empty queue sends nothing.
    EXPECT_FALSE(facade->sendQueuedMail({}));
    // Passing true adds no send command here, as the recorded list below holds just the check.
    EXPECT_FALSE(facade->checkMail({excluded->identifier()}, true));
    EXPECT_EQ(madeCommands(), QStringList({"check:Excluded"}));
}

TEST_F(ZScriptingServiceTest, FindsElementsByIndexNameAndIdentifier)
{
    EXPECT_EQ(facade->elements("accounts"), QStringList({included->identifier(), excluded->identifier(),
                                                         offline->identifier(), local->identifier()}));
    // The local account is an account but no mail account, so it is in the list above and missing
    // from this one.
    EXPECT_EQ(facade->elements("mailAccounts"),
              QStringList({included->identifier(), excluded->identifier(), offline->identifier()}));
    EXPECT_EQ(facade->elements("popAccounts"), QStringList({included->identifier(), excluded->identifier()}));
    EXPECT_EQ(facade->elements("localAccounts"), QStringList({local->identifier()}));
    EXPECT_EQ(facade->elements("messageEditors"), QStringList({"New Message", "Re: Lunch"}));
    EXPECT_EQ(facade->elements("signatures"), QStringList({"sig-1"}));

    struct Case {
        QString found, expected;
    };
    // There are two POP accounts, so index 1 finds the second and index 2 is past the end. A bad
    // index, an unknown key and an unknown name each give an empty string rather than an error.
    // "Offline" is found by name under "accounts" but not under "popAccounts", because it is an
    // IMAP account.
    const Case cases[] = {
        {facade->elementAtIndex("popAccounts", 1), excluded->identifier()},
        {facade->elementAtIndex("popAccounts", 2), QString()},
        {facade->elementAtIndex("accounts", -1), QString()},
        {facade->elementAtIndex("messageEditors", 1), "Re: Lunch"},
        {facade->elementAtIndex("noSuchKey", 0), QString()},
        {facade->elementWithName("accounts", "Offline"), offline->identifier()},
        {facade->elementWithName("popAccounts", "Offline"), QString()},
        {facade->elementWithName("messageEditors", "New Message"), "New Message"},
        {facade->elementWithName("signatures", "Work"), "sig-1"},
        // By identifier the kind of the key is not tested.
        {facade->elementWithUniqueID("popAccounts", offline->identifier()), offline->identifier()},
        {facade->elementWithUniqueID("localAccounts", "nobody"), QString()},
        {facade->elementWithUniqueID("messageEditors", "New Message"), QString()},
        {facade->elementWithUniqueID("signatures", "sig-1"), "sig-1"},
    };
    // QString compares null and empty as equal, so these cases do not tell the two apart.
    for (const Case &c : cases)
        EXPECT_EQ(c.found, c.expected);
}

TEST_F(ZScriptingServiceTest, AccountPropertiesAndTheirChangesAreSaved)
{
    ZScriptingError error;
    EXPECT_EQ(facade->accountProperty(offline->identifier(), "accountName", &error).toString(), "Offline");
    EXPECT_EQ(facade->accountProperty(offline->identifier(), "isActive", &error), QVariant(false));
    // An account that was never checked answers with an empty string, not with an invalid variant.
    EXPECT_EQ(facade->accountProperty(offline->identifier(), "lastChecked", &error), QVariant(QString("")));
    // One error object served the three reads above, so this single check covers them together.
    EXPECT_FALSE(error);
    // The same property was readable on the IMAP account; a local account does not have it.
    facade->accountProperty(local->identifier(), "isActive", &error);
    EXPECT_EQ(error.name, ZScriptingFacade::noSuchPropertyError);

    EXPECT_FALSE(facade->setAccountProperty(included->identifier(), "accountName", QString("Renamed")));
    EXPECT_EQ(included->name(), "Renamed");
    // The change must reach the saved defaults as well as the object. The list is written whole,
    // four entries, with the renamed account still first.
    const QVariantList saved = defaults().objectForKey("Accounts").toList();
    ASSERT_EQ(saved.size(), 4);
    EXPECT_EQ(saved[0].toMap().value("Properties").toMap().value("Name"), "Renamed");

    EXPECT_FALSE(facade->setAccountProperty(excluded->identifier(), "shouldAutoCheck", true));
    // The scripted property shouldAutoCheck is the account's inclusion in the general check under
    // another name.
    EXPECT_TRUE(excluded->includesInSendAndReceiveAll());

    struct Bad {
        QString identifier, key;
        QVariant value;
        QString error;
    };
    // Covers the ways a change is refused: a key that cannot be set, a key this kind of account
    // lacks, a value of the wrong type, an empty name and an unknown account. The string "yes" is
    // not converted to a boolean.
    const Bad bad[] = {
        {included->identifier(), "uniqueID", QString("x"), ZScriptingFacade::noSuchPropertyError},
        {local->identifier(), "isActive", true, ZScriptingFacade::noSuchPropertyError},
        {included->identifier(), "accountName", 7, ZScriptingFacade::invalidValueError},
        {included->identifier(), "accountName", QString(), ZScriptingFacade::invalidValueError},
        {included->identifier(), "isActive", QString("yes"), ZScriptingFacade::invalidValueError},
        {"nobody", "accountName", QString("x"), ZScriptingFacade::noSuchAccountError},
    };
    for (const Bad &b : bad)
        EXPECT_EQ(facade->setAccountProperty(b.identifier, b.key, b.value).name, b.error) << b.key.toStdString();
    // A refused change leaves the account as it was: the name set earlier stays, and it is still
    // online.
    EXPECT_EQ(included->name(), "Renamed");
    EXPECT_TRUE(included->isOnline());
}

TEST_F(ZScriptingServiceTest, GetURLOpensAComposerWithWhatTheURLMayGive)
{
    ZLogCapture log;
    // The raw space in the subject is accepted. The body is given twice and the last one wins, so
    // the text is "y".
    EXPECT_FALSE(getURL("mailto:a@example.org?subject=Hello World&cc=b@example.org&bcc=c@example.org&body=x&body=y"));
    ASSERT_EQ(composed.size(), 1);
    const std::shared_ptr<ZMessage> hello = composed[0];
    EXPECT_EQ(composedFor[0], included);
    EXPECT_EQ(scriptingTestAddresses(hello, ZMessage::To), QStringList({"a@example.org"}));
    EXPECT_EQ(scriptingTestAddresses(hello, ZMessage::Cc), QStringList({"b@example.org"}));
    EXPECT_EQ(scriptingTestAddresses(hello, ZMessage::Bcc), QStringList({"c@example.org"}));
    EXPECT_EQ(hello->subject(), "Hello World");
    EXPECT_EQ(hello->contentObject().toString(), "y");

    // "%0D%0A" decodes to a line break, which must not start a new header. X-Evil is left out
    // altogether, so its Bcc text has no effect. In keywords the break is removed: "k", then "X:
    // 1", gives "kX: 1". The references decode to two bracketed identifiers with the space between
    // them kept.
    EXPECT_FALSE(getURL("mailto:a@example.org?X-Evil=1%0D%0ABcc:%20d@example.org&keywords=k%0D%0AX:%201"
                        "&references=%3Cr1@x%3E%20%3Cr2@x%3E"));
    ASSERT_EQ(composed.size(), 2);
    EXPECT_TRUE(composed[1]->headerForName("X-Evil").isNull());
    EXPECT_TRUE(composed[1]->recipientsForType(ZMessage::Bcc).isEmpty());
    EXPECT_EQ(composed[1]->headerForName("Keywords"), "kX: 1");
    EXPECT_EQ(composed[1]->headerForName("References"), "<r1@x> <r2@x>");

    struct Failure {
        QString url;
        QString text;
    };
    // The URL is quoted back in the message as it was given. A null URL has a message and number
    // of its own.
    const Failure failures[] = {
        {"https://example.org/a b",
         "-30773: URL 'https://example.org/a b' format is invalid: must be fully qualified (mailto: [to] [headers])"},
        {QString(), "-1715: NO URL to open was specified"},
    };
    for (const Failure &f : failures) {
        const ZScriptingError error = getURL(f.url);
        EXPECT_EQ(error.name, ZScriptingFacade::scriptError);
        EXPECT_EQ(error.text, f.text);
    }
    // The facade asks for the current account on each call, so clearing it here is enough. A valid
    // URL then fails, and no composer is opened.
    currentAccount.reset();
    EXPECT_EQ(getURL("mailto:a@example.org").name, ZScriptingFacade::noMailAccountError);
    EXPECT_EQ(composed.size(), 2);
}

TEST_F(ZScriptingServiceTest, AttachesFilesReadOffTheMainThreadAllOrNone)
{
    ZTempDir folder;
    const QString file = folder.filePath("notes.txt");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("notes\n");
    out.close();
    const QString fifo = folder.filePath("fifo");
    // Opening a FIFO for reading normally blocks until a writer appears, and this test never
    // provides one.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Two gigabytes that take no room on the disk.
    const QString huge = folder.filePath("huge.bin");
    // truncate needs an existing file; the temporary QFile creates it and closes it at the end of
    // the statement.
    ASSERT_TRUE(QFile(huge).open(QIODevice::WriteOnly));
    // The cast is needed because 2 << 30 is 2147483648, one more than a 32-bit int can hold.
    ASSERT_EQ(::truncate(QFile::encodeName(huge).constData(), qint64(2) << 30), 0);

    // The body, a line break, the file. The answer waits for the job: the
    // main thread goes on serving events meanwhile.
    std::optional<ZScriptingError> answer;
    // Called directly and not through the helper, which would serve events and so hide the state
    // checked in the next two lines.
    facade->getURL("mailto:a@example.org?body=Hi", {file},
                   [&answer](const ZScriptingError &error) { answer = error; });
    // Nothing has been served yet, so neither an answer nor a composer may exist; an answer here
    // would mean the file was read during the call.
    EXPECT_FALSE(answer.has_value());
    EXPECT_TRUE(composed.isEmpty());
    ASSERT_TRUE(zServeUntil([&answer] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
    ASSERT_EQ(composed.size(), 1);
    const auto multipart = zObject<ZMultipart>(composed[0]->contentObject());
    ASSERT_TRUE(multipart);
    // One attachment makes three parts, since the line break between the text and the file is a
    // part of its own.
    ASSERT_EQ(multipart->numberOfBodyParts(), 3);
    EXPECT_EQ(multipart->bodyPartAtIndex(0)->contentObject().toString(), "Hi");
    EXPECT_EQ(multipart->bodyPartAtIndex(1)->contentObject().toString(), "\r\n");
    EXPECT_EQ(multipart->bodyPartAtIndex(2)->fileName(), "notes.txt");

    // One path that cannot be attached fails GetURL, whatever else it names;
    // a FIFO without a writer answers too, instead of waiting for one.
    const struct {
        const char *name;
        QStringList attaching;
        QString error;
    } refused[] = {
        {"a folder", {file, folder.path()}, "-43: The file '" + folder.path() + "' cannot be attached: it is a folder"},
        {"a FIFO", {fifo}, "-43: The file '" + fifo + "' cannot be attached: it is not a regular file"},
        {"missing", {folder.filePath("missing")},
         "-43: The file '" + folder.filePath("missing") + "' cannot be attached: No such file or directory"},
        {"two gigabytes", {huge}, "-108: The file '" + huge + "' is larger than the 26214400 bytes a script may attach"},
    };
    // The first case names a good file before the folder, which shows that one bad path refuses
    // the whole call. The messages carry different numbers: -43 for a path that cannot be
    // attached, -108 for a file over the limit.
    for (const auto &r : refused) {
        SCOPED_TRACE(r.name);
        ZLogCapture log;
        const ZScriptingError error = getURL("mailto:a@example.org", r.attaching);
        EXPECT_EQ(error.name, ZScriptingFacade::scriptError);
        EXPECT_EQ(error.text, r.error);
    }
    // Still the one message from the successful call, so no refusal opened a composer without its
    // files.
    EXPECT_EQ(composed.size(), 1);

    // The limit is a setting.
    defaults().setObject(qint64(5), "MaxScriptedAttachmentBytes");
    ZLogCapture log;
    // The file holds "notes" and a newline, six bytes, which is one over the limit of 5 just set.
    EXPECT_EQ(getURL("mailto:a@example.org", {file}).text,
              "-108: The file '" + file + "' is larger than the 5 bytes a script may attach");
    // Using a limit other than the default leaves exactly one line in the log that names the
    // setting.
    EXPECT_EQ(log.lines().filter(QStringLiteral("MaxScriptedAttachmentBytes")).size(), 1);
    EXPECT_EQ(composed.size(), 1);
}

// Sends one call and serves events until the reply is in. The service answers from this same
// thread, so a blocking call would keep it from ever replying. The service name is also used as
// the interface name.
QDBusMessage scriptingCall(QDBusConnection &peer, const QString &method, const QVariantList &arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(ZScriptingService::serviceName, ZScriptingService::objectPath,
                                                       ZScriptingService::serviceName, method);
    call.setArguments(arguments);
    QDBusPendingCall pending = peer.asyncCall(call);
    zServeUntil([&pending] { return pending.isFinished(); }, 10000);
    // If the wait ran out, the reply is an invalid message, which matches neither the reply type
    // nor the error type the tests look for.
    return pending.reply();
}

TEST_F(ZScriptingServiceTest, AnswersOnTheSessionBus)
{
    ZPrivateBus bus(QStringLiteral("scripting-test"));
    ASSERT_TRUE(bus.isValid());
    // The service refers to the facade without owning it. As a local it is destroyed before
    // TearDown resets the facade.
    ZScriptingService service(*facade);
    ASSERT_TRUE(service.registerOn(bus.listener()));
    // A second connection to the same private bus, so the calls really pass through the bus and
    // its type checks.
    QDBusConnection peer = bus.peer();

    QDBusMessage reply = scriptingCall(
        peer, "GetURL",
        {"mailto:a@example.org?subject=Hello World&cc=b@example.org&bcc=c@example.org&body=x&body=y", QStringList()});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    ASSERT_EQ(composed.size(), 1);
    EXPECT_EQ(composed[0]->subject(), "Hello World");

    reply = scriptingCall(peer, "GetURL", {"https://example.org/", QStringList()});
    // The facade's error name becomes the D-Bus error name and its text the error message, so a
    // caller can tell failures apart by name.
    EXPECT_EQ(reply.errorName(), ZScriptingFacade::scriptError);
    EXPECT_TRUE(reply.errorMessage().startsWith("-30773: URL 'https://example.org/' format is invalid"));
    reply = scriptingCall(peer, "GetURL", {QString(""), QStringList()});
    EXPECT_EQ(reply.errorMessage(), "-1715: NO URL to open was specified");
    EXPECT_EQ(composed.size(), 1);

    // Files are read by a job; the answer follows when they are.
    ZTempDir folder;
    const QString huge = folder.filePath("huge.bin");
    ASSERT_TRUE(QFile(huge).open(QIODevice::WriteOnly));
    ASSERT_EQ(::truncate(QFile::encodeName(huge).constData(), qint64(2) << 30), 0);
    // The reply cannot be sent when the method returns, because the file is examined by a job; the
    // service has to answer this call later.
    reply = scriptingCall(peer, "GetURL", {"mailto:a@example.org", QStringList{huge}});
    EXPECT_EQ(reply.errorName(), ZScriptingFacade::scriptError);
    EXPECT_TRUE(reply.errorMessage().startsWith("-108: The file '" + huge + "' is larger")) << qPrintable(reply.errorMessage());
    reply = scriptingCall(peer, "GetURL", {"mailto:a@example.org", QStringList{folder.path()}});
    EXPECT_TRUE(reply.errorMessage().startsWith("-43: ")) << qPrintable(reply.errorMessage());
    // The file stays empty: zero bytes can be attached, and the composer count rises to two.
    QFile small(folder.filePath("small.txt"));
    ASSERT_TRUE(small.open(QIODevice::WriteOnly));
    small.close();
    reply = scriptingCall(peer, "GetURL", {"mailto:a@example.org", QStringList{small.fileName()}});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(composed.size(), 2);

    // Arguments of the wrong types never reach the program.
    reply = scriptingCall(peer, "CheckMail", {"Included", false});
    EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    reply = scriptingCall(peer, "CheckMail", {QStringList{"nobody"}, false});
    EXPECT_EQ(reply.errorName(), ZScriptingFacade::noSuchAccountError);
    reply = scriptingCall(peer, "CheckMail", {QStringList(), false});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage);
    // One command in total: the call with the wrong type and the one naming an unknown account
    // added none.
    EXPECT_EQ(madeCommands(), QStringList({"check:Included"}));

    // As in a direct lookup, the identifier is found even though the account is not a POP account.
    reply = scriptingCall(peer, "AccountWithUniqueID", {"popAccounts", offline->identifier()});
    EXPECT_EQ(reply.arguments().value(0).toString(), offline->identifier());
    // The value travels as a D-Bus variant, so one method can set properties of different types;
    // it has to be wrapped here and unwrapped from the reply below.
    reply = scriptingCall(peer, "SetAccountProperty",
                          {included->identifier(), "accountName", QVariant::fromValue(QDBusVariant(QString("Home")))});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(defaults().objectForKey("Accounts").toList().value(0).toMap().value("Properties").toMap().value("Name"),
              "Home");
    reply = scriptingCall(peer, "AccountProperty", {included->identifier(), "accountName"});
    EXPECT_EQ(qvariant_cast<QDBusVariant>(reply.arguments().value(0)).variant().toString(), "Home");
    reply = scriptingCall(peer, "AccountProperty", {"nobody", "accountName"});
    EXPECT_EQ(reply.errorName(), ZScriptingFacade::noSuchAccountError);
}

TEST(ZInstanceChannelRequestTest, CarriesMailToURLsAndTheMailCheck)
{
    // The members are the files, the mailto URLs and the mail check, in that order. The space in
    // the path and the upper-case scheme must both survive the round trip.
    const ZInstanceRequest request{{"/tmp/a b.txt"}, {"mailto:a@example.org?subject=Hi", "MAILTO:b@example.org"}, true};
    EXPECT_EQ(ZInstanceChannel::parseRequest(ZInstanceChannel::requestBytes(request)), request);
    // A request with more than files is no request of files only.
    EXPECT_EQ(ZInstanceChannel::filesOfRequest(ZInstanceChannel::requestBytes(request)), std::nullopt);
    // The lengths are explicit because the literals contain NUL bytes, at which the constructor
    // would otherwise stop. For the first: four letters, a NUL, "relative" with eight and a final
    // NUL make 14. A changed literal needs its length counted again.
    const QByteArray refused[] = {
        QByteArray("OSTR\0relative\0", 14),
        QByteArray("OSTR\0--check-mail-now\0", 22),
        QByteArray("OSTR\0mailto\0", 12),
    };
    for (const QByteArray &bytes : refused)
        EXPECT_EQ(ZInstanceChannel::parseRequest(bytes), std::nullopt) << bytes.toStdString();

    ZTempDir runtime;
    const QString path = runtime.filePath(QStringLiteral("socket"));
    ZInstanceChannel running(path);
    ASSERT_TRUE(running.listen());
    QList<QStringList> reopened, mailTo;
    int checks = 0;
    QObject::connect(&running, &ZInstanceChannel::reopenRequested, [&](const QStringList &f) { reopened << f; });
    QObject::connect(&running, &ZInstanceChannel::mailToRequested, [&](const QStringList &u) { mailTo << u; });
    QObject::connect(&running, &ZInstanceChannel::checkMailRequested, [&] { ++checks; });
    // The sender runs in a second thread while this one serves events, because the listening
    // channel lives here and needs the event loop to take the request.
    const auto send = [&path](const ZInstanceRequest &sent) {
        std::atomic<bool> done = false;
        bool ok = false;
        std::thread second([&] {
            // ok is a plain bool: it is written before done is set and read only after the join,
            // so the two threads never touch it at once.
            ok = ZInstanceChannel(path).sendToRunningInstance(sent);
            done = true;
        });
        zServeUntil([&done] { return done.load(); });
        second.join();
        return ok;
    };
    // A mailto URL or the check alone does not bring the windows forward.
    ASSERT_TRUE(send({{}, {"mailto:a@example.org"}, false}));
    // The sender finishing does not mean the signal has been delivered, so each request is
    // followed by a wait for its own effect.
    ASSERT_TRUE(zServeUntil([&] { return !mailTo.isEmpty(); }));
    ASSERT_TRUE(send({{}, {}, true}));
    ASSERT_TRUE(zServeUntil([&] { return checks == 1; }));
    // A request with nothing in it is a plain second start, and that does bring the windows
    // forward, with an empty list of files.
    ASSERT_TRUE(send({}));
    ASSERT_TRUE(zServeUntil([&] { return !reopened.isEmpty(); }));
    // Compared after all three requests: the URL arrived once, and the one reopening came from the
    // empty request, so the other two caused none.
    EXPECT_EQ(mailTo, QList<QStringList>({{"mailto:a@example.org"}}));
    EXPECT_EQ(reopened, QList<QStringList>({{}}));
}

} // namespace
