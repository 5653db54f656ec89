// The IMAP folder commands against the private Dovecot in both forms of
// folder names ("/" without prefix; "." below "INBOX."), and against
// scripted servers for what Dovecot will not do: refuse a CREATE with or
// without text, refuse a SUBSCRIBE, keep listing a folder it deleted.
#include "ZIMAPRoadTestSupport.h"

#include <algorithm>

#include "Ostrel/accountcommands/imap/ZIMAPFolderCommands.h"
#include "Ostrel/accounts/ZIMAPProperty.h"
#include "Ostrel/mainwindow/panels/ZIMAPSubscriptionTree.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZScriptedServer.h"

namespace {

// Each command gets names in the mirror's form, with "/" between levels, and the outcome is then
// read from the server itself through reader() in the server's own form. A command that changed
// only the mirror, or sent a mirror name untranslated, therefore fails the check. The whole
// sequence sits in createRenameSubscribeDelete, so the tests for the two kinds of server differ
// only in the parent and the delimiter they pass.
class ZIMAPFolderCommandsTest : public ZIMAPRoadDovecot {
protected:
    // Hands back the exception the command ended with, or a null pointer on success. That is why
    // callers write ASSERT_FALSE(run(...)) where they need a command to succeed.
    std::exception_ptr run(const std::shared_ptr<ZCommand> &command)
    {
        command->setRaisesUserAbortException(true);
        return zRunOnThread(command);
    }
    // Takes the server's form of the name: "INBOX.Foo" on the dot server, where the commands are
    // given "INBOX/Foo".
    bool serverHas(const QString &serverName)
    {
        return reader()->folderForName(serverName)->exists();
    }
    QStringList subscribedOnServer()
    {
        QStringList names;
        // In IMAP "*" also matches across the hierarchy delimiter, unlike "%", so one call finds
        // subscriptions at every level.
        for (const auto &folder : reader()->defaultFolder()->subscribedFoldersWithPattern(QStringLiteral("*")))
            names << folder->fullName();
        names.sort();
        return names;
    }

    // The commands' main paths under a parent (mirror name, empty for the
    // top level) on a server whose delimiter is given.
    void createRenameSubscribeDelete(const QString &parent, const QString &delimiter)
    {
        makeAccount();
        // The two prefixes differ only below a parent: for "INBOX" and "." this is "INBOX/" and
        // the server's is "INBOX.". With an empty parent both are empty, since a leading delimiter
        // would make a different name.
        const QString below = parent.isEmpty() ? QString() : parent + u'/';
        const QString serverBelow = parent.isEmpty() ? QString() : parent + delimiter;
        // Success comes out as an empty string, a failure as exception type and message. One
        // comparison thus checks both whether a command failed and what it says.
        const auto reason = [this](const std::shared_ptr<ZCommand> &command) { return zReason(run(command)); };

        EXPECT_EQ(reason(std::make_shared<ZIMAPCreateFolderCommand>(m_account, parent, QStringLiteral("Foo"))),
                  QString());
        EXPECT_TRUE(serverHas(serverBelow + QStringLiteral("Foo")));
        // The same name a second time must fail, and the message gives only the last part of the
        // name, without the parent.
        EXPECT_EQ(reason(std::make_shared<ZIMAPCreateFolderCommand>(m_account, parent, QStringLiteral("Foo"))),
                  QStringLiteral("NSGenericException: The folder with the name \"Foo\" already exists."));

        // A name that would split into levels is refused before CREATE.
        {
            // The capture lives only in this block, so the check of the log at its end sees just
            // the refused names.
            ZLogCapture log;
            // On the dot server this tries "a/b", which the mirror would split, and "a.b", which
            // the server would split. On the slash server both entries are "/", and the same case
            // runs twice.
            for (const QString &separator : {QStringLiteral("/"), delimiter}) {
                SCOPED_TRACE(separator.toStdString());
                const QString name = QStringLiteral("a") + separator + QStringLiteral("b");
                EXPECT_EQ(reason(std::make_shared<ZIMAPCreateFolderCommand>(m_account, parent, name)),
                          QStringLiteral("NSGenericException: The name \"%1\" cannot be used for a folder: it holds "
                                         "the separator \"%2\".")
                              .arg(name, separator));
            }
            // Servers commonly create the missing upper levels of a CREATE, so a folder "a" here
            // would show that the name had been sent after all.
            EXPECT_FALSE(serverHas(serverBelow + QStringLiteral("a")));
            // The log line is expected only where the delimiters differ, as a mirror name holding
            // "." cannot be expressed on a server that splits at ".". With "/" on both sides the
            // refusal leaves no such line.
            EXPECT_EQ(log.contains(QStringLiteral("has no name on the server")), delimiter != QStringLiteral("/"));
        }

        // Unlike the create command, which takes parent and last part separately, this one and
        // those for renaming and deleting take the complete mirror path.
        EXPECT_EQ(reason(std::make_shared<ZIMAPSubscribeCommand>(m_account, below + QStringLiteral("Foo"), true)),
                  QString());
        EXPECT_TRUE(subscribedOnServer().contains(serverBelow + QStringLiteral("Foo")));
        EXPECT_EQ(reason(std::make_shared<ZIMAPRenameFolderCommand>(m_account, below + QStringLiteral("Foo"),
                                                                    below + QStringLiteral("Bar"))),
                  QString());
        EXPECT_TRUE(serverHas(serverBelow + QStringLiteral("Bar")));
        EXPECT_FALSE(serverHas(serverBelow + QStringLiteral("Foo")));
        // At this point Foo has become Bar, so the name to unsubscribe has no folder any more.
        // IMAP ties subscriptions to names and not to folders, and the command must succeed all
        // the same.
        EXPECT_EQ(reason(std::make_shared<ZIMAPSubscribeCommand>(m_account, below + QStringLiteral("Foo"), false)),
                  QString());
        EXPECT_FALSE(subscribedOnServer().contains(serverBelow + QStringLiteral("Foo")));

        // Onto a folder that holds messages: the new name is named.
        EXPECT_EQ(reason(std::make_shared<ZIMAPCreateFolderCommand>(m_account, parent, QStringLiteral("Baz"))),
                  QString());
        // Bar is the source and Baz, created just above, is the target already taken. The failure
        // must name the target, in the same words as a duplicate create.
        EXPECT_EQ(reason(std::make_shared<ZIMAPRenameFolderCommand>(m_account, below + QStringLiteral("Bar"),
                                                                    below + QStringLiteral("Baz"))),
                  QStringLiteral("NSGenericException: The folder with the name \"Baz\" already exists."));

        EXPECT_EQ(reason(std::make_shared<ZIMAPDeleteFolderCommand>(m_account, below + QStringLiteral("Bar"))),
                  QString());
        EXPECT_FALSE(serverHas(serverBelow + QStringLiteral("Bar")));
        EXPECT_EQ(reason(std::make_shared<ZIMAPDeleteFolderCommand>(m_account, below + QStringLiteral("Nowhere"))),
                  QString())
            << "a folder that is not there is deleted already";
    }
};

class ZIMAPFolderCommandsDotTest : public ZIMAPFolderCommandsTest {
protected:
    // Hides the base fixture's function of this name, so that the tests of this suite share one
    // server with the dot names, put into the same s_server that the inherited helpers use.
    static void SetUpTestSuite()
    {
        s_server = new ZDovecotServer({{user(), password()}}, ZDovecotServer::Names::DotBelowInbox);
    }
};

// Leaves the order as it came, since the listing test checks that the Inbox is the first entry.
// The names are in the server's form.
QStringList folderNamesOf(const ZFolderList &folders)
{
    QStringList names;
    for (const auto &folder : folders)
        names << folder->fullName();
    return names;
}

// Gives one row for each node from allChildren(), such as "INBOX/Work 3+" for path, folder type
// and subscription. The root itself gets no row, and children that are not available count as
// none.
QStringList subscriptionRows(const ZIMAPSubscriptionTree::Node &root)
{
    QStringList rows;
    for (const auto &one : root->allChildren().value_or(QList<ZTreeNode::Ptr>())) {
        const auto node = std::static_pointer_cast<ZIMAPSubscriptionNode>(one);
        rows << QStringLiteral("%1 %2%3")
                    .arg(node->path())
                    .arg(node->folderType())
                    .arg(node->isSubscribed() ? "+" : "");
    }
    return rows;
}

} // namespace

TEST_F(ZIMAPFolderCommandsTest, SlashServerCreatesRenamesSubscribesAndDeletes)
{
    // At the top level a name reads the same in mirror and server form, so only the refused
    // separator depends on the delimiter here.
    createRenameSubscribeDelete(QString(), QStringLiteral("/"));
}

TEST_F(ZIMAPFolderCommandsDotTest, DotServerCreatesRenamesSubscribesAndDeletes)
{
    // Below INBOX the forms part: the mirror's "INBOX/Foo" has to reach the server as "INBOX.Foo".
    createRenameSubscribeDelete(QStringLiteral("INBOX"), QStringLiteral("."));
}

TEST_F(ZIMAPFolderCommandsDotTest, ListingBelowThePrefixPutsTheInboxFirst)
{
    makeAccount();
    // The prefix moves the root of the listing to INBOX. The commands that follow still take full
    // mirror names, so INBOX stays in the parent and in the paths.
    m_account->IMAPProperty()->setServerPathPrefix(QStringLiteral("INBOX"));
    ASSERT_FALSE(run(std::make_shared<ZIMAPCreateFolderCommand>(m_account, QStringLiteral("INBOX"),
                                                                QStringLiteral("Work"))));
    // The Inbox needs its own subscription, both to lead the subscribed list and to get the "+" in
    // the first row of the tree.
    ASSERT_FALSE(run(std::make_shared<ZIMAPSubscribeCommand>(m_account, QStringLiteral("INBOX"), true)));
    ASSERT_FALSE(run(std::make_shared<ZIMAPSubscribeCommand>(m_account, QStringLiteral("INBOX/Work"), true)));
    // Subscribed, then gone: the server keeps the subscription.
    QString failure;
    // The -s option subscribes while creating. The deletion below goes without it, which leaves
    // the subscription without a folder.
    s_server->doveadm({"mailbox", "create", "-u", user(), "-s", "INBOX.Gone"}, &failure);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    s_server->doveadm({"mailbox", "delete", "-u", user(), "INBOX.Gone"}, &failure);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();

    auto listing = std::make_shared<ZIMAPGetSubscriptionsCommand>(m_account);
    // The text after << is evaluated only when the assertion fails, so in a passing test the
    // command runs once.
    ASSERT_FALSE(run(listing)) << zReason(run(listing)).toStdString();
    ASSERT_TRUE(listing->defaultFolder());
    EXPECT_EQ(listing->defaultFolder()->fullName(), QStringLiteral("INBOX"));
    const QStringList folders = folderNamesOf(listing->folders());
    const QStringList subscribed = folderNamesOf(listing->subscribedFolders());
    ASSERT_FALSE(folders.isEmpty());
    EXPECT_EQ(folders.first(), QStringLiteral("INBOX"));
    EXPECT_TRUE(folders.contains(QStringLiteral("INBOX.Work")));
    ASSERT_FALSE(subscribed.isEmpty());
    EXPECT_EQ(subscribed.first(), QStringLiteral("INBOX"));
    EXPECT_TRUE(subscribed.contains(QStringLiteral("INBOX.Gone")));

    // The panel's tree: the Inbox first under the root, the others by
    // name, the unlisted subscription greyed (type 0) yet subscribed.
    const auto root = ZIMAPSubscriptionTree::build(listing->defaultFolder(), listing->folders(),
                                                   listing->subscribedFolders(), m_account);
    EXPECT_EQ(root->path(), QStringLiteral("INBOX"));
    const QStringList rows = subscriptionRows(root);
    ASSERT_FALSE(rows.isEmpty());
    // Below the prefix the Inbox also holds folders (type 3).
    EXPECT_EQ(rows.first(), QStringLiteral("INBOX 3+"));
    EXPECT_TRUE(rows.contains(QStringLiteral("INBOX/Work 3+")));
    EXPECT_TRUE(rows.contains(QStringLiteral("INBOX/Gone 0+")));
}

namespace {

// "S: " lines are what the server sends and "C: " lines what it expects from the client. Logging
// in uses up the tags A0000 and A0001, which is why each exchange in the table starts at A0002.
// The namespace has no prefix and "/" as its delimiter, so mirror and server names are equal in
// these scripts.
const QStringList folderLoggedIn{"S: * OK [CAPABILITY IMAP4rev1 LITERAL+ UIDPLUS] ready",
                           "C: A0000 LOGIN alice s3cret-pw",
                           "S: A0000 OK in",
                           "C: A0001 NAMESPACE",
                           "S: * NAMESPACE ((\"\" \"/\")) NIL NIL",
                           "S: A0001 OK done"};

QStringList folderLoggingOut(int tag)
{
    // Pads the number to four digits, so 4 becomes "A0004", the form of the client's tags.
    const QString t = QStringLiteral("A%1").arg(tag, 4, 10, QLatin1Char('0'));
    return {"C: " + t + " LOGOUT", "S: * BYE bye", "S: " + t + " OK done"};
}

// One DELETE round of a server that keeps listing the folder as an empty
// folder-only entry.
QStringList folderStillListed(int tag)
{
    // One round uses three tags, the given one and the next two, so rounds in a row start at 2, 5
    // and 8.
    const auto t = [tag](int i) { return QStringLiteral("A%1").arg(tag + i, 4, 10, QLatin1Char('0')); };
    // After the DELETE the client looks whether the folder is still listed and, as it is, whether
    // anything lies below it. The empty second answer shows that no subfolder is keeping the entry
    // alive.
    return {"C: " + t(0) + " DELETE Old",
            "S: " + t(0) + " OK deleted",
            "C: " + t(1) + " LIST \"\" Old",
            "S: * LIST (\\Noselect) \"/\" Old",
            "S: " + t(1) + " OK done",
            "C: " + t(2) + " LIST \"\" \"Old/%\"",
            "S: " + t(2) + " OK done"};
}

} // namespace

// After a refused CREATE the client lists the name, and the empty answer confirms that the folder
// is not there. The server's text is then shown if it gave one, otherwise a sentence naming the
// folder. A refused SUBSCRIBE is reported without any further question.
TEST_F(ZIMAPFolderCommandsTest, RefusalsReadAsTheUserShouldSeeThem)
{
    struct Case {
        const char *name;
        // A function and not a finished command, because the account can be made only once the
        // case's server is running and its port is known.
        std::function<std::shared_ptr<ZCommand>(const std::shared_ptr<ZIMAPAccount> &)> command;
        QStringList exchange;
        QString failure;
    } cases[] = {
        {"create refused without text",
         [](auto &account) { return std::make_shared<ZIMAPCreateFolderCommand>(account, QString(), "X"); },
         {"C: A0002 CREATE X", "S: A0002 NO ", "C: A0003 LIST \"\" X", "S: A0003 OK done"},
         "NSGenericException: Cannot create the folder with the name \"X\"."},
        {"create refused with text",
         [](auto &account) { return std::make_shared<ZIMAPCreateFolderCommand>(account, QString(), "X"); },
         {"C: A0002 CREATE X", "S: A0002 NO Quota exceeded", "C: A0003 LIST \"\" X", "S: A0003 OK done"},
         "NSGenericException: IMAP Protocol Error: Quota exceeded"},
        {"subscription refused",
         [](auto &account) { return std::make_shared<ZIMAPSubscribeCommand>(account, "X", true); },
         {"C: A0002 SUBSCRIBE X", "S: A0002 NO Not here"},
         "ZProtocolCommandFailedException: IMAP Protocol Error: Not here"},
        {"folder still listed after three deletions",
         [](auto &account) { return std::make_shared<ZIMAPDeleteFolderCommand>(account, "Old"); },
         folderStillListed(2) + folderStillListed(5) + folderStillListed(8),
         "NSGenericException: The server still lists the folder \"Old\" after deleting it."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each client line takes one tag, so their number gives the tag of the LOGOUT. The create
        // cases have two, which leads to A0004, and the three deletion rounds have nine, which
        // leads to A0011.
        const auto sent = std::count_if(c.exchange.begin(), c.exchange.end(),
                                        [](const QString &line) { return line.startsWith("C: "); });
        ZScriptedServer server(folderLoggedIn + c.exchange + folderLoggingOut(2 + int(sent)));
        auto account = zIMAPAccount({{"HostName", "127.0.0.1"},
                                     {"UserName", "alice"},
                                     {"Port", server.port()},
                                     {"AllowClearTextLogin", true}});
        // Must be the password in the scripted LOGIN line, or the exchange stops there.
        ASSERT_TRUE(zSetPassword(account, QStringLiteral("s3cret-pw")));
        ZAccountManager::sharedAccountManager()->addAccount(account);
        EXPECT_EQ(zReason(run(c.command(account))), c.failure);
        // Has to come before finish(): the script ends with a LOGOUT, and the cached connection
        // must be given up before the server is asked whether everything was played.
        account->removeAllCachedStores();
        EXPECT_TRUE(server.finish()) << server.failure().toStdString();
        // The next case makes an account with the same host and user but another port, so this one
        // must not stay registered.
        ZAccountManager::sharedAccountManager()->removeAccount(account);
    }
}
