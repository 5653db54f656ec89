/*
 * Puts replacements for fsync and fdatasync before the C library's and keeps a list of what was
 * synced. Both go through forward(), which calls record() first and then the real function, unless
 * a failure is set. A C function has no object to reach, so the list, observer and failure are
 * globals under one mutex, reset by the recorder's constructor and cleared by its destructor.
 */
#include "TestSupport/ZSyncRecorder.h"

#include <QFileInfo>

#include <cerrno>
#include <dlfcn.h>
#include <limits.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex s_mutex;
ZSyncRecorder *s_active = nullptr;  // guarded by s_mutex
QList<ZSyncRecorder::Sync> s_syncs; // guarded by s_mutex
ZSyncRecorder::Observer s_observer; // guarded by s_mutex
int s_failure = 0;                  // guarded by s_mutex

using SyncFunction = int (*)(int);

SyncFunction next(const char *name)
{
    // RTLD_NEXT looks past this definition to the next one in load order; a plain lookup could
    // find the replacement again and recurse without end.
    return reinterpret_cast<SyncFunction>(::dlsym(RTLD_NEXT, name));
}

// Records the sync; answers the error it is to fail with, or 0.
int record(int fd)
{
    ZSyncRecorder::Observer observer;
    ZSyncRecorder::Sync sync;
    int failure = 0;
    {
        // The lock ends with this block, before the observer's copy runs, so an observer can call
        // syncs() without deadlocking.
        std::lock_guard lock(s_mutex);
        if (!s_active)
            return 0;
        char target[PATH_MAX];
        const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
        const ssize_t n = ::readlink(link.constData(), target, sizeof target);
        // readlink adds no terminating zero, so its result gives the length.
        sync.path = n > 0 ? QString::fromLocal8Bit(target, n) : QString();
        struct stat st {};
        sync.directory = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
        s_syncs.append(sync);
        observer = s_observer;
        failure = s_failure;
    }
    if (observer)
        observer(sync);
    return failure;
}

int forward(SyncFunction real, int fd)
{
    // The lookups in record() may change errno, so the caller's value is put back before the real
    // call.
    const int saved = errno;
    if (const int failure = record(fd)) {
        errno = failure;
        return -1;
    }
    errno = saved;
    return real(fd);
}

QString resolved(const QString &path)
{
    // The canonical path is empty when nothing exists there; the path as given is compared then.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

} // namespace

extern "C" int fsync(int fd)
{
    static const SyncFunction real = next("fsync");
    return forward(real, fd);
}

extern "C" int fdatasync(int fd)
{
    static const SyncFunction real = next("fdatasync");
    return forward(real, fd);
}

ZSyncRecorder::ZSyncRecorder(Observer observer) : m_observer(std::move(observer))
{
    std::lock_guard lock(s_mutex);
    s_active = this;
    s_syncs.clear();
    s_observer = m_observer;
    s_failure = 0;
}

ZSyncRecorder::~ZSyncRecorder()
{
    std::lock_guard lock(s_mutex);
    s_active = nullptr;
    s_syncs.clear();
    s_observer = nullptr;
    s_failure = 0;
}

void ZSyncRecorder::failSyncsWith(int error)
{
    std::lock_guard lock(s_mutex);
    s_failure = error;
}

QList<ZSyncRecorder::Sync> ZSyncRecorder::syncs() const
{
    std::lock_guard lock(s_mutex);
    return s_syncs;
}

bool ZSyncRecorder::directorySynced(const QString &path) const
{
    const QString wanted = resolved(path);
    for (const Sync &sync : syncs())
        if (sync.directory && sync.path == wanted)
            return true;
    return false;
}

// Paths are those at the time of the sync: a file renamed later is found under its old name.
bool ZSyncRecorder::fileSynced(const QString &path) const
{
    const QString wanted = resolved(path);
    for (const Sync &sync : syncs())
        if (!sync.directory && sync.path == wanted)
            return true;
    return false;
}
