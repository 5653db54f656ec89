// The offline log across crashes: a process killed at a random moment
// while it records, or while it replays the log on going online; another
// process then reads the log (and finishes the replay).
#include "ZIMAPRoadTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <chrono>
#include <random>
#include <thread>

#include "Ostrel/accountcommands/imap/ZIMAPChangeOnlineStatusCommand.h"
#include "Ostrel/accountcommands/offline/ZIMAPCommandCache.h"
#include "Ostrel/mirror/store/ZOLocalStore.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTestChild.h"
#include "TestSupport/ZTempDir.h"
#include "ZMessage/mime/ZMutableFlags.h"
#include "ZIMAP/wire/ZSequenceSet.h"

namespace {

QString childProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/OstrelOfflineLogTestChild");
}

// The numbers n of the child's "A n" lines, in order.
QList<qint64> acknowledged(const ZTestChild &child)
{
    QList<qint64> numbers;
    for (const QByteArray &line : child.lines())
        if (line.startsWith("A "))
            numbers << line.mid(2).toLongLong();
    return numbers;
}

} // namespace

using ZIMAPOfflineCrashTest = ZIMAPRoadDovecot;

TEST_F(ZIMAPOfflineCrashTest, AKilledRecorderLosesNoRecordingThatReturned)
{
    makeAccount(false);
    const QString mirrorPath = std::dynamic_pointer_cast<ZOLocalStore>(m_account->localStore())->path();
    const QString directory = mirrorPath + QStringLiteral("/.OfflineCache");
    std::mt19937 random(20261217);
    constexpr int runs = 5;
    int recorded = 0;
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE(run);
        QDir(mirrorPath).removeRecursively();
        ZTestChild child(childProgram(), {"record", m_data.path(), "1000"});
        ASSERT_TRUE(child.waitFor("ready")) << child.output().toStdString();
        std::this_thread::sleep_for(std::chrono::milliseconds(50 + random() % 1500));
        child.kill();
        const QList<qint64> returned = acknowledged(child);
        recorded += int(returned.size());

        ZLogCapture log;
        const ZIMAPCommandCache cache(directory);
        EXPECT_EQ(log.count(), 0) << log.lines().join(u'\n').toStdString();
        const auto arguments = cache.arguments();
        if (returned.isEmpty() && arguments.isEmpty())
            continue;
        ASSERT_EQ(arguments.size(), 1) << cache.descriptions().join(u'\n').toStdString();
        const auto logged = arguments.first()->destinationUIDSet();
        ASSERT_TRUE(logged);
        for (const qint64 n : returned) {
            EXPECT_TRUE(logged->containsNumber(quint64(n))) << "recording " << n << " returned but is not logged";
            EXPECT_TRUE(QFileInfo::exists(directory + u'/' + QString::number(n))) << "message file " << n;
        }
        EXPECT_LE(logged->count(), quint64(returned.size() + 1)) << "at most the one being recorded is extra";
    }
    EXPECT_GT(recorded, runs) << "the kills fell amid the recordings";
}

namespace {

// Subject and flags of each message, sorted: what a folder should hold.
QStringList contentsOf(const ZMessageList &messages)
{
    QStringList contents;
    for (const auto &message : messages) {
        auto flags = message->flags() ? message->flags()->mutableCopy() : ZFlags::flags()->mutableCopy();
        flags->removeSystemFlags(ZFlags::Recent);
        contents << message->subject() + u' ' + flags->description();
    }
    contents.sort();
    return contents;
}

bool copyTree(const QString &from, const QString &to)
{
    QDir(to).removeRecursively();
    return QProcess::execute(QStringLiteral("/bin/cp"), {QStringLiteral("-a"), from, to}) == 0;
}

} // namespace

TEST_F(ZIMAPOfflineCrashTest, AReplayKilledAtAnyMomentIsFinishedOnceByTheNextProcess)
{
    makeAccount();
    const QStringList names{QStringLiteral("INBOX"), QStringLiteral("Work"), QStringLiteral("Archive")};
    for (const QString &name : names) {
        QList<QByteArray> subjects;
        for (int i = 1; i <= 12; ++i)
            subjects << name.left(1).toLatin1() + QByteArray::number(i);
        serverAndMirror(name, subjects);
    }
    goOffline();

    // 300 operations of every kind on the three folders.
    std::mt19937 random(20261217);
    const auto flagSets = {ZFlags::flagsWithSystemFlags(ZFlags::Seen), ZFlags::flagsWithSystemFlags(ZFlags::Flagged),
                           ZFlags::flagsWithUserFlag(QStringLiteral("Label2"))};
    const QList<std::shared_ptr<ZFlags>> flags(flagSets);
    ASSERT_FALSE(zRunOnThread([&](ZCommand &command) {
        for (int k = 0; k < 300; ++k) {
            auto from = mirror(names[int(random() % 3)]);
            auto to = mirror(names[int(random() % 3)]);
            const ZMessageList messages = from->messages();
            const auto one = messages.isEmpty() ? nullptr : messages[qsizetype(random() % messages.size())];
            const QByteArray subject = "n" + QByteArray::number(k);
            switch (random() % 6) {
            case 0:
            case 1: {
                QByteArray bytes = "From: ann@example.org\r\nSubject: " + subject
                                   + "\r\nDate: Mon, 1 Jan 2007 09:00:00 +0900\r\n";
                if (k % 2)
                    bytes += "Message-ID: <" + subject + "@example.org>\r\n";
                ZIMAPRoad::appendMessages(command, messagesOf({bytes + "\r\nBody " + subject + "\r\n"}), to, true,
                                          m_account);
                break;
            }
            case 2:
                if (one && from != to)
                    ZIMAPRoad::copyUIDMessages(command, {one}, from, to, m_account);
                break;
            case 3:
                if (one && from != to)
                    ZIMAPRoad::moveUIDMessages(command, {one}, from, to, m_account);
                break;
            case 4:
                if (one)
                    ZIMAPRoad::addFlags(command, flags[qsizetype(random() % 3)], nullptr, {one}, from, m_account);
                break;
            default:
                if (one)
                    ZIMAPRoad::deleteUIDMessages(command, {one}, from, m_account);
                break;
            }
        }
    }));
    QMap<QString, QStringList> expected;
    for (const QString &name : names)
        expected[name] = contentsOf(mirror(name)->messages());
    ASSERT_GT(std::dynamic_pointer_cast<ZIMAPCommandCache>(m_services->offlineCache(m_account))->arguments().size(),
              100);

    // The state every run starts from: the mirror, its log and the server.
    for (const auto &folder : m_opened)
        folder->close(false);
    m_opened.clear();
    ZMessageIndex::synchronizeMessageIndices();
    m_account->removeAllCachedStores();
    m_reader.reset();
    const QString mirrorPath = std::dynamic_pointer_cast<ZOLocalStore>(m_account->localStore())->path();
    const QString mailPath = s_server->maildirPath(user());
    const ZTempDir snapshot;
    ASSERT_TRUE(copyTree(mirrorPath, snapshot.path() + QStringLiteral("/mirror")));
    ASSERT_TRUE(copyTree(mailPath, snapshot.path() + QStringLiteral("/mail")));

    qint64 wholeReplayMs = 0;
    constexpr int kills = 50;
    for (int run = 0; run <= kills; ++run) {
        SCOPED_TRACE(QStringLiteral("run %1").arg(run).toStdString());
        ASSERT_TRUE(copyTree(snapshot.path() + QStringLiteral("/mirror"), mirrorPath));
        ASSERT_TRUE(copyTree(snapshot.path() + QStringLiteral("/mail"), mailPath));
        {
            // Run 0 replays whole and measures; the others are killed at a
            // moment within that span.
            QElapsedTimer timer;
            ZTestChild child(childProgram(), {"replay", m_data.path(), QString::number(s_server->imapPort()), user(),
                                              password()});
            ASSERT_TRUE(child.waitFor("ready")) << child.output().toStdString();
            timer.start();
            if (run == 0) {
                ASSERT_TRUE(child.waitFor("done")) << child.output().toStdString();
                wholeReplayMs = std::max<qint64>(timer.elapsed(), 1);
                child.wait();
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(random() % quint64(wholeReplayMs)));
                child.kill();
            }
        }
        // The next process: a log read afresh, the rest replayed on going
        // online, then each folder brought up to date.
        m_services = std::make_shared<ZStandInIMAPRoadServices>();
        m_services->setPostsFlushedUpdates(false);
        ZIMAPRoad::setServices(m_services);
        auto command = std::make_shared<ZIMAPChangeOnlineStatusCommand>(m_account, 1);
        command->setRaisesUserAbortException(true);
        const auto failure = zRunOnThread(command, true);
        ASSERT_FALSE(failure) << zReason(failure).toStdString();
        EXPECT_FALSE(QFileInfo::exists(mirrorPath + QStringLiteral("/.OfflineCache"))) << "the log is empty";
        for (const QString &name : names) {
            auto folder = mirror(name);
            ASSERT_FALSE(zRunOnThread([&](ZCommand &c) { ZIMAPRoad::updateMessagesInFolder(c, folder, m_account); }));
            auto server = std::dynamic_pointer_cast<ZIMAPFolder>(reader()->folderForName(name));
            server->openWithMode(ZFolder::ReadOnly);
            EXPECT_EQ(contentsOf(server->messages()), expected[name]) << name.toStdString() << " on the server";
            server->close(false);
            EXPECT_EQ(contentsOf(folder->messages()), expected[name]) << name.toStdString() << " in the mirror";
        }
        if (HasFailure())
            break;
        for (const auto &folder : m_opened)
            folder->close(false);
        m_opened.clear();
        ZMessageIndex::synchronizeMessageIndices();
        m_account->removeAllCachedStores();
        m_reader.reset();
        goOffline();
    }
}
