// Hostile answers to the folder and message updates. The mirror is made
// from the private Dovecot; the account then talks to a scripted server
// that plays the dialogue the client had with Dovecot, with one answer
// made hostile: a folder list naming "../x", a flag fetch that reports a
// message the server never announced. Nothing may be written outside the
// mirror, nothing of the mirror lost, and the run must end.
#include "ZIMAPRoadTestSupport.h"

#include "Ostrel/accountcommands/imap/ZIMAPUpdateMessagesCommand.h"
#include "Ostrel/accountcommands/imap/ZIMAPUpdateSubfoldersCommand.h"
#include "Ostrel/core/ZFolderPropertyExtensions.h"
#include "Ostrel/mirror/store/ZOLocalStore.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZScriptedServer.h"
#include "ZMessage/store/ZFolderProperty.h"

#include <QDir>
#include <QDirIterator>

namespace {

class ZIMAPBadAnswersTest : public ZIMAPRoadDovecot {
protected:
    // Every path below the directory, sorted.
    static QStringList tree(const QString &directory)
    {
        QStringList paths;
        QDirIterator it(directory, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            paths << it.next();
        paths.sort();
        return paths;
    }
    // The data folder's parent, the mirror's directory and what lies beside it.
    QString outside() const
    {
        return QFileInfo(std::dynamic_pointer_cast<ZOLocalStore>(m_account->localStore())->path()).absolutePath();
    }
    static QStringList loggedIn()
    {
        return {"S: * OK [CAPABILITY IMAP4rev1] ready", "C: A0000 LOGIN road@example.org road-secret",
                "S: A0000 OK in", "C: A0001 NAMESPACE", "S: * NAMESPACE ((\"\" \"/\")) NIL NIL",
                "S: A0001 OK done"};
    }
    static QStringList loggingOut(int tag)
    {
        const QString t = QStringLiteral("A%1").arg(tag, 4, 10, QLatin1Char('0'));
        return {"C: " + t + " LOGOUT", "S: * BYE bye", "S: " + t + " OK done"};
    }
    void run(const std::shared_ptr<ZCommand> &command)
    {
        command->setRaisesUserAbortException(true);
        const auto failure = zRunOnThread(command);
        m_failure = zReason(failure);
    }
    QString m_failure;
};

} // namespace

TEST_F(ZIMAPBadAnswersTest, AFolderNamedUpTheTreeStaysANameInsideTheMirror)
{
    makeAccount();
    auto inbox = serverAndMirror(QStringLiteral("INBOX"), {"one", "two"});
    const QString data = outside();
    const QString mirrorPath = std::dynamic_pointer_cast<ZOLocalStore>(m_account->localStore())->path();
    const QStringList before = tree(QFileInfo(data).absolutePath());
    ZScriptedServer server(loggedIn()
                           + QStringList{"C: A0002 LIST \"\" \"*\"", "S: * LIST (\\HasNoChildren) \"/\" INBOX",
                                         "S: * LIST (\\HasNoChildren) \"/\" \"../x\"",
                                         "S: * LIST (\\HasNoChildren) \"/\" \"a/../../../y\"", "S: A0002 OK done",
                                         // A new account asks once for the server's marked Sent and Drafts.
                                         "C: A0003 LIST \"\" \"*\"", "S: * LIST (\\HasNoChildren) \"/\" \"../x\"",
                                         "S: A0003 OK done"}
                           + loggingOut(4));
    pointAccountAt(server.port());

    ZLogCapture log;
    run(std::make_shared<ZIMAPUpdateSubfoldersCommand>(m_account, QString("")));
    m_account->removeAllCachedStores();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();

    // Whatever was made is inside the mirror's own directory.
    for (const QString &path : tree(QFileInfo(data).absolutePath()))
        if (!before.contains(path)) {
            EXPECT_TRUE(path.startsWith(mirrorPath + u'/')) << path.toStdString() << " " << m_failure.toStdString();
        }
    EXPECT_EQ(sortedSubjectsOf(mirror(QStringLiteral("INBOX"))), (QStringList{"one", "two"})) << "nothing lost";
    EXPECT_EQ(m_failure, QString());
    QStringList names;
    for (const auto &folder : m_account->localStore()->defaultFolder()->foldersWithPattern(QStringLiteral("*")))
        names << folder->fullName();
    EXPECT_TRUE(names.contains(QStringLiteral("../x"))) << "a name like any other: " << names.join(u' ').toStdString();
}

TEST_F(ZIMAPBadAnswersTest, AFlagFetchReportingAMessageNeverAnnouncedIsIgnored)
{
    makeAccount();
    auto inbox = serverAndMirror(QStringLiteral("INBOX"), {"one", "two", "three"});
    ostrel::setUIDValidity(*inbox->property(), 9);
    ZScriptedServer server(loggedIn()
                           + QStringList{"C: A0002 SELECT INBOX", "S: * 3 EXISTS",
                                         "S: * OK [PERMANENTFLAGS (\\Seen \\Flagged \\Deleted \\*)] ok",
                                         "S: * OK [UIDVALIDITY 9] ok", "S: * OK [UIDNEXT 4] ok",
                                         "S: A0002 OK [READ-WRITE] done", "C: A0003 FETCH 1:3 (FLAGS UID)",
                                         "S: * 1 FETCH (FLAGS () UID 1)", "S: * 2 FETCH (FLAGS (\\Seen) UID 2)",
                                         "S: * 9 FETCH (FLAGS (\\Flagged) UID 99)",
                                         "S: * 3 FETCH (FLAGS () UID 3)", "S: A0003 OK done"}
                           + loggingOut(4));
    pointAccountAt(server.port());

    ZLogCapture log;
    run(std::make_shared<ZIMAPUpdateMessagesCommand>(m_account, QStringLiteral("INBOX")));
    m_account->removeAllCachedStores();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
    EXPECT_EQ(m_failure, QString());
    QStringList state;
    for (const auto &message : inbox->messages())
        state << message->subject()
                     + (message->flags() && message->flags()->containsSystemFlags(ZFlags::Seen) ? "+seen" : "");
    EXPECT_EQ(state, (QStringList{"one", "two+seen", "three"})) << "the stray answer adds and removes nothing";
}
