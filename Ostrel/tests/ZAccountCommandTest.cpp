// The account command base without a server: the removal of an account
// aborting its commands only, the typed views, the byte progress, the
// rewording of a server's refusal, the mapping of folder names between the
// mirror and a server, and the borrowing of a store refused on the main
// thread.
#include "Ostrel/accountcommands/base/ZIMAPCommandErrors.h"
#include "Ostrel/accountcommands/base/ZIMAPServerFolderName.h"
#include "Ostrel/accountcommands/base/ZIMAPStoreLease.h"
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/accounts/ZPOP3Account.h"
#include "Ostrel/commands/base/ZCommandFamilies.h"
#include "Platform/core/ZException.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZScriptedServer.h"
#include "ZAccountsTestSupport.h"
#include "ZIMAP/folder/ZIMAPFolder.h"
#include "ZIMAP/store/ZIMAPStore.h"
#include "ZIMAPAccountTestSupport.h"
#include "ZMessage/service/ZProtocolException.h"

#include <gtest/gtest.h>

namespace {

// The three commands below do nothing when invoked. The tests look at what their bases keep, such
// as the account, the abort flag and the counters, and do not run them.
class ZTestIMAPCommand : public ZIMAPAccountCommand {
public:
    using ZIMAPAccountCommand::ZIMAPAccountCommand;

protected:
    void doInvoke() override {}
};

class ZTestMailCommand : public ZMailAccountCommand {
public:
    using ZMailAccountCommand::ZMailAccountCommand;

protected:
    void doInvoke() override {}
};

class ZTestLocalCommand : public ZLocalAccountCommand {
public:
    using ZLocalAccountCommand::ZLocalAccountCommand;

protected:
    void doInvoke() override {}
};

using ZAccountCommandTest = ZAccountsTest;

// The store has no session and connects at once, so it has read the greeting by the time it is
// returned. The scripted server must already be listening, since its port goes into the URL, and
// must outlive the store's use.
std::shared_ptr<ZIMAPStore> scriptedStore(const ZScriptedServer &server)
{
    auto store = ZIMAPStore::storeWithSession(
        nullptr, ZURL::fromString(QStringLiteral("imap://alice@127.0.0.1:%1").arg(server.port())));
    store->connect();
    return store;
}

// PREAUTH greets the client as already logged in, and the capabilities come along in the greeting.
// That is why the scripts start with NAMESPACE under the first tag, A0000, with no login or
// capability exchange before it.
const QString preauth = QStringLiteral("S: * PREAUTH [CAPABILITY IMAP4rev1 NAMESPACE] hello");

} // namespace

TEST_F(ZAccountCommandTest, RemovingAnAccountAbortsItsCommandsOnly)
{
    auto manager = ZAccountManager::sharedAccountManager();
    auto work = ZAccount::accountWithProperties<ZIMAPAccount>({{"Name", "Work"}});
    auto home = ZAccount::accountWithProperties<ZIMAPAccount>({{"Name", "Home"}});
    manager->addAccount(work);
    manager->addAccount(home);
    auto onWork = std::make_shared<ZTestIMAPCommand>(work);
    auto onHome = std::make_shared<ZTestIMAPCommand>(home);
    // A command without an account must not be mistaken for one of the removed account's.
    auto noAccount = std::make_shared<ZTestIMAPCommand>(nullptr);
    manager->removeAccount(work);
    EXPECT_TRUE(onWork->hasAborted()) << "a command still waiting for its thread is aborted too";
    EXPECT_FALSE(onHome->hasAborted());
    EXPECT_FALSE(noAccount->hasAborted());

    // A command gone before the notice is not reached.
    auto gone = std::make_shared<ZTestIMAPCommand>(home);
    gone.reset();
    manager->removeAccount(home);
    EXPECT_TRUE(onHome->hasAborted());
}

TEST_F(ZAccountCommandTest, TypedViewsSeeTheAccountOnlyAsItsOwnKind)
{
    auto imap = ZAccount::accountWithProperties<ZIMAPAccount>({{"Name", "I"}});
    auto pop = ZAccount::accountWithProperties<ZPOP3Account>({{"Name", "P"}});
    auto local = ZAccount::accountWithProperties<ZLocalAccount>({{"Name", "L"}});
    // The views follow the kind of the account, not the class of the command: an IMAP command
    // given a POP3 account still shows it through POP3Account(). A local account is not a mail
    // account, so mailAccount() is null for it.
    ZTestIMAPCommand onIMAP(imap);
    EXPECT_EQ(onIMAP.IMAPAccount(), imap);
    EXPECT_EQ(onIMAP.mailAccount(), imap);
    EXPECT_EQ(onIMAP.POP3Account(), nullptr);
    EXPECT_EQ(onIMAP.localAccount(), nullptr);
    ZTestIMAPCommand onPOP(pop);
    EXPECT_EQ(onPOP.IMAPAccount(), nullptr);
    EXPECT_EQ(onPOP.POP3Account(), pop);
    ZTestLocalCommand onLocal(local);
    EXPECT_EQ(onLocal.localAccount(), local);
    EXPECT_EQ(onLocal.mailAccount(), nullptr);
    // The local command goes further than the others: it does not keep an account of another kind,
    // so even the untyped account() is null.
    ZTestLocalCommand localOnIMAP(imap);
    EXPECT_EQ(localOnIMAP.account(), nullptr) << "a local command of another kind of account has none";
    ZTestIMAPCommand none(nullptr);
    EXPECT_EQ(none.IMAPAccount(), nullptr);
}

TEST(ZMailAccountCommandTest, ProgressIsIndeterminateOutsideABatchAndFullAtItsEnd)
{
    ZTestMailCommand command(nullptr);
    EXPECT_EQ(command.progressValue(), -1) << "before a batch";
    // The percentage is the finished bytes plus those of the current item, over the total. Here
    // nothing is finished yet, and 1000 of 10000 gives 10.
    command.setTotal(10000);
    command.setSize(4000);
    command.setProcess(1000);
    EXPECT_DOUBLE_EQ(command.progressValue(), 10);
    // 9000 is cut to the item's size of 4000. With a subtotal of 6000 for the finished items that
    // makes 6000 + 4000 = 10000, exactly the total, so the bar cannot overshoot.
    command.setProcess(9000);
    EXPECT_EQ(command.process(), 4000u) << "never more than the item's size";
    command.setSubtotal(6000);
    EXPECT_DOUBLE_EQ(command.progressValue(), 100) << "at the batch's end";
    // A total of 10000 gives a step of 2048, a total of 1000000 a step of 10000. A hundredth of
    // the total, but not less than 2048, fits both.
    EXPECT_EQ(command.progressIncrements(), 2048u);
    command.setTotal(1000000);
    EXPECT_EQ(command.progressIncrements(), 10000u);
    command.resetProgressCounters();
    EXPECT_EQ(command.progressValue(), -1) << "after the batch";
    // 2047 is one below the smallest step, so the value stays at -1 even though a total is set.
    command.setTotal(2047);
    EXPECT_EQ(command.progressValue(), -1) << "a small batch shows no bar";
}

TEST(ZIMAPCommandErrorsTest, ARefusalIsWordedOnceAndAMadeUpAnswerNever)
{
    // The server's text holds "%@" and "%n", which would be replaced or garbled if the reason were
    // used as a format string.
    const ZException refusal(ZProtocolCommandFailedException, QStringLiteral("no such mailbox %@ %n"),
                             QVariantMap{{QStringLiteral("Response"), QStringLiteral("kept")}});
    const ZException once = ZIMAPReviseProtocolException(refusal);
    EXPECT_EQ(once.name(), ZProtocolCommandFailedException);
    EXPECT_EQ(once.reason(), QStringLiteral("IMAP Protocol Error: no such mailbox %@ %n")) << "the text literally";
    // This key marks an exception as already reworded. It is what keeps the prefix from being
    // added again when the same exception passes through twice more below.
    EXPECT_TRUE(once.userInfo().value(ZReasonRevisedKey).toBool());
    EXPECT_EQ(once.userInfo().value(QStringLiteral("Response")), QStringLiteral("kept"));
    EXPECT_EQ(ZIMAPReviseProtocolException(ZIMAPReviseProtocolException(once)).reason(), once.reason());

    // A response marked as synthetic was not spoken by the server, so it gets neither the prefix
    // nor the mark.
    const ZException synthetic(ZProtocolCommandFailedException, QStringLiteral("connection lost"),
                               QVariantMap{{QStringLiteral("SyntheticResponse"), true}});
    const ZException same = ZIMAPReviseProtocolException(synthetic);
    EXPECT_EQ(same.reason(), QStringLiteral("connection lost"));
    EXPECT_FALSE(same.userInfo().contains(ZReasonRevisedKey));
}

TEST(ZIMAPServerFolderNameTest, MirrorNamesTakeTheServersDelimiterAndNeverSplitAName)
{
    struct Case {
        const char *what;
        QStringList script; // after the greeting
        QString mirrorName;
        QString serverName;
        quint8 delimiter;
    };
    // In the scripts "C:" is a line the client must send and "S:" one the server answers. The tags
    // count up from A0000, so an extra command from the store would break the script.
    const QStringList dotNamespace{"C: A0000 NAMESPACE", "S: * NAMESPACE ((\"\" \".\")) NIL NIL", "S: A0000 OK done"};
    const QStringList slashNamespace{"C: A0000 NAMESPACE", "S: * NAMESPACE ((\"\" \"/\")) NIL NIL",
                                     "S: A0000 OK done"};
    // The one namespace here begins with "INBOX.", which does not cover "#news". The separator
    // therefore has to be asked for with a LIST of that name, and the ":" in the answer turns
    // "#news/comp/lang" into "#news:comp:lang".
    const QStringList newsOnly{"C: A0000 NAMESPACE", "S: * NAMESPACE ((\"INBOX.\" \".\")) NIL NIL",
                               "S: A0000 OK done", "C: A0001 LIST #news \"\"",
                               "S: * LIST (\\Noselect) \":\" \"#news:\"", "S: A0001 OK done"};
    // In the last case "a.b/c" would become "a.b.c", which the server reads as three levels
    // instead of two. A null name is returned instead, though the delimiter is still reported.
    const Case cases[] = {
        {"a full stop between the parts", dotNamespace, "Work/Projects", "Work.Projects", '.'},
        {"a slash stays", slashNamespace, "Work/Projects", "Work/Projects", '/'},
        {"one part", dotNamespace, "INBOX", "INBOX", '.'},
        {"a \"#\" part without a namespace takes that folder's separator", newsOnly, "#news/comp/lang",
         "#news:comp:lang", ':'},
        {"a part holding the server's delimiter has no server name", dotNamespace, "a.b/c", QString(), '.'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ZLogCapture log;
        // Each case has its own server and store, so the tags start at A0000 again and no
        // namespace is remembered from the case before.
        ZScriptedServer server(QStringList{preauth} + c.script);
        auto store = scriptedStore(server);
        // Zero is none of the expected delimiters, so a call that leaves it unset fails the
        // comparison.
        quint8 delimiter = 0;
        try {
            EXPECT_EQ(ZIMAPServerFolderName(*store, c.mirrorName, &delimiter), c.serverName);
        } catch (const ZException &e) {
            // A mismatch with the script surfaces as an exception from the store; the server's own
            // account of the failure says which line went wrong.
            ADD_FAILURE() << e.reason().toStdString() << "; the server: " << server.failure().toStdString();
        }
        EXPECT_EQ(delimiter, c.delimiter);
        EXPECT_EQ(log.contains(QStringLiteral("has no name on the server")), c.serverName.isNull());
        store->abort();
    }
}

TEST(ZIMAPServerFolderNameTest, AServerNameHoldingASlashStaysOutOfTheMirror)
{
    ZLogCapture log;
    EXPECT_EQ(ZIMAPMirrorFolderName(QStringLiteral("Work.Projects"), '.'), QStringLiteral("Work/Projects"));
    EXPECT_EQ(ZIMAPMirrorFolderName(QStringLiteral("Work/Projects"), '/'), QStringLiteral("Work/Projects"));
    // A delimiter of 0 stands for a server without a hierarchy, so the name passes through
    // unchanged.
    EXPECT_EQ(ZIMAPMirrorFolderName(QStringLiteral("INBOX"), 0), QStringLiteral("INBOX"));
    // "a/b" under "." is one mailbox: as mirror "a" > "b" it would come back
    // to the server as "a.b", another mailbox.
    EXPECT_TRUE(ZIMAPMirrorFolderName(QStringLiteral("a/b"), '.').isNull());
    EXPECT_TRUE(log.contains(QStringLiteral("IMAP folder \"a/b\" is left out of the mirror")));
    EXPECT_TRUE(ZIMAPMirrorFolderName(QString(), '.').isNull());
}

TEST(ZIMAPStoreLeaseDeathTest, BorrowingOnTheMainThreadAbortsNamingTheCaller)
{
    // In this style the test program is started afresh for the child process instead of continuing
    // from a bare fork, which matters when other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The command has no account, so the lease must refuse the main thread before it needs one.
    // The text is a regular expression matched against the standard error output, hence the
    // escaped bracket.
    EXPECT_DEATH(
        {
            auto command = std::make_shared<ZTestIMAPCommand>(nullptr);
            ZIMAPStoreLease lease(*command);
        },
        "IMAPStore\\] called on the main thread");
}
