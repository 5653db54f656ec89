// The local store with another process (tests/child/ZLocalTestChild.cpp):
// - Crash safety: the other process appends, flags, writes and expunges
//   messages and is killed with SIGKILL at 50 different moments (ten seeds in
//   each of five folders). After every kill the folder opens with every
//   message whose append had returned, with its bytes and with flags it was
//   given, without any message whose expunge had returned, without a file
//   left out of the index and without a temporary file left behind.
// - A folder held by another process is refused, and nothing is lost.
// - An append to a full disk leaves nothing behind.
// - A crash between a move's link and its expunge leaves the message whole
//   in both folders, listed once in each.

#include "ZLocal/index/ZMessageIndex.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZURL.h"
#include "ZBasic/files/ZFile.h"
#include "ZLocal/store/ZLocalFolder.h"
#include "ZLocal/store/ZLocalStore.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/service/ZService.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTestChild.h"
#include "TestSupport/ZTempDir.h"
#include "ZLocalTestSupport.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace {

constexpr int kills = 50;

QByteArray childMessageBytes(const QByteArray &subject, qsizetype bodySize)
{
    return "From: child@example.org\r\nSubject: " + subject + "\r\n\r\n" + QByteArray(bodySize, 'x') + "\r\n";
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

quint32 systemFlagsOf(const ZIndexElement &element)
{
    return element.flags() ? element.flags()->systemFlags() : 0;
}

// What the killed processes acknowledged in one folder, over all runs.
struct Acknowledged {
    struct Message {
        QByteArray bytes;         // empty: not known (appended, not reported)
        quint32 written = 0;      // the flags as of the last index write
        QList<quint32> since;     // flags given since then
        bool mayBeGone() const
        {
            return (written & ZFlags::Deleted)
                   || std::any_of(since.begin(), since.end(), [](quint32 f) { return f & ZFlags::Deleted; });
        }
    };
    QHash<QByteArray, Message> messages;
    QSet<QByteArray> expunged;

    void read(const QList<QByteArray> &lines)
    {
        for (const QByteArray &line : lines) {
            const QList<QByteArray> words = line.split(' ');
            if (words.value(0) == "A" && words.size() == 4) {
                messages[words[1]] = {childMessageBytes(words[2], words[3].toLongLong()), 0, {}};
            } else if (words.value(0) == "F" && words.size() == 3) {
                messages[words[1]].since.append(words[2].toUInt());
            } else if (words.value(0) == "S") {
                for (Message &m : messages) {
                    if (!m.since.isEmpty())
                        m.written = m.since.last();
                    m.since.clear();
                }
            } else if (words.value(0) == "X" && words.size() == 2) {
                expunged.insert(words[1]);
                messages.remove(words[1]);
            }
        }
    }
};

// Opens the folder as the next process would and checks it against what was
// acknowledged; then takes what it found as the new written state.
QStringList checkFolder(const ZLocalTestFolder &folder, Acknowledged &acked, const QString &where)
{
    QStringList faults;
    ZMessageIndex index(*folder.folderDirectory());
    QHash<QByteArray, quint32> listed;
    for (const auto &element : index.elements()) {
        if (listed.contains(element->fileName()))
            faults << where + "listed twice: " + element->fileNameString();
        listed.insert(element->fileName(), systemFlagsOf(*element));
    }
    for (auto it = acked.messages.begin(); it != acked.messages.end();) {
        const QString name = QString::fromUtf8(it.key());
        Acknowledged::Message &m = it.value();
        if (!listed.contains(it.key())) {
            if (!m.mayBeGone())
                faults << where + "not listed: " + name;
            it = acked.messages.erase(it);
            continue;
        }
        const quint32 flags = listed.value(it.key());
        if (flags != m.written && !m.since.contains(flags))
            faults << where + QStringLiteral("%1 has flags %2, never given").arg(name).arg(flags);
        if (!m.bytes.isEmpty() && fileBytes(folder.messagePath() + "/" + name) != m.bytes)
            faults << where + "bytes differ: " + name;
        m.written = flags;
        m.since.clear();
        ++it;
    }
    for (auto it = listed.cbegin(); it != listed.cend(); ++it) {
        if (acked.expunged.contains(it.key()))
            faults << where + "expunged but listed: " + QString::fromUtf8(it.key());
        else if (!acked.messages.contains(it.key())) // appended, not reported yet
            acked.messages.insert(it.key(), {QByteArray(), it.value(), {}});
    }
    const QStringList files =
        QDir(folder.messagePath()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString &name : files) {
        if (name.startsWith('.'))
            faults << where + "left behind: " + name;
        else if (name != "MessageIndexArchive" && !listed.contains(name.toUtf8()))
            faults << where + "file not indexed: " + name;
    }
    return faults;
}

// Kills `count` children, one after the other, in one folder; answers the
// faults found and adds the number of appends that returned.
QStringList killWriters(const ZLocalTestFolder &folder, int firstRun, int count, int *appends)
{
    Acknowledged acked;
    return zKillChildrenAtMoments(
        ZLOCAL_TEST_CHILD, [&](int run) { return QStringList{"crash", folder.folderPath(), QString::number(run)}; },
        firstRun, count, "\nA ",
        [&](const ZTestChild &child, const QString &where) {
            acked.read(child.lines());
            return checkFolder(folder, acked, where);
        },
        appends);
}

} // namespace

TEST(ZLocalProcessTest, KilledWritersKeepEveryAcknowledgedChange)
{
    // Five folders side by side, ten kills each: 50 moments in all.
    constexpr int folders = 5;
    ZLogCapture quiet;
    std::vector<std::unique_ptr<ZLocalTestFolder>> dirs;
    for (int f = 0; f < folders; ++f)
        dirs.push_back(std::make_unique<ZLocalTestFolder>());
    const ZKillSeries series = zKillSeriesAtOnce(folders, kills, [&](int f, int firstRun, int runs, int *appends) {
        return killWriters(*dirs[size_t(f)], firstRun, runs, appends);
    });
    EXPECT_EQ(series.faults, std::vector<QStringList>(folders));
    EXPECT_GT(series.markers, kills); // the kills did fall amid appends
}

TEST(ZLocalProcessTest, AMessageAppendedAfterAnExpungeKeepsItsOwnFlags)
{
    // The disk as a kill leaves it right after: index written, X flagged
    // Deleted and expunged, Y appended, all in one second.
    ZLocalTestFolder folder;
    ZTestChild child(ZLOCAL_TEST_CHILD, {"sameSecond", folder.folderPath()});
    ASSERT_TRUE(child.isStarted());
    child.wait();
    QByteArray x, y;
    for (const QByteArray &line : child.lines()) {
        if (line.startsWith("X "))
            x = line.mid(2);
        if (line.startsWith("Y "))
            y = line.mid(2);
    }
    ASSERT_FALSE(x.isEmpty()) << child.output().constData();
    ASSERT_FALSE(y.isEmpty()) << child.output().constData();
    EXPECT_NE(x, y) << "the expunged message's name was given again";

    ZLogCapture quiet;
    ZMessageIndex index(*folder.folderDirectory());
    ASSERT_EQ(index.messageCount(), 1);
    const auto element = index.elements().first();
    EXPECT_EQ(element->fileName(), y);
    EXPECT_EQ(systemFlagsOf(*element), 0u);
    EXPECT_TRUE(index.expunge().isEmpty());
    EXPECT_EQ(fileBytes(folder.messagePath() + "/" + QString::fromUtf8(y)), childMessageBytes("y", 10));
}

TEST(ZLocalProcessTest, ASecondProcessIsToldTheFolderIsInUseAndLosesNothing)
{
    ZTempDir root;
    ASSERT_TRUE(QDir().mkpath(root.filePath("Folder 0/Message")));
    const QString folderPath = root.filePath("Folder 0");
    ZTestChild child(ZLOCAL_TEST_CHILD, {"hold", folderPath});
    ASSERT_TRUE(child.waitFor("\n")) << child.output().constData();
    ASSERT_TRUE(child.output().startsWith("A ")) << child.output().constData();

    auto store = ZLocalStore::storeWithSession(nullptr, ZURL::fileURLWithPath(root.path()));
    store->connect();
    QString reason;
    try {
        store->folderForName("Folder 0");
    } catch (const ZException &e) {
        EXPECT_EQ(e.name(), ZMessagingException);
        reason = e.reason();
    }
    EXPECT_EQ(reason, "The folder \"" + folderPath + "\" is in use by another process.");

    child.closeInput();
    child.wait();
    {
        auto folder = store->folderForName("Folder 0");
        ASSERT_TRUE(folder);
        folder->appendMessages({zTestMessage("second process")});
        EXPECT_EQ(folder->messageCount(), 2);
    }
    ZMessageIndex reread(*ZFile::fileWithPath(folderPath));
    EXPECT_EQ(reread.messageCount(), 2);
}

TEST(ZLocalProcessTest, AnAppendToAFullDiskLeavesNothingBehind)
{
    ZTempDir dir;
    zExpectChildDone(ZLOCAL_TEST_CHILD, {"full", dir.path()});
}

TEST(ZLocalProcessTest, ACrashBetweenAMovesLinkAndItsExpungeLosesNothing)
{
    // Both folders as a crash leaves them right after the link: the source's
    // index written with the message, the target's not written at all.
    ZTempDir root;
    ASSERT_TRUE(QDir().mkpath(root.filePath("Folder 0/Message")));
    ASSERT_TRUE(QDir().mkpath(root.filePath("Folder 1/Message")));
    const QString sourcePath = root.filePath("Folder 0"), targetPath = root.filePath("Folder 1");
    ZTestChild child(ZLOCAL_TEST_CHILD, {"linkedMove", sourcePath, targetPath});
    ASSERT_TRUE(child.isStarted());
    child.wait();
    ASSERT_EQ(child.lines().size(), 1) << child.output().constData();
    ASSERT_TRUE(child.lines().first().startsWith("L ")) << child.output().constData();
    const QString linkedName = QString::fromUtf8(child.lines().first().mid(2));

    ZLogCapture quiet;
    const QByteArray bytes = childMessageBytes("moved", 100);
    ZMessageIndex source(*ZFile::fileWithPath(sourcePath));
    ZMessageIndex target(*ZFile::fileWithPath(targetPath));
    ASSERT_EQ(source.messageCount(), 1);
    ASSERT_EQ(target.messageCount(), 1) << "found by repair, listed once";
    const auto kept = source.elements().first();
    EXPECT_EQ(systemFlagsOf(*kept), quint32(ZFlags::Seen));
    EXPECT_EQ(target.elements().first()->fileNameString(), linkedName);
    EXPECT_EQ(fileBytes(source.fileWithElement(kept)->path()), bytes);
    EXPECT_EQ(fileBytes(targetPath + "/Message/" + linkedName), bytes);

    // The user deletes the copy left in the source: the target's stays whole.
    source.addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Deleted), {kept});
    EXPECT_EQ(source.expunge().size(), 1);
    source.synchronize();
    EXPECT_EQ(zMessageFileNames(root.filePath("Folder 0/Message")), QStringList());
    EXPECT_EQ(fileBytes(targetPath + "/Message/" + linkedName), bytes);
    ZMessageIndex again(*ZFile::fileWithPath(targetPath));
    EXPECT_EQ(again.messageCount(), 1);
}
