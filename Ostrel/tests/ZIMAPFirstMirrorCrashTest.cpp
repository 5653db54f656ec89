// A first mirror of a 5,000-message folder killed at a seeded moment amid
// its work, then finished by another process: nothing the index already
// held is fetched again, and the mirror then equals the server.
#include "ZIMAPRoadTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QHash>
#include <QTemporaryDir>
#include <chrono>
#include <random>
#include <sys/stat.h>
#include <thread>

#include "Ostrel/core/ZApplicationFolders.h"
#include "TestSupport/ZTestChild.h"

namespace {

// The message files under a mirror folder's "Message" directory by name,
// with their inode numbers (a file fetched again is a new inode).
QHash<QString, quint64> messageFiles(const QString &directory)
{
    QHash<QString, quint64> files;
    QDirIterator it(directory, QDir::Files);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = it.fileName();
        if (name.startsWith(u'.') || name.startsWith(QStringLiteral("Message")))
            continue;
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) == 0)
            files.insert(name, quint64(info.st_ino));
    }
    return files;
}

} // namespace

using ZIMAPFirstMirrorCrashTest = ZIMAPRoadDovecot;

TEST_F(ZIMAPFirstMirrorCrashTest, AKilledFirstMirrorGoesOnAboveWhatItLeftAndEqualsTheServer)
{
    // On a memory file system: what is tested is the order of the writes,
    // not a loaded disk.
    QTemporaryDir memory(QStringLiteral("/dev/shm/ostrel-mirror-XXXXXX"));
    const QString dataHome = memory.isValid() ? memory.path() : m_data.path();
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
    ASSERT_TRUE(ostrel::prepareApplicationSupportFolder().isNull());
    makeAccount();
    constexpr int count = 5000;
    QStringList expected;
    for (int i = 1; i <= count; ++i) {
        const QByteArray subject = "m" + QByteArray::number(i);
        ASSERT_TRUE(s_server->addMessage(user(), messageBytes(subject), QStringLiteral("Work")));
        expected << QString::fromLatin1(subject);
    }
    expected.sort();
    const QString directory = mirror(QStringLiteral("Work"))->messageCache()->path();
    for (const auto &folder : m_opened)
        folder->close(false);
    m_opened.clear();
    ZMessageIndex::synchronizeMessageIndices();
    m_account->removeAllCachedStores();

    std::mt19937 random(20261217);
    ZTestChild child(QCoreApplication::applicationDirPath() + QStringLiteral("/OstrelOfflineLogTestChild"),
                     {"mirror", dataHome, QString::number(s_server->imapPort()), user(), password(),
                      m_account->identifier(), QStringLiteral("Work")});
    ASSERT_TRUE(child.waitFor("ready")) << child.output().toStdString();
    // Killed once the first window is in the index (its files are written
    // before the next window's), a seeded while later.
    ASSERT_TRUE(zServeUntil([&] { return messageFiles(directory).size() > 2100; }, 90000))
        << child.output().toStdString();
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 500));
    child.kill();
    ASSERT_FALSE(child.output().contains("done")) << "the kill came after the end";

    // What the index held: the files left beside it go aside when the
    // folder is opened (their summaries never arrived).
    auto folder = mirror(QStringLiteral("Work"));
    const qint64 held = folder->messageCount();
    EXPECT_GE(held, 2000) << "a window is written as a whole";
    EXPECT_LT(held, count);
    const QHash<QString, quint64> left = messageFiles(directory);
    EXPECT_EQ(left.size(), held);

    // This process finishes it.
    const auto failure =
        zRunOnThread([&](ZCommand &command) { ZIMAPRoad::updateMessagesInFolder(command, folder, m_account); });
    ASSERT_FALSE(failure) << zReason(failure).toStdString();
    EXPECT_EQ(sortedSubjectsOf(folder), expected) << "every message once";
    const QHash<QString, quint64> now = messageFiles(directory);
    EXPECT_EQ(now.size(), count);
    int fetchedAgain = 0;
    for (auto it = left.begin(); it != left.end(); ++it)
        if (now.value(it.key()) != it.value())
            ++fetchedAgain;
    EXPECT_EQ(fetchedAgain, 0) << "of the " << left.size() << " messages the index held";

    for (const auto &opened : m_opened)
        opened->close(false);
    m_opened.clear();
    ZMessageIndex::synchronizeMessageIndices();
}
