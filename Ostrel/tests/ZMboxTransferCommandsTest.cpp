// mbox import and export: free names "Saved 2", flags changed on the way
// while the mbox file stays as it was, the progress of one file, an export
// beside an existing file, and an import into an IMAP folder that reaches
// the server, an import cancelled half-way that a second start finishes, and
// messages too large to import (a huge one amid the file, a long line with no
// line end at its end) passed over with a log line while the rest comes in.
#include "ZIMAPRoadTestSupport.h"

#include <QDir>
#include <QFile>
#include <atomic>
#include <thread>

#include "Ostrel/commands/transfer/ZMboxTransferCommands.h"
#include "Platform/core/ZNotificationCenter.h"
#include "TestSupport/ZLogCapture.h"
#include "ZMbox/folder/ZMboxFolder.h"
#include "ZMessage/store/ZFolderNames.h"
#include "ZMessage/store/ZFolderProperty.h"

namespace {

class ZMboxTransferTest : public ZIMAPRoadDovecot {
protected:
    // An mbox file of the subjects in a folder of its own; the first two
    // messages were read ("Status: RO").
    QString writeMbox(const QString &name, const QList<QByteArray> &subjects)
    {
        const QString directory = dataFolder() + QStringLiteral("/mbox-in");
        QDir().mkpath(directory);
        QByteArray bytes;
        for (qsizetype i = 0; i < subjects.size(); ++i) {
            bytes += "From ann@example.org Mon Jan  1 09:00:00 2007\n";
            QByteArray one = messageBytes(subjects.at(i));
            one.replace("\r\n", "\n");
            if (i < 2)
                one.replace("\n\n", "\nStatus: RO\n\n");
            bytes += one + "\n";
        }
        QFile file(directory + u'/' + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
    static QByteArray contents(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable");
    }
    std::shared_ptr<ZFolder> localFolderNamed(const QString &name)
    {
        return localAccount()->localStore()->folderForName(name);
    }
};

} // namespace

TEST_F(ZMboxTransferTest, ImportsMakeFreshFoldersAndChangeFlagsOnlyInTheCopies)
{
    const QString path = writeMbox(QStringLiteral("Saved"), {"one", "two", "three"});
    const QByteArray before = contents(path);
    auto root = localAccount()->localStore()->defaultFolder();
    const auto seen = ZFlags::flagsWithSystemFlags(ZFlags::Seen);
    for (int i = 0; i < 3; ++i) {
        const auto failure = zRunOnThread(std::make_shared<ZMessageImportCommand>(
            QStringList{path, dataFolder() + QStringLiteral("/mbox-in")}, root, seen, false));
        ASSERT_FALSE(failure) << zReason(failure).toStdString();
    }
    EXPECT_EQ(contents(path), before) << "the mbox file is never rewritten";
    for (const char *name : {"Saved", "Saved 2", "Saved 3"}) {
        auto folder = openFolder(localAccount(), QString::fromLatin1(name));
        EXPECT_EQ(subjectsOf(folder), (QStringList{"one", "two", "three"})) << name;
        for (const auto &message : folder->messages())
            EXPECT_FALSE(message->flags() && message->flags()->containsFlags(seen.get())) << name;
    }
    EXPECT_FALSE(localFolderNamed(QStringLiteral("mbox-in"))->exists()) << "a directory imports nothing";

    // Flags and the add switch are no part of the duplicate test.
    const ZMessageImportCommand first({path}, root, seen, false);
    EXPECT_TRUE(first.isEqual(ZMessageImportCommand({path}, root, nullptr, true)));
    EXPECT_FALSE(first.isEqual(ZMessageImportCommand({path, path}, root, seen, false)));
}

TEST_F(ZMboxTransferTest, ProgressRunsThroughTheFileThenGoesIndeterminate)
{
    const QString path = writeMbox(QStringLiteral("Four"), {"a", "b", "c", "d"});
    auto command = std::make_shared<ZMessageImportCommand>(QStringList{path},
                                                           localAccount()->localStore()->defaultFolder(),
                                                           ZFlags::flagsWithSystemFlags(ZFlags::Flagged), true);
    QList<double> seen;
    int owner = 0;
    // Each message's flags change (on the job thread) after its progress is set.
    ZNotificationCenter::defaultCenter().addObserver(&owner, ZFolderDidChangeFlagsNotification, nullptr,
                                                     [&](const ZNotification &) {
                                                         seen << command->progressValue();
                                                     });
    const auto failure = zRunOnThread(command);
    ZNotificationCenter::defaultCenter().removeObserver(&owner);
    ASSERT_FALSE(failure) << zReason(failure).toStdString();
    // The share of the file read before each message's From line.
    const QByteArray bytes = contents(path);
    QList<double> expected;
    for (qsizetype at = bytes.indexOf("From "); at >= 0; at = bytes.indexOf("\nFrom ", at + 1))
        expected << double(at == 0 ? 0 : at + 1) * 100.0 / double(bytes.size());
    ASSERT_EQ(expected.size(), 4);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(command->progressValue(), -1.0);
}

TEST_F(ZMboxTransferTest, AnImportCancelledHalfWayAndStartedAgainImportsTheRestOnce)
{
    QList<QByteArray> subjects;
    for (int i = 1; i <= 5000; ++i)
        subjects << "m" + QByteArray::number(i);
    const QString path = writeMbox(QStringLiteral("Big"), subjects);
    auto root = localAccount()->localStore()->defaultFolder();
    auto first = std::make_shared<ZMessageImportCommand>(QStringList{path}, root, nullptr, true);
    std::exception_ptr failure;
    std::atomic<bool> done{false};
    std::thread thread([&] {
        try {
            first->invoke();
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
    });
    // Cancelled once a group or two are in: it stops between groups.
    EXPECT_TRUE(zServeUntil([&] { return done || first->progressValue() >= 30; }, 60000));
    first->abort();
    thread.join();
    ASSERT_FALSE(failure) << zReason(failure).toStdString();
    {
        auto folder = openFolder(localAccount(), QStringLiteral("Big"));
        const qint64 kept = folder->messageCount();
        EXPECT_GT(kept, 0);
        EXPECT_LT(kept, 5000) << "the cancel came too late to show anything";
        folder->close(false);
    }

    const auto again = zRunOnThread(std::make_shared<ZMessageImportCommand>(QStringList{path}, root, nullptr, true));
    ASSERT_FALSE(again) << zReason(again).toStdString();
    EXPECT_FALSE(localFolderNamed(QStringLiteral("Big 2"))->exists()) << "the same folder went on";
    auto folder = openFolder(localAccount(), QStringLiteral("Big"));
    QStringList got = subjectsOf(folder);
    EXPECT_EQ(got.size(), 5000);
    got.removeDuplicates();
    EXPECT_EQ(got.size(), 5000) << "no message twice";
    EXPECT_FALSE(folder->property()->dictionaryForKey(QStringLiteral("ImportResume"))) << "a finished import";

    // Imported again once finished: a new folder, as ever.
    const auto third = zRunOnThread(std::make_shared<ZMessageImportCommand>(QStringList{path}, root, nullptr, true));
    ASSERT_FALSE(third) << zReason(third).toStdString();
    EXPECT_TRUE(localFolderNamed(QStringLiteral("Big 2"))->exists());
}

// The real limit is 32 MB: the case is the same scaled down, so the files
// stay small; a message just under the limit still comes in.
TEST_F(ZMboxTransferTest, MessagesTooLargeArePassedOverWithALogLineAndTheRestImported)
{
    constexpr quint64 limit = 256 * 1024;
    const quint64 before = ZMessageImportCommand::largestImportedMessage();
    ZMessageImportCommand::setLargestImportedMessage(limit);
    const QString directory = dataFolder() + QStringLiteral("/mbox-in");
    QDir().mkpath(directory);
    const auto one = [](const QByteArray &subject, const QByteArray &body) {
        return "From ann@example.org Mon Jan  1 09:00:00 2007\nFrom: Ann <ann@example.org>\nSubject: " + subject
               + "\n\n" + body;
    };
    QByteArray bytes;
    for (int i = 1; i <= 2500; ++i) {
        bytes += one("m" + QByteArray::number(i), "body\n") + "\n";
        if (i == 1200)
            bytes += one("huge", QByteArray(4 * limit, 'x').replace(76, 1, "\n")) + "\n";
        if (i == 1300)
            bytes += one("just under", QByteArray(limit - 200, 'y') + "\n") + "\n";
    }
    // The file ends in a line four times the limit with no line end.
    bytes += one("long line", QByteArray(4 * limit, 'z'));
    QFile file(directory + QStringLiteral("/Odd"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();

    ZLogCapture log;
    const auto failure = zRunOnThread(std::make_shared<ZMessageImportCommand>(
        QStringList{file.fileName()}, localAccount()->localStore()->defaultFolder(), nullptr, true));
    ZMessageImportCommand::setLargestImportedMessage(before);
    ASSERT_FALSE(failure) << zReason(failure).toStdString();
    auto folder = openFolder(localAccount(), QStringLiteral("Odd"));
    const QStringList got = subjectsOf(folder);
    QStringList expected;
    for (int i = 1; i <= 2500; ++i) {
        expected << QStringLiteral("m%1").arg(i);
        if (i == 1300)
            expected << QStringLiteral("just under");
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(log.lines().filter(QStringLiteral("was not imported")).size(), 2) << log.lines().join(u'\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("message 1201 of '%1'").arg(file.fileName())));
    EXPECT_TRUE(log.contains(QStringLiteral("message 2503 of '%1'").arg(file.fileName())));
    EXPECT_FALSE(folder->property()->dictionaryForKey(QStringLiteral("ImportResume"))) << "a finished import";
}

TEST_F(ZMboxTransferTest, ExportsBesideAnExistingFileUnderTheNextFreeName)
{
    auto inbox = openFolder(localAccount(), QStringLiteral("Inbox"), messagesOf({messageBytes("x"), messageBytes("y")}));
    const QString out = dataFolder() + QStringLiteral("/mbox-out");
    QDir().mkpath(out);
    QFile taken(out + QStringLiteral("/Inbox"));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.write("keep me");
    taken.close();

    const auto failure = zRunOnThread(std::make_shared<ZMessageExportCommand>(ZFolderList{inbox}, out));
    ASSERT_FALSE(failure) << zReason(failure).toStdString();
    EXPECT_EQ(contents(out + QStringLiteral("/Inbox")), QByteArray("keep me"));
    const QString written = out + QStringLiteral("/Inbox 2");
    EXPECT_EQ(QFile::permissions(written) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    auto mbox = std::make_shared<ZMboxFolder>(nullptr, written);
    mbox->openWithMode(ZFolder::ReadOnly);
    EXPECT_EQ(subjectsOf(mbox), (QStringList{"x", "y"}));
    mbox->close(false);
    EXPECT_TRUE(inbox->isOpened()) << "a folder the user has open stays open";

    // A directory that cannot hold the file ends the export with the reason.
    QFile blocker(dataFolder() + QStringLiteral("/not-a-directory"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString reason = zReason(zRunOnThread(std::make_shared<ZMessageExportCommand>(
        ZFolderList{inbox}, blocker.fileName() + QStringLiteral("/below"))));
    EXPECT_TRUE(reason.contains(QStringLiteral("Failed to create the folder"))) << reason.toStdString();
}

TEST_F(ZMboxTransferTest, AnImportIntoAnIMAPFolderReachesTheServer)
{
    makeAccount();
    const QString path = writeMbox(QStringLiteral("Archive"), {"old", "older"});
    const auto failure = zRunOnThread(std::make_shared<ZMessageImportCommand>(
        QStringList{path}, m_account->localStore()->defaultFolder(), nullptr, true));
    ASSERT_FALSE(failure) << zReason(failure).toStdString();
    EXPECT_EQ(serverSubjects(QStringLiteral("Archive")), (QStringList{"old", "older"}));
}
