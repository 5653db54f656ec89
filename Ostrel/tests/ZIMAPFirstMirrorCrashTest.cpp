// A first mirror of a 5,000-message folder (a plain folder, and an Inbox
// whose mail goes through an incoming rule) killed at a seeded moment amid
// its work, then finished by another process: the last UID recorded never
// runs ahead of the index, nothing the index already held is fetched again,
// and the mirror then equals the server.
#include "ZIMAPRoadTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QHash>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <chrono>
#include <random>
#include <sys/stat.h>
#include <thread>

#include "Ostrel/core/ZApplicationFolders.h"
#include "Ostrel/core/ZFolderPropertyExtensions.h"
#include "Ostrel/rules/junk/ZJunkSortProperty.h"
#include "ZMessage/store/ZFolderProperty.h"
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

// How the killed process takes the folder's new mail.
struct ZKilledMirror {
    QString folder;
    // An incoming rule active: Inbox mail one message at a time.
    bool rules = false;
};

class ZIMAPFirstMirrorCrashTest : public ZIMAPRoadDovecot {
protected:
    void killAndFinish(const ZKilledMirror &run);
};

void ZIMAPFirstMirrorCrashTest::killAndFinish(const ZKilledMirror &run)
{
    // No classifier runs on the Inbox's mail, here or in the other process.
    const bool junkSorting = ZJunkSortProperty::sharedProperty()->isJunkSortingEnabled();
    ZJunkSortProperty::sharedProperty()->setJunkSortingEnabled(false);
    auto restore =
        qScopeGuard([&] { ZJunkSortProperty::sharedProperty()->setJunkSortingEnabled(junkSorting); });
    // On a memory file system: what is tested is the order of the writes,
    // not a loaded disk.
    QTemporaryDir memory(QStringLiteral("/dev/shm/ostrel-mirror-XXXXXX"));
    const QString dataHome = memory.isValid() ? memory.path() : m_data.path();
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
    ASSERT_TRUE(ostrel::prepareApplicationSupportFolder().isNull());
    makeAccount();
    constexpr int count = 5000;
    QStringList expected;
    const QString serverFolder = run.folder == QStringLiteral("INBOX") ? QString() : run.folder;
    for (int i = 1; i <= count; ++i) {
        const QByteArray subject = "m" + QByteArray::number(i);
        ASSERT_TRUE(s_server->addMessage(user(), messageBytes(subject), serverFolder));
        expected << QString::fromLatin1(subject);
    }
    expected.sort();
    const QString directory = mirror(run.folder)->messageCache()->path();
    for (const auto &folder : m_opened)
        folder->close(false);
    m_opened.clear();
    ZMessageIndex::synchronizeMessageIndices();
    m_account->removeAllCachedStores();

    std::mt19937 random(20261217);
    QStringList arguments{"mirror", dataHome, QString::number(s_server->imapPort()), user(), password(),
                          m_account->identifier(), run.folder};
    if (run.rules)
        arguments << QStringLiteral("rules");
    ZTestChild child(QCoreApplication::applicationDirPath() + QStringLiteral("/OstrelOfflineLogTestChild"), arguments);
    ASSERT_TRUE(child.waitFor("ready")) << child.output().toStdString();
    // Killed once the first window is in the index (its files are written
    // before the next window's), a seeded while later.
    ASSERT_TRUE(zServeUntil([&] { return messageFiles(directory).size() > 2100; }, 180000))
        << child.output().toStdString();
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 500));
    child.kill();
    ASSERT_FALSE(child.output().contains("done")) << "the kill came after the end";

    // What the index held: the files left beside it go aside when the
    // folder is opened (their summaries never arrived).
    auto folder = mirror(run.folder);
    const qint64 held = folder->messageCount();
    EXPECT_GE(held, 2000) << "a window is written as a whole";
    EXPECT_LT(held, count);
    const QHash<QString, quint64> left = messageFiles(directory);
    EXPECT_EQ(left.size(), held);
    // The last UID recorded follows the appends: never above what the index
    // holds, and a window done is recorded.
    const qint64 recorded = ostrel::UIDLast(*folder->property());
    EXPECT_LE(recorded, folder->lastUID());
    EXPECT_GE(recorded, 2000);

    // This process finishes it.
    const auto failure =
        zRunOnThread([&](ZCommand &command) { ZIMAPRoad::updateMessagesInFolder(command, folder, m_account); });
    ASSERT_FALSE(failure) << zReason(failure).toStdString();
    EXPECT_EQ(sortedSubjectsOf(folder), expected) << "every message once";
    EXPECT_EQ(ostrel::UIDLast(*folder->property()), folder->lastUID());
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

TEST_F(ZIMAPFirstMirrorCrashTest, AKilledFirstMirrorGoesOnAboveWhatItLeftAndEqualsTheServer)
{
    killAndFinish({QStringLiteral("Work")});
}

// New Inbox mail under an incoming rule is taken one message at a time and
// appended in batches; the index and the last UID follow those appends.
TEST_F(ZIMAPFirstMirrorCrashTest, AKilledInboxCheckUnderRulesKeepsItsLastUIDBehindItsAppends)
{
    killAndFinish({QStringLiteral("INBOX"), true});
}
