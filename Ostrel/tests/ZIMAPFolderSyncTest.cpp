// The folder engine: the flag merge as a table, and whole updates of a
// mirror folder against the private Dovecot changed by another client
// (messages added, expunged and flagged there), a renumbered folder, a
// first update, a gap in the server's UIDs and a message made offline.
#include "ZIMAPRoadTestSupport.h"

#include "Ostrel/accountcommands/base/ZIMAPCommandFrame.h"
#include "Ostrel/accountcommands/imap/ZIMAPFolderSync.h"
#include "Ostrel/core/ZFolderPropertyExtensions.h"
#include "Ostrel/mirror/store/ZOLocalMessage.h"
#include "ZIMAP/message/ZIMAPMessage.h"
#include "ZMessage/store/ZFolderProperty.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

using Flags = std::shared_ptr<ZFlags>;

Flags flagsOf(quint32 system, const QStringList &keywords = {})
{
    return ZFlags::flagsWithSystemFlags(system, keywords);
}

// Makes flags comparable as text: system flags in hexadecimal, then the keywords sorted, so their
// order does not matter. Absent flags read "null" and differ from flags with nothing set, which
// read "0" and a space.
QString text(const Flags &flags)
{
    if (!flags)
        return QStringLiteral("null");
    QStringList keywords = flags->userFlags();
    keywords.sort();
    return QString::number(flags->systemFlags(), 16) + u' ' + keywords.join(u',');
}

// For system flags the table amounts to this: those in the permanent set come from the server, the
// others from the mirror. Keywords follow the server if it named them or accepts any; otherwise
// the mirror's survive.
TEST(ZIMAPFolderSyncMerge, FlagsFollowWhatTheServerKeeps)
{
    constexpr quint32 A = ZFlags::Answered, D = ZFlags::Deleted, R = ZFlags::Draft, F = ZFlags::Flagged,
                      S = ZFlags::Seen, any = ZFlags::AnyKeyword;
    struct Case {
        const char *what;
        // The mirror's flags, the server's, and those the server says it keeps. In the third row
        // the mirror has Flagged and Draft, the server Seen, and it keeps Seen and Flagged:
        // Flagged goes, Seen arrives, and Draft stays because the server has no say in it.
        Flags local, server, permanent;
        Flags expected;
    };
    // In the fourth row "Unnamed" does not arrive although the server shows it, because the
    // permanent flags name only "Work". A null permanent set means that nothing is taken over,
    // while a null local set starts from nothing and receives only what is kept.
    const Case cases[] = {
        {"both absent", nullptr, nullptr, flagsOf(A | S), nullptr},
        {"keeps everything: the server's exactly", flagsOf(S | F, {"Mine"}), flagsOf(A, {"Theirs"}),
         flagsOf(A | D | R | F | S | any), flagsOf(A, {"Theirs"})},
        {"kept system flags from the server, others stay", flagsOf(F | R), flagsOf(S),
         flagsOf(S | F), flagsOf(S | R)},
        {"without \\*: a mirror-only keyword survives, a named one arrives", flagsOf(0, {"Mine"}),
         flagsOf(S, {"Work", "Unnamed"}), flagsOf(S, {"Work"}), flagsOf(S, {"Mine", "Work"})},
        {"with \\*: keywords are the server's", flagsOf(0, {"Mine"}), flagsOf(0, {"Work"}), flagsOf(S | any),
         flagsOf(0, {"Work"})},
        {"no permanent flags: the mirror's stand", flagsOf(S, {"Mine"}), flagsOf(F), nullptr, flagsOf(S, {"Mine"})},
        {"mirror without flags takes what is kept", nullptr, flagsOf(S | F), flagsOf(S), flagsOf(S)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(text(ZIMAPFolderSync::mergedFlags(c.local, c.server, c.permanent)), text(c.expected)) << c.what;
}

// Runs the work in the command frame of an IMAP command on its own thread.
class ZSyncTestCommand : public ZIMAPAccountCommand {
public:
    ZSyncTestCommand(std::shared_ptr<ZObject> account, std::function<void(ZIMAPCommandFrame &)> work)
        : ZIMAPAccountCommand(std::move(account)), m_work(std::move(work))
    {
    }

protected:
    void doInvoke() override
    {
        // The frame lives for this one call, so what the work obtains from it is meant for use
        // inside the work only.
        ZIMAPCommandFrame frame(*this);
        frame.run(m_work);
    }

private:
    std::function<void(ZIMAPCommandFrame &)> m_work;
};

// The tests change the server with put() and elsewhere(), run the engine with update(), and
// compare serverState() with mirrorState(). Both states go through describe(), so equal lists mean
// equal subjects, UIDs and flags.
class ZIMAPFolderSyncTest : public ZIMAPRoadDovecot {
protected:
    void SetUp() override
    {
        ZIMAPRoadDovecot::SetUp();
        makeAccount();
    }

    // One update of the folder, as check mail runs it.
    void update(const QString &name, bool synchronize = false, std::shared_ptr<ZOLocalFolder> folder = nullptr)
    {
        // A caller that has changed a setting on its folder object, such as the cache, passes it
        // in so that the engine works on that very object.
        if (!folder)
            folder = mirrorFolder(name);
        // The lambda refers to the locals of this method, which is sound because zRunOnThread
        // returns only with the command's outcome.
        auto command = std::make_shared<ZSyncTestCommand>(m_account, [&](ZIMAPCommandFrame &frame) {
            // The server folder comes from the frame and not from reader(), so the engine uses the
            // command's connection while the tests' own changes arrive over another.
            const auto server = frame.serverFolder(name);
            // Both paths bring the mirror in line with the server; only synchronizing also
            // downloads the missing bodies.
            if (synchronize)
                ZIMAPFolderSync::synchronizeMessages(frame.command(), folder, server, false);
            else
                ZIMAPFolderSync::updateMessages(frame.command(), folder, server, false);
        });
        command->setRaisesUserAbortException(true);
        const auto failure = zRunOnThread(command);
        EXPECT_FALSE(failure) << zReason(failure).toStdString();
    }
    std::shared_ptr<ZOLocalFolder> mirrorFolder(const QString &name)
    {
        // Creates the folder on first use, so even a call that just wants to read leaves a mirror
        // folder behind.
        auto folder = std::dynamic_pointer_cast<ZOLocalFolder>(m_account->localStore()->folderForName(name));
        if (!folder->exists()) {
            EXPECT_TRUE(folder->createWithType(ZFolder::HoldsMessages));
        }
        return folder;
    }

    // Puts the messages on the server in this order (each gets the next UID).
    void put(const QString &name, const QList<QByteArray> &subjects)
    {
        // The tests rely on a fresh mailbox numbering from 1, so the fifth subject has UID 5. The
        // Inbox is passed as an empty name. A failed ASSERT leaves only this helper, not the test
        // that called it.
        for (const QByteArray &subject : subjects)
            ASSERT_TRUE(s_server->addMessage(user(), messageBytes(subject),
                                             name == QStringLiteral("INBOX") ? QString() : name));
    }

    // Another client's change: works in the server folder opened read-write.
    void elsewhere(const QString &name, const std::function<void(ZIMAPFolder &)> &change)
    {
        auto folder = std::dynamic_pointer_cast<ZIMAPFolder>(reader()->folderForName(name));
        // Read-write because the changes set flags and expunge; serverState() comes through here
        // too but only reads.
        folder->openWithMode(ZFolder::ReadWrite);
        change(*folder);
        folder->close(false);
    }
    // Subjects without a message are passed over silently, so a misspelt one gives a shorter list
    // and not an error.
    static ZMessageList bySubject(ZFolder &folder, const QStringList &subjects)
    {
        ZMessageList found;
        for (const auto &message : folder.messages())
            if (subjects.contains(message->subject()))
                found << message;
        return found;
    }

    // "subject uid flags" of each message, by UID; the server's or the
    // mirror's.
    QStringList serverState(const QString &name)
    {
        QStringList state;
        elsewhere(name, [&](ZIMAPFolder &folder) {
            for (const auto &message : folder.messages())
                state << describe(message->subject(),
                                  folder.UIDForMessage(std::dynamic_pointer_cast<ZIMAPMessage>(message)),
                                  message->flags());
        });
        // Sorting works on the whole text, so the subject decides first. The mirror's list is
        // sorted the same way, which makes the two comparable whatever order the folders deliver.
        state.sort();
        return state;
    }
    QStringList mirrorState(const QString &name)
    {
        const auto folder = mirrorFolder(name);
        folder->openWithMode(ZFolder::ReadOnly);
        QStringList state;
        for (const auto &message : folder->messages())
            state << describe(message->subject(), folder->UIDForMessage(message), message->flags());
        folder->close(false);
        state.sort();
        return state;
    }
    static QString describe(const QString &subject, qint64 uid, const Flags &flags)
    {
        // \Recent is the session's, not the message's.
        Flags shown = flags ? flags->copy() : nullptr;
        // Absent flags stay absent here and show as "null". The mask is needed because the
        // server's session may report Recent where the mirror has nothing like it.
        if (shown)
            shown = ZFlags::flagsWithSystemFlags(shown->systemFlags() & ~ZFlags::Recent, shown->userFlags());
        return subject + u' ' + QString::number(uid) + u' ' + text(shown);
    }
    // Takes the reading function as a pointer, for example &ostrel::UIDNext, and looks the folder
    // up anew for each value.
    qint64 key(const QString &name, qint64 (*read)(const ZFolderProperty &))
    {
        return read(*mirrorFolder(name)->property());
    }
};

TEST_F(ZIMAPFolderSyncTest, OneUpdateMakesMirrorAndServerEqualAfterChangesElsewhere)
{
    put(QStringLiteral("INBOX"), {"m1", "m2", "m3", "m4", "m5", "m6"});
    update(QStringLiteral("INBOX"));
    // Has to hold before anything is changed, or the comparison after the second update would say
    // nothing about that update.
    ASSERT_EQ(mirrorState(QStringLiteral("INBOX")), serverState(QStringLiteral("INBOX")));

    // Additions, flag changes and removals all happen before the next update, so that a single
    // pass has to cope with them together.
    put(QStringLiteral("INBOX"), {"n1", "n2", "n3"});
    elsewhere(QStringLiteral("INBOX"), [&](ZIMAPFolder &folder) {
        folder.addFlags(flagsOf(ZFlags::Seen), bySubject(folder, {"m1", "m2"}));
        folder.addFlags(flagsOf(ZFlags::Flagged), bySubject(folder, {"m3"}));
        folder.addFlags(flagsOf(0, {"Work"}), bySubject(folder, {"m4"}));
        folder.addFlags(flagsOf(ZFlags::Deleted), bySubject(folder, {"m5", "m6"}));
        folder.expunge();
    });
    update(QStringLiteral("INBOX"));

    const QStringList server = serverState(QStringLiteral("INBOX"));
    // Six messages and three new ones make nine, and m5 and m6 are expunged, which leaves seven.
    EXPECT_EQ(server.size(), 7);
    EXPECT_EQ(mirrorState(QStringLiteral("INBOX")), server);
    EXPECT_GT(key(QStringLiteral("INBOX"), &ostrel::UIDValidity), 0);
    // The new messages got UIDs 7 to 9, so the last one seen is 9 and the next to be given is 10.
    // The expunged 5 and 6 are not used again.
    EXPECT_EQ(key(QStringLiteral("INBOX"), &ostrel::UIDNext), 10);
    EXPECT_EQ(key(QStringLiteral("INBOX"), &ostrel::UIDLast), 9);
}

TEST_F(ZIMAPFolderSyncTest, ARenumberedFolderIsFetchedAgainAndAFirstUpdateDropsNothing)
{
    put(QStringLiteral("INBOX"), {"a", "b"});
    update(QStringLiteral("INBOX"));
    // As an older mirror holds it: the messages, no values recorded.
    const auto folder = mirrorFolder(QStringLiteral("INBOX"));
    // The same property object is read again after later updates, so it must be the one that the
    // engine writes to.
    auto property = folder->property();
    // A value of -1 means that nothing is recorded. The engine then cannot compare validities and
    // must adopt the server's without taking the folder for renumbered, which would drop every
    // message.
    ostrel::setUIDValidity(*property, -1);
    ostrel::setUIDNext(*property, -1);
    const QStringList before = mirrorState(QStringLiteral("INBOX"));
    update(QStringLiteral("INBOX"));
    EXPECT_EQ(mirrorState(QStringLiteral("INBOX")), before);
    const qint64 validity = ostrel::UIDValidity(*property);
    EXPECT_GT(validity, 0);

    // The server renumbered: every mirrored message goes and comes again.
    ostrel::setUIDValidity(*property, validity + 1);
    // Far above the real UIDs 1 and 2. The test expects 2 afterwards, so the engine has to start
    // this value over and not keep the larger one.
    ostrel::setUIDLast(*property, 77);
    folder->openWithMode(ZFolder::ReadWrite);
    // Sets the mirrored copies apart from the server's. The list in "before" was taken earlier, so
    // equality at the end shows that this flag did not outlive the new fetch.
    folder->setFlags(flagsOf(ZFlags::Flagged), folder->messages());
    folder->close(false);
    update(QStringLiteral("INBOX"));
    EXPECT_EQ(ostrel::UIDValidity(*property), validity);
    EXPECT_EQ(ostrel::UIDLast(*property), 2);
    EXPECT_EQ(mirrorState(QStringLiteral("INBOX")), before) << "fetched again, without the mirror's flags";
}

TEST_F(ZIMAPFolderSyncTest, OneExpungedBetweenOthersGoesAloneAndAnOfflineMessageStays)
{
    put(QStringLiteral("INBOX"), {"u1", "u2", "u3", "u4", "u5", "u6", "u7", "u8", "u9"});
    update(QStringLiteral("INBOX"));
    const auto folder = mirrorFolder(QStringLiteral("INBOX"));
    // A message made offline, waiting for the replay.
    folder->appendMessages(messagesOf({messageBytes("offline")}), 500);
    // Removing UID 7 leaves 1 to 6, 8 and 9, so the engine must find the gap by UID and cannot go
    // by position or by count alone.
    elsewhere(QStringLiteral("INBOX"), [&](ZIMAPFolder &server) {
        server.addFlags(flagsOf(ZFlags::Deleted), bySubject(server, {"u7"}));
        server.expunge();
    });
    // Stays open over the update, because the later check compares message objects and not just
    // their contents.
    folder->openWithMode(ZFolder::ReadOnly);
    keepOpen(folder);
    const auto kept = folder->messageWithUID(5);
    ASSERT_TRUE(kept);
    update(QStringLiteral("INBOX"));
    QStringList subjects;
    // A folder that is open may still list a message that has been removed, marked as expunged, so
    // those are left out of the count.
    for (const auto &message : folder->messages())
        if (!message->isExpunged())
            subjects << message->subject();
    subjects.sort();
    EXPECT_EQ(subjects, (QStringList{"offline", "u1", "u2", "u3", "u4", "u5", "u6", "u8", "u9"}));
    EXPECT_EQ(folder->messageWithUID(5).get(), kept.get()) << "mirrored messages are not fetched again";
    // The server does not know this message, and it has no UID there, only the temporary 500. Its
    // absence from the server's list must not be read as a deletion.
    EXPECT_TRUE(folder->messageWithTemporaryUID(500));
}

TEST_F(ZIMAPFolderSyncTest, SynchronizeDownloadsMissingBodiesAndUpdateDoesNot)
{
    put(QStringLiteral("INBOX"), {"b1", "b2"});
    const auto folder = mirrorFolder(QStringLiteral("INBOX"));
    // With the cache off an update records the messages but leaves their bodies on the server,
    // which the check of the paths below confirms.
    folder->setCacheEnabled(false);
    update(QStringLiteral("INBOX"), false, folder);
    folder->openWithMode(ZFolder::ReadOnly);
    keepOpen(folder);
    // A message knows the path of its file even while the file does not exist, so the paths
    // collected here serve for the checks before and after the download.
    QStringList paths;
    for (const auto &message : folder->messages())
        paths << std::dynamic_pointer_cast<ZOLocalMessage>(message)->path();
    ASSERT_EQ(paths.size(), 2);
    for (const QString &path : paths)
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    // An empty file an interrupted download left counts as missing.
    {
        // Opening for writing creates the file with no bytes in it. One path now has an empty file
        // and the other none, so both kinds of missing body are covered, and a mere test for
        // existence would overlook this one.
        QFile empty(paths.at(1));
        ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    }
    update(QStringLiteral("INBOX"), true, folder);
    for (const QString &path : paths) {
        EXPECT_GT(QFileInfo(path).size(), 0) << path.toStdString();
        // Mail is private, so neither the group nor others may read the downloaded file.
        EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    }
    // No temporary file may be left beside the finished ones. Names starting with a dot are hidden
    // on Unix, so without QDir::Hidden the list would be empty in any case.
    EXPECT_EQ(QFileInfo(paths.at(0)).dir().entryList({QStringLiteral(".new.*")}, QDir::Files | QDir::Hidden),
              QStringList());
    // The test had switched the cache off, so synchronizing must have switched it on again.
    EXPECT_TRUE(folder->isCacheEnabled());
}

} // namespace
