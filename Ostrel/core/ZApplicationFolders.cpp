#include "Ostrel/core/ZApplicationFolders.h"

#include "Ostrel/core/ZApplicationIdentity.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZLog.h"
#include "ZBasic/files/ZFile.h"
#include "ZBasic/files/ZFileManagerExtensions.h"
#include "ZBasic/files/ZPathExtensions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <mutex>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr quint32 applicationSupportFolderType = 0x61737570; // 'asup'
// Names tried before giving up; each taken name costs one mkdir.
constexpr int maxTemporaryFolderNames = 1000;

struct TemporaryFolderState {
    std::mutex mutex;                 // leaf lock
    std::shared_ptr<ZFile> folder;    // guarded by mutex; the remembered folder
};

TemporaryFolderState &temporaryFolderState()
{
    static auto *state = new TemporaryFolderState;
    return *state;
}

// Readable, writable and searchable for this process's effective identity.
bool hasFullAccess(const QByteArray &fsPath)
{
    return ::faccessat(AT_FDCWD, fsPath.constData(), R_OK | W_OK | X_OK, AT_EACCESS) == 0;
}

QString userName()
{
    const uid_t uid = ::geteuid();
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    QByteArray buffer(size > 0 ? int(size) : 16384, '\0');
    struct passwd entry {};
    struct passwd *found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), size_t(buffer.size()), &found) == 0 && found &&
        found->pw_name && *found->pw_name)
        return zb::ZSanitizeFileName(QString::fromLocal8Bit(found->pw_name));
    return QString::number(uid);
}

QString accessMessage(const QString &path)
{
    return zFormat(ZLocalizedString("AppController",
                                    "You don't have sufficient access privileges to the data folder \"%@\"."),
                   path);
}

} // namespace

QString ZApplicationSupportFolderPath()
{
    using namespace zb;
    QString base = ZBSearchPathForFolderInDomain(applicationSupportFolderType, kUserDomain, ZCreate::No);
    if (base.isNull()) {
        ZLog("Create Application Support folder...");
        base = ZBSearchPathForFolderInDomain(applicationSupportFolderType, kUserDomain, ZCreate::Yes);
        if (base.isNull()) {
            ZLog("Could not create Application Support folder");
            return QString();
        }
    }
    return ZB_stringByResolvingAliasFile(stringByAppendingPathComponent(base, ZApplicationExecutableName()));
}

namespace ostrel {

QString prepareApplicationSupportFolder()
{
    const QString path = ZApplicationSupportFolderPath();
    if (path.isNull()) {
        // No path to show: name the place it would have had.
        return accessMessage(zb::stringByAppendingPathComponent(
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
            ZApplicationExecutableName()));
    }
    ZFile folder(path);
    if (!folder.exists()) {
        if (!folder.createDirectories())
            return accessMessage(path);
    } else if (!folder.isDirectory()) {
        return zFormat(ZLocalizedString("AppController", "The data folder \"%@\" cannot be found."), path);
    }
    if (!hasFullAccess(folder.fileSystemRepresentation()))
        return accessMessage(path);
    return QString();
}

QString temporaryFolderParent()
{
    // The runtime folder is the user's own (0700, removed at logout), so
    // nobody else can take our names there.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        return zb::ZB_stringByNormalizingPath(runtime);
    return zb::ZB_stringByNormalizingPath(QDir::tempPath());
}

QString temporaryFolderName(int counter)
{
    const QString base = zFormat("%@_%@_%d", userName(), ZApplicationExecutableName(), int(::getpid()));
    if (counter <= 1)
        return base;
    return zFormat("%@_%ld", base, long(counter));
}

bool isPrivateDirectory(const QString &path)
{
    const QByteArray fsPath = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(fsPath.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if (st.st_uid != ::geteuid() || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return false;
    return hasFullAccess(fsPath);
}

} // namespace ostrel

std::shared_ptr<ZFile> ZTemporaryFolder()
{
    TemporaryFolderState &state = temporaryFolderState();
    const QString parent = ostrel::temporaryFolderParent();
    QString failedPath;
    {
        std::lock_guard lock(state.mutex);
        for (int counter = 1;; ++counter) {
            if (state.folder && ostrel::isPrivateDirectory(state.folder->path()))
                return state.folder;
            if (counter > maxTemporaryFolderNames)
                break;
            state.folder = ZFile::fileWithParentPath(parent, ostrel::temporaryFolderName(counter));
            const QByteArray fsPath = state.folder->fileSystemRepresentation();
            // Exclusive: mkdir fails on anything already there, a link included.
            if (::mkdir(fsPath.constData(), 0700) == 0) {
                // The umask may have taken more than group and other bits.
                ::chmod(fsPath.constData(), 0700);
                return state.folder;
            }
            if (errno != EEXIST)
                break;
            // Something has the name: the next pass reuses it only when it is
            // our own private directory, else tries the next name.
        }
        failedPath = state.folder ? state.folder->path() : QString();
        state.folder.reset();
    }
    ZLog("Could not create temporary folder '%@'", failedPath);
    return nullptr;
}

QString ZTemporaryFolderPath()
{
    const std::shared_ptr<ZFile> folder = ZTemporaryFolder();
    return folder ? folder->path() : QString();
}

bool ZRemoveTemporaryFolder()
{
    TemporaryFolderState &state = temporaryFolderState();
    std::shared_ptr<ZFile> folder;
    {
        std::lock_guard lock(state.mutex);
        folder = state.folder;
    }
    if (!folder)
        return false;
    // deleteAll removes links, never what they point to.
    if (!folder->deleteAll())
        return false;
    std::lock_guard lock(state.mutex);
    if (state.folder == folder)
        state.folder.reset();
    return true;
}
