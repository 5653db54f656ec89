#include "Ostrel/viewer/html/ZOPrivateDirectory.h"

#include "Ostrel/core/ZApplicationFolders.h"
#include "Platform/core/ZLog.h"
#include "ZBasic/files/ZPathExtensions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace ostrel {

namespace {
void drainRemovalsAtQuit();
} // namespace

QString makePrivateDirectory(const QString &prefix)
{
    drainRemovalsAtQuit();
    const QString folder = ZTemporaryFolderPath();
    if (folder.isEmpty())
        return QString();
    QByteArray pattern =
        QFile::encodeName(zb::stringByAppendingPathComponent(folder, zb::ZSanitizeFileName(prefix) + QStringLiteral("-XXXXXX")));
    // mkdtemp makes the directory 0700 and never reuses a name.
    if (!::mkdtemp(pattern.data())) {
        ZLog("Could not create a directory in '%@': %@", folder, QString::fromLocal8Bit(std::strerror(errno)));
        return QString();
    }
    return QFile::decodeName(pattern);
}

bool removePrivateDirectory(const QString &path)
{
    if (path.isEmpty())
        return true;
    // QDir::removeRecursively removes links, never what they point to.
    if (QDir(path).removeRecursively())
        return true;
    ZLog("Could not remove the directory '%@'", path);
    return false;
}

namespace {

// One thread that removes the directories handed to it in turn. Started on
// first use, ended (after the last removal) when the process exits.
class ZODirectoryRemover {
public:
    ~ZODirectoryRemover()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    void add(const QString &path)
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(path);
            if (!m_thread.joinable())
                m_thread = std::thread([this] { run(); });
        }
        m_changed.notify_all();
    }

    void waitUntilIdle()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_queue.empty() && !m_busy; });
    }

    void setHook(std::function<void(const QString &)> hook)
    {
        std::lock_guard lock(m_mutex);
        m_hook = std::move(hook);
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            const QString path = std::move(m_queue.front());
            m_queue.pop_front();
            m_busy = true;
            const std::function<void(const QString &)> hook = m_hook;
            lock.unlock();
            if (hook)
                hook(path);
            removePrivateDirectory(path);
            lock.lock();
            m_busy = false;
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<QString> m_queue;
    bool m_busy = false;
    bool m_stopping = false;
    std::function<void(const QString &)> m_hook;
    std::thread m_thread;
};

ZODirectoryRemover &directoryRemover()
{
    static ZODirectoryRemover remover;
    return remover;
}

// Set on the main thread when the application is about to quit.
std::atomic<bool> s_quitting{false};

// The application's own clean-up removes the whole temporary folder after
// quitting: nothing may still be removing inside it then. Connected when the
// first directory is made or handed over, so before any needs removing.
void drainRemovalsAtQuit()
{
    static const bool connected = [] {
        QCoreApplication *application = QCoreApplication::instance();
        if (!application)
            return false;
        QObject::connect(application, &QCoreApplication::aboutToQuit, application, [] {
            s_quitting = true;
            waitForPrivateDirectoryRemovals();
        });
        return true;
    }();
    Q_UNUSED(connected);
}

// Made with makePrivateDirectory: "<prefix>-XXXXXX" directly in the temporary folder.
bool isPrivateDirectoryPath(const QString &path)
{
    const QString folder = ZTemporaryFolderPath();
    const QFileInfo info(path);
    return !folder.isEmpty() && info.isAbsolute() && info.path() == folder && info.fileName().size() > 7 &&
           info.fileName().at(info.fileName().size() - 7) == u'-' && info.isDir() && !info.isSymLink();
}

} // namespace

void removePrivateDirectoryLater(const QString &path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    if (!isPrivateDirectoryPath(path)) {
        ZLog("Not removing '%@': not a private directory of the temporary folder", path);
        return;
    }
    drainRemovalsAtQuit();
    directoryRemover().add(path);
    // Windows closed while the program quits hand theirs over after the
    // drain: the temporary folder goes next.
    if (s_quitting)
        waitForPrivateDirectoryRemovals();
}

void waitForPrivateDirectoryRemovals()
{
    directoryRemover().waitUntilIdle();
}

void setPrivateDirectoryRemovalHookForTesting(std::function<void(const QString &)> hook)
{
    directoryRemover().setHook(std::move(hook));
}

bool isPathInsideDirectory(const QString &path, const QString &directory)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const QString root = QFileInfo(directory).canonicalFilePath();
    if (canonical.isEmpty() || root.isEmpty())
        return false;
    return canonical.startsWith(root + u'/');
}

} // namespace ostrel
