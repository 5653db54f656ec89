// The offline log across crashes: a process killed at a random moment
// while it records, or while it replays the log on going online; another
// process then reads the log (and finishes the replay). The kills are
// seeded, so a failing series repeats.
#include "ZIMAPRoadTestSupport.h"

#include <QCoreApplication>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <random>
#include <thread>

#include "Ostrel/accountcommands/imap/ZIMAPChangeOnlineStatusCommand.h"
#include "Ostrel/accountcommands/offline/ZIMAPCommandCache.h"
#include "Ostrel/accountcommands/offline/ZIMAPCommandJournal.h"
#include "Platform/plist/ZPropertyList.h"
#include "Ostrel/mirror/store/ZOLocalStore.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTestChild.h"
#include "TestSupport/ZTempDir.h"
#include "ZMessage/mime/ZMutableFlags.h"
#include "ZIMAP/wire/ZSequenceSet.h"
#include "ZBasic/streams/ZStream.h"
#include "ZMessage/service/ZLiteral.h"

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
        ZTestChild child(childProgram(), {"record", m_data.path(), "1000", m_account->identifier()});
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

} // namespace

// 300 operations of every kind recorded offline on three folders, then
// replays killed one after another at seeded moments, each going on from
// where the killed one left the files, then the rest replayed by this
// process: every message on the server once, with its flags, and the
// mirror equal to the server after an update. Two series of 25 kills keep
// each test within its time limit.
class ZIMAPOfflineReplayCrashTest : public ZIMAPRoadDovecot {
protected:
    void killReplaysAndFinish(unsigned seed, int kills);
};

TEST_F(ZIMAPOfflineReplayCrashTest, ReplaysKilledAtSeededMomentsAreFinishedOnce)
{
    killReplaysAndFinish(20261217, 25);
}

TEST_F(ZIMAPOfflineReplayCrashTest, ReplaysKilledAtOtherSeededMomentsAreFinishedOnce)
{
    killReplaysAndFinish(3602701, 25);
}

void ZIMAPOfflineReplayCrashTest::killReplaysAndFinish(unsigned seed, int kills)
{
    // The mirror and its log on a memory file system: each replayed step
    // syncs its saves, which a loaded disk makes slow; what is tested is the
    // order of the writes, not the disk.
    QTemporaryDir memory(QStringLiteral("/dev/shm/ostrel-offline-XXXXXX"));
    const QString dataHome = memory.isValid() ? memory.path() : m_data.path();
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
    ASSERT_TRUE(ostrel::prepareApplicationSupportFolder().isNull());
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
    std::mt19937 random(seed);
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
    const qsizetype steps =
        std::dynamic_pointer_cast<ZIMAPCommandCache>(m_services->offlineCache(m_account))->arguments().size();
    ASSERT_GT(steps, 100);

    // The children work on the files alone.
    for (const auto &folder : m_opened)
        folder->close(false);
    m_opened.clear();
    ZMessageIndex::synchronizeMessageIndices();
    m_account->removeAllCachedStores();
    m_reader.reset();
    const QString mirrorPath = std::dynamic_pointer_cast<ZOLocalStore>(m_account->localStore())->path();

    // Every kill is a crash that the next process must recover from. Each
    // replaying process is forked afresh from one that only started (the
    // start of the program is most of a short run's cost).
    ZTestChild zygote(childProgram(), {"replays", dataHome, QString::number(s_server->imapPort()), user(),
                                       password(), m_account->identifier()});
    ASSERT_TRUE(zygote.waitFor("zygote ")) << zygote.output().toStdString();
    const auto lastValue = [&zygote](const QByteArray &key) {
        const QList<QByteArray> lines = zygote.lines();
        for (auto line = lines.crbegin(); line != lines.crend(); ++line)
            if (line->startsWith(key + ' '))
                return line->mid(key.size() + 1).toLongLong();
        return qint64(-1);
    };
    const auto zygotePid = pid_t(lastValue("zygote"));
    ASSERT_GT(zygotePid, 0);
    qsizetype left = steps;
    for (int run = 0; run < kills && left > 0; ++run) {
        SCOPED_TRACE(QStringLiteral("run %1").arg(run).toStdString());
        ASSERT_EQ(::kill(zygotePid, SIGUSR1), 0);
        ASSERT_TRUE(zygote.waitFor("ready\n", run + 1)) << zygote.output().toStdString();
        const auto child = pid_t(lastValue("child"));
        const qsizetype found = lastValue("log");
        ASSERT_GT(child, 0) << zygote.output().toStdString();
        ASSERT_GE(found, 0) << zygote.output().toStdString();
        EXPECT_LE(found, left) << "the log only shrinks";
        left = found;
        std::this_thread::sleep_for(std::chrono::milliseconds(150 + random() % 400));
        // One that finished first is gone already.
        ASSERT_TRUE(::kill(child, SIGKILL) == 0 || errno == ESRCH);
        ASSERT_TRUE(zygote.waitFor("ended\n", run + 1)) << zygote.output().toStdString();
    }
    zygote.kill();
    EXPECT_LT(left, steps) << "the kills fell amid the replay";

    // The next process: a log read afresh, the rest replayed on going
    // online, then each folder brought up to date.
    m_services = std::make_shared<ZIMAPCommandServices>();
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
    // Written out while the memory folder is there.
    for (const auto &folder : m_opened)
        folder->close(false);
    m_opened.clear();
    ZMessageIndex::synchronizeMessageIndices();
}

// A replay folds its journal into a rewritten "CommandCache" and then
// removes the journal. Killed after a journal record but before the
// rewrite, the next process must read the record; killed after the rewrite
// but before the removal, it must not read the old journal over the new
// log (the first steps would be taken as done twice, and the next one
// lost). Both states are laid out as the kill leaves them, after the first
// of four steps reached the server.
TEST_F(ZIMAPOfflineReplayCrashTest, AKillBetweenTheJournalAndTheRewrittenLogReplaysEachStepOnce)
{
    makeAccount();
    auto inbox = serverAndMirror(QStringLiteral("INBOX"), {"a", "b", "c", "d"});
    goOffline();
    const auto bySubject = [&](const QString &subject) -> std::shared_ptr<ZMessage> {
        for (const auto &message : inbox->messages())
            if (message->subject() == subject)
                return message;
        return nullptr;
    };
    ASSERT_FALSE(zRunOnThread([&](ZCommand &command) {
        ZIMAPRoad::addFlags(command, ZFlags::flagsWithSystemFlags(ZFlags::Flagged), nullptr, {bySubject("a")}, inbox,
                            m_account);
        ZIMAPRoad::addFlags(command, ZFlags::flagsWithSystemFlags(ZFlags::Seen), nullptr, {bySubject("b")}, inbox,
                            m_account);
        ZIMAPRoad::addFlags(command, ZFlags::flagsWithSystemFlags(ZFlags::Answered), nullptr, {bySubject("c")}, inbox,
                            m_account);
        ZIMAPRoad::deleteUIDMessages(command, {bySubject("d")}, inbox, m_account);
    }));
    const QStringList expected = contentsOf(inbox->messages());
    const auto recorded = std::dynamic_pointer_cast<ZIMAPCommandCache>(m_services->offlineCache(m_account));
    const QStringList steps = recorded->descriptions();
    ASSERT_EQ(steps.size(), 4) << steps.join(u'\n').toStdString();
    const QString directory = recorded->directoryPath();
    QFile cacheFile(directory + QStringLiteral("/CommandCache"));
    ASSERT_TRUE(cacheFile.open(QIODevice::ReadOnly));
    const QByteArray oldCache = cacheFile.readAll();
    cacheFile.close();
    const QByteArray journal = ZIMAPCommandJournal::headerFor(ZIMAPCommandJournal::digestOf(oldCache))
                               + ZIMAPCommandJournal::recordFor({QVariant(QVariantList{QStringLiteral("Done"), 1})});
    const auto writeJournal = [&](const QByteArray &bytes) {
        QFile file(recorded->journalPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    };
    // The first step reached the server before the kill.
    auto server = std::dynamic_pointer_cast<ZIMAPFolder>(reader()->folderForName(QStringLiteral("INBOX")));
    server->openWithMode(ZFolder::ReadWrite);
    for (const auto &message : server->messages())
        if (message->subject() == QStringLiteral("a"))
            server->addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Flagged), {message});
    server->close(false);

    // Killed before the rewrite, amid the next record: the whole record holds.
    writeJournal(journal + QByteArray("\0\0\0\x30partial", 11));
    EXPECT_EQ(ZIMAPCommandCache(directory).descriptions(), steps.mid(1));

    // Killed after the rewrite: the log holds the three steps left, the
    // journal still names the old log.
    QVariantList rest;
    for (const auto &argument : recorded->arguments().mid(1))
        rest << QVariant(argument->propertyList());
    ZPropertyList::writeFile(QVariantMap{{QStringLiteral("Version"), qint64(0)},
                                         {QStringLiteral("Arguments"), rest},
                                         {QStringLiteral("LastTemporaryUID"), recorded->lastTemporaryUID()},
                                         {QStringLiteral("UIDs"), QVariantMap()},
                                         {QStringLiteral("MessageIDs"), QVariantMap()}},
                             directory + QStringLiteral("/CommandCache"), ZPropertyList::Format::Binary);
    writeJournal(journal);
    EXPECT_EQ(ZIMAPCommandCache(directory).descriptions(), steps.mid(1));

    // The next process replays the rest once.
    m_services = std::make_shared<ZIMAPCommandServices>();
    m_services->setPostsFlushedUpdates(false);
    ZIMAPRoad::setServices(m_services);
    auto command = std::make_shared<ZIMAPChangeOnlineStatusCommand>(m_account, 1);
    command->setRaisesUserAbortException(true);
    const auto failure = zRunOnThread(command, true);
    ASSERT_FALSE(failure) << zReason(failure).toStdString();
    EXPECT_FALSE(QFileInfo::exists(directory)) << "the log is empty";
    server->openWithMode(ZFolder::ReadOnly);
    EXPECT_EQ(contentsOf(server->messages()), expected);
    server->close(false);
}

namespace {

class ZBytesLiteral : public ZLiteral {
public:
    explicit ZBytesLiteral(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    quint64 length() const override { return quint64(m_bytes.size()); }
    void writeToStream(ZStream &stream) override { stream.writeBytes(m_bytes.constData(), length()); }

private:
    const QByteArray m_bytes;
};

} // namespace

// Appends and copies go out under one synced mark that covers several
// steps. Killed after two of an append's three messages reached the server
// and before any record said so, the next process finds those two above
// the marked UIDNEXT and sends only the third; the copy under the same
// mark, never sent, is sent once. Drafts without Message-ID, of one size
// and one second, are told apart by their header lines: by size and date
// alone each would match two copies and be sent again.
class ZIMAPOfflineReplayMarkCrashTest : public ZIMAPOfflineReplayCrashTest,
                                        public ::testing::WithParamInterface<bool> {};

INSTANTIATE_TEST_SUITE_P(Drafts, ZIMAPOfflineReplayMarkCrashTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "WithMessageID" : "WithoutMessageIDOfOneSizeAndSecond";
                         });

TEST_P(ZIMAPOfflineReplayMarkCrashTest, AKillAmidStepsUnderOneMarkSendsEachMessageOnce)
{
    const bool withMessageID = GetParam();
    makeAccount();
    auto inbox = serverAndMirror(QStringLiteral("INBOX"), {"a", "b"});
    auto work = serverAndMirror(QStringLiteral("Work"), {"w"});
    goOffline();
    QList<QByteArray> drafts;
    for (const QByteArray n : {"1", "2", "3"})
        drafts << "From: ann@example.org\r\nSubject: d" + n + "\r\nDate: Mon, 1 Jan 2007 09:00:0"
                      + (withMessageID ? n + " +0900\r\nMessage-ID: <d" + n + "@example.org>" : QByteArray("0 +0900"))
                      + "\r\n\r\nBody " + n + "\r\n";
    ASSERT_FALSE(zRunOnThread([&](ZCommand &command) {
        ZIMAPRoad::appendMessages(command, messagesOf(drafts), inbox, true, m_account);
        for (const auto &message : inbox->messages())
            if (message->subject() == QStringLiteral("a"))
                ZIMAPRoad::copyUIDMessages(command, {message}, inbox, work, m_account);
    }));
    // The appends go without flags (they follow through the flag caches):
    // what counts here is each message once.
    const QStringList expectedInbox = sortedSubjectsOf(inbox);
    const QStringList expectedWork = sortedSubjectsOf(work);
    const auto recorded = std::dynamic_pointer_cast<ZIMAPCommandCache>(m_services->offlineCache(m_account));
    const auto steps = recorded->arguments();
    ASSERT_EQ(steps.size(), 2) << recorded->descriptions().join(u'\n').toStdString();
    QVariantList marked;
    for (const auto &step : steps)
        for (const quint64 number : step->destinationUIDSet()->allNumbers())
            marked << qint64(number);
    ASSERT_EQ(marked.size(), 4);

    // The mark as the killed process synced it, then the first two drafts
    // on the server with the dates they were sent with.
    QVariantMap next;
    for (const QString &name : {QStringLiteral("INBOX"), QStringLiteral("Work")}) {
        auto server = std::dynamic_pointer_cast<ZIMAPFolder>(reader()->folderForName(name));
        server->openWithMode(ZFolder::ReadOnly);
        next.insert(name, server->UIDNext());
        server->close(false);
    }
    auto serverInbox = std::dynamic_pointer_cast<ZIMAPFolder>(reader()->folderForName(QStringLiteral("INBOX")));
    QSet<QString> sizesAndSeconds;
    for (const QVariant &temporaryUID : marked.mid(0, 3)) {
        const QVariantMap file = ZPropertyList::readFile(recorded->messageFilePath(temporaryUID.toLongLong())).toMap();
        ASSERT_TRUE(file.value(QStringLiteral("Date")).canConvert<ZDate>());
        sizesAndSeconds << QStringLiteral("%1 %2")
                               .arg(file.value(QStringLiteral("Size")).toLongLong())
                               .arg(qint64(file.value(QStringLiteral("Date")).value<ZDate>().timeIntervalSince1970()));
    }
    if (!withMessageID) {
        ASSERT_EQ(sizesAndSeconds.size(), 1) << "the drafts differ only in their header lines";
    }
    for (const QVariant &temporaryUID : marked.mid(0, 2)) {
        const QVariantMap file = ZPropertyList::readFile(recorded->messageFilePath(temporaryUID.toLongLong())).toMap();
        ASSERT_TRUE(file.contains(QStringLiteral("Literal")));
        serverInbox->appendLiterals({std::make_shared<ZBytesLiteral>(file.value(QStringLiteral("Literal")).toByteArray())},
                                    {nullptr}, {file.value(QStringLiteral("Date")).value<ZDate>()}, nullptr);
    }
    const QString directory = recorded->directoryPath();
    QFile cacheFile(directory + QStringLiteral("/CommandCache"));
    ASSERT_TRUE(cacheFile.open(QIODevice::ReadOnly));
    const QByteArray journal =
        ZIMAPCommandJournal::headerFor(ZIMAPCommandJournal::digestOf(cacheFile.readAll()))
        + ZIMAPCommandJournal::recordFor({QVariant(QVariantList{
            QStringLiteral("InFlight"),
            QVariantMap{{QStringLiteral("UIDNexts"), next}, {QStringLiteral("TemporaryUIDs"), marked}}})});
    QFile journalFile(recorded->journalPath());
    ASSERT_TRUE(journalFile.open(QIODevice::WriteOnly));
    ASSERT_EQ(journalFile.write(journal), journal.size());
    journalFile.close();

    m_services = std::make_shared<ZIMAPCommandServices>();
    m_services->setPostsFlushedUpdates(false);
    ZIMAPRoad::setServices(m_services);
    auto command = std::make_shared<ZIMAPChangeOnlineStatusCommand>(m_account, 1);
    command->setRaisesUserAbortException(true);
    const auto failure = zRunOnThread(command, true);
    ASSERT_FALSE(failure) << zReason(failure).toStdString();
    EXPECT_FALSE(QFileInfo::exists(directory)) << "the log is empty";
    EXPECT_EQ(serverSubjects(QStringLiteral("INBOX")), expectedInbox);
    EXPECT_EQ(serverSubjects(QStringLiteral("Work")), expectedWork);
}
