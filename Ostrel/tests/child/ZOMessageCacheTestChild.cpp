// The other process of the message cache's crash test and of the mirror's
// access check. Reports on standard output, one line each, so the test
// knows what happened:
//   OstrelCacheTestChild crash <folder directory> <seed>
//     Appends to the folder's cache closed and open, flags, writes and closes
//     until it is killed: "A <file name> <subject> <body size>" for each
//     appended message once its append returned, "F <file name> <system
//     flags>" for each flag change that returned, "S" after each write of
//     the index (a synchronize or a last close) returned.
//   OstrelCacheTestChild readonly <directory>
//     Makes a mirror folder under the directory, takes write access to its
//     directory away and opens it read-write (which must fail) and
//     read-only (which must log nothing): "done", a "fault ..." line per
//     fault, or "skip <why>".
//     Root passes every permission check, so as root the folder lies on a
//     tmpfs mounted read-only in a mount namespace of this process, or when
//     that cannot be had the process drops to the user "nobody".

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <mutex>
#include <pwd.h>
#include <random>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Ostrel/mirror/cache/ZOCacheElement.h"
#include "Ostrel/mirror/cache/ZOMessageCache.h"
#include "Ostrel/mirror/cache/ZOMessageCacheObserver.h"
#include "Ostrel/mirror/store/ZOLocalFolder.h"
#include "Ostrel/mirror/store/ZOLocalStore.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZURL.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "TestSupport/ZChildSide.h"

namespace {

QByteArray messageBytes(const QByteArray &subject, qsizetype bodySize)
{
    return "From: child@example.org\r\nSubject: " + subject + "\r\n\r\n" + QByteArray(bodySize, 'x') + "\r\n";
}

// Keeps the elements of the last append.
class Added : public ZOMessageCacheObserver {
public:
    void messageCacheDidAddElements(ZOMessageCache &, const ZOCacheElements &elements) override
    {
        last = elements;
    }
    void messageCacheDidExpungeElements(ZOMessageCache &, const ZOCacheElements &) override {}
    void messageCacheDidChangeFlags(ZOMessageCache &, const ZOCacheElements &) override {}
    void messageCacheDidChangeCharset(ZOMessageCache &, const ZOCacheElements &) override {}
    ZOCacheElements last;
};

constexpr quint32 maxBodyBytes = 20000;

class Crasher {
public:
    Crasher(const QString &folder, unsigned seed)
        : m_cache(ZOMessageCache::messageCacheWithDirectoryPath(folder)), m_random(seed), m_seed(seed)
    {
        m_cache->addObserver(m_added);
    }

    void append(int count)
    {
        ZMessageList messages;
        QList<QByteArray> lines;
        // Temporary UIDs are unique in a folder: each run has its own range.
        const qint64 firstTemporaryUid = qint64(m_seed) * 1000000 + m_count;
        for (int i = 0; i < count; ++i) {
            const QByteArray subject = "s" + QByteArray::number(m_seed) + "-m" + QByteArray::number(m_count++);
            const qsizetype size = qsizetype(m_random() % maxBodyBytes);
            messages << std::make_shared<ZMessage>(nullptr, messageBytes(subject, size));
            lines << subject + ' ' + QByteArray::number(size);
        }
        m_cache->appendMessages(messages, firstTemporaryUid, ZOBodies::Cached, nullptr);
        for (qsizetype i = 0; i < m_added->last.size(); ++i)
            ZChildSide::report("A " + m_added->last.at(i)->fileName() + ' ' + lines.at(i));
    }

    void flag()
    {
        const ZOCacheElements elements = m_cache->elements();
        if (elements.isEmpty())
            return;
        const auto element = elements.at(qsizetype(m_random() % quint32(elements.size())));
        if (m_random() % 2)
            m_cache->addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen), {element});
        else
            m_cache->setFlags(ZFlags::flagsWithSystemFlags(ZFlags::Flagged | ZFlags::Answered), {element});
        const auto now = m_cache->flagsForElement(element);
        ZChildSide::report("F " + element->fileName() + ' ' + QByteArray::number(now ? now->systemFlags() : 0));
    }

    [[noreturn]] void run()
    {
        for (;;) {
            switch (m_random() % 6) {
            case 0:
                // Into the index of the closed folder.
                if (m_open) {
                    m_cache->close();
                    m_open = false;
                    ZChildSide::report("S");
                }
                append(1 + int(m_random() % 2));
                break;
            case 1:
                if (!m_open) {
                    m_cache->open();
                    m_open = true;
                }
                append(1);
                break;
            case 2:
            case 3:
                if (m_open)
                    flag();
                break;
            case 4:
                if (m_open) {
                    m_cache->synchronize();
                    ZChildSide::report("S");
                }
                break;
            default:
                if (m_open) {
                    m_cache->close();
                    m_open = false;
                    ZChildSide::report("S");
                }
                break;
            }
        }
    }

private:
    ZOMessageCache::Ref m_cache;
    std::shared_ptr<Added> m_added = std::make_shared<Added>();
    std::mt19937 m_random;
    unsigned m_seed;
    int m_count = 0;
    bool m_open = false;
};

// --- readonly

QByteArray lastError(const char *what)
{
    return what + QByteArray(": ") + std::strerror(errno);
}

// Root drops to "nobody" for good, working in "<directory>/nobody", which
// it owns; answers false when that cannot be done (*why says why).
bool becomeNobody(const QString &directory, QString *base, QByteArray *why)
{
    const passwd *nobody = ::getpwnam("nobody");
    if (!nobody) {
        *why = "no user nobody";
        return false;
    }
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    const QString own = directory + "/nobody";
    const QByteArray ownPath = QFile::encodeName(own);
    if (::chmod(QFile::encodeName(directory).constData(), 0711) != 0 || ::mkdir(ownPath.constData(), 0700) != 0
        || ::chown(ownPath.constData(), uid, gid) != 0) {
        *why = lastError("cannot make a directory for nobody");
        return false;
    }
    if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0) {
        *why = lastError("cannot become nobody");
        return false;
    }
    if (::access(ownPath.constData(), W_OK) != 0) {
        *why = lastError("nobody cannot reach its directory");
        return false;
    }
    *base = own;
    return true;
}

void openReadOnlyFolder(const QString &directory)
{
    using ZChildSide::report;
    QString base = directory;
    QString mountPoint;
    if (::geteuid() == 0) {
        QByteArray noMount;
        QByteArray noUser;
        mountPoint = ZChildSide::tryMountSmallDisk(directory, &noMount);
        base = mountPoint;
        if (mountPoint.isEmpty() && !becomeNobody(directory, &base, &noUser)) {
            report("skip root passes every permission check, and neither a read-only mount (" + noMount
                   + ") nor an unprivileged user (" + noUser + ") is at hand");
            return;
        }
    }
    const auto store = ZOLocalStore::storeWithSession(nullptr, ZURL::fileURLWithPath(base + "/account"));
    store->connect();
    const auto folder = std::dynamic_pointer_cast<ZOLocalFolder>(store->folderForName(QStringLiteral("F")));
    if (!folder || !folder->createWithType(ZFolder::HoldsMessages | ZFolder::HoldsFolders)) {
        report("fault cannot make the folder");
        return;
    }
    const QByteArray path = QFile::encodeName(folder->path());
    // A bind remount changes this mount's flags only: files the store keeps
    // open for writing do not stand in its way.
    const bool locked = mountPoint.isEmpty()
                            ? ::chmod(path.constData(), 0500) == 0
                            : ::mount(nullptr, QFile::encodeName(mountPoint).constData(), nullptr,
                                      MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    if (!locked) {
        report("fault " + lastError("cannot take write access away"));
        return;
    }
    try {
        folder->openWithMode(ZFolder::ReadWrite);
        report("fault opened read-write");
        folder->close(false);
    } catch (const ZException &e) {
        const QString expected = QStringLiteral("You do not have write privileges of the folder \"%1\".").arg(folder->path());
        if (e.name() != NSGenericException || e.reason() != expected)
            report("fault raised " + e.name().toUtf8() + ": " + e.reason().toUtf8());
    }
    // Opening to read what cannot be written is no error: nothing is logged.
    QStringList logged;
    const int sink = zAddLogSink([&logged](const QString &line) { logged << line; }, ZLogEcho::No);
    try {
        folder->openWithMode(ZFolder::ReadOnly);
        folder->close(false);
    } catch (const ZException &e) {
        report("fault read-only raised " + e.name().toUtf8() + ": " + e.reason().toUtf8());
    }
    zRemoveLogSink(sink);
    for (const QString &line : std::as_const(logged))
        report("fault read-only logged " + line.toUtf8());
    if (mountPoint.isEmpty())
        ::chmod(path.constData(), 0700);
    report("done");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && QByteArray(argv[1]) == "crash") {
        Crasher crasher(QString::fromLocal8Bit(argv[2]), unsigned(std::atoi(argv[3])));
        ZChildSide::report("ready");
        crasher.run();
    }
    if (argc == 3 && QByteArray(argv[1]) == "readonly") {
        openReadOnlyFolder(QString::fromLocal8Bit(argv[2]));
        return 0;
    }
    return 2;
}
