/*
 * Turns a normalised path string into an object that answers questions about the path and about
 * the item it names. Parents, equality, hashing and descent are worked out from the string alone,
 * while the attribute calls go to the helpers in namespace zb under the process-wide lock and then
 * record their outcome through setError. Derived files are made by fileOfSameClass, so a subclass
 * gets its own kind back. The handler, the file manager and the last error each have their own
 * lock, and fileAttributes and changeFileAttributes leave the second before taking the third.
 */
#include "ZBasic/files/ZFile.h"

#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFileHandle.h"
#include "Platform/core/ZFileSync.h"
#include "Platform/core/ZLog.h"
#include "ZBasic/files/ZFileFilter.h"
#include "ZBasic/files/ZFileManagerExtensions.h"
#include "ZBasic/files/ZPathExtensions.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

Z_DEFINE_CLASS(ZDefaultHandler, ZObject, 0) {}
Z_DEFINE_CLASS(ZFile, ZObject, 0) {}

namespace {

std::mutex s_handlerMutex;
std::shared_ptr<ZFileHandler> s_handler; // guarded by s_handlerMutex

} // namespace

std::shared_ptr<ZDefaultHandler> ZDefaultHandler::handler()
{
    // Built on first use; the language makes the initialisation of a local static thread-safe, so
    // no mutex is needed.
    static const std::shared_ptr<ZDefaultHandler> shared = std::make_shared<ZDefaultHandler>();
    return shared;
}

bool ZDefaultHandler::fileManagerShouldProceedAfterError(const QVariantMap *info)
{
    // Without info nothing is logged. Otherwise the message names as much as the map holds, and a
    // "ToPath" is printed only when both "Error" and "Path" are there too.
    if (!info)
        return false;
    const QVariant error = info->value(QStringLiteral("Error"));
    const QVariant path = info->value(QStringLiteral("Path"));
    const QVariant toPath = info->value(QStringLiteral("ToPath"));
    if (error.isValid() && path.isValid() && toPath.isValid())
        ZLog("Error occurred during file operation: '%@' with path: '%@' to path: '%@'", error, path,
             toPath);
    else if (error.isValid() && path.isValid())
        ZLog("Error occurred during file operation: '%@' with path: '%@'", error, path);
    else if (error.isValid())
        ZLog("Error occurred during file operation: '%@'", error);
    else if (path.isValid())
        ZLog("Error occurred during file operation with path '%@'", path);
    else
        ZLog("Error occurred during file operation");
    return false;
}

ZFile::ZFile() : _path(QLatin1String("")) {}

// A null string is turned into "" before normalising, so the null that parentPath uses for "no
// parent" does not end up as a file's own path.
ZFile::ZFile(const QString &path) : _path(zb::ZB_stringByNormalizingPath(path.isNull() ? QString(QLatin1String("")) : path)) {}

ZFile::ZFile(const QString &parentPath, const QString &name)
    : ZFile(parentPath.isNull() ? name
            : name.isNull()     ? parentPath
                                : zb::stringByAppendingPathComponent(parentPath, name))
{}

ZFile::Ref ZFile::fileWithPath(const QString &path)
{
    return path.isNull() ? nullptr : std::make_shared<ZFile>(path);
}

ZFile::Ref ZFile::fileWithParentPath(const QString &parentPath, const QString &name)
{
    return std::make_shared<ZFile>(parentPath, name);
}

ZFile::Ref ZFile::fileWithParentFile(const ZFile *parent, const QString &name)
{
    // A null parent becomes a null parent path, which the two-argument constructor reads as "the
    // name alone".
    return std::make_shared<ZFile>(parent ? parent->path() : QString(), name);
}

// Creates the instance through the runtime class, so a subclass yields a subclass object, then
// fills in the path directly because createInstance takes no path. If the instance is not a ZFile,
// a plain ZFile stands in.
ZFile::Ref ZFile::fileOfSameClass(const QString &path) const
{
    Ref file = std::dynamic_pointer_cast<ZFile>(zclass()->createInstance());
    if (!file)
        return std::make_shared<ZFile>(path);
    file->_path = zb::ZB_stringByNormalizingPath(path);
    return file;
}

ZFile::Ref ZFile::selfOrCopy() const
{
    // sharedSelf hands out a const pointer; the cast lets the receiver itself be returned as a
    // Ref. Callers then share its last error, which a copy would not.
    if (auto self = std::const_pointer_cast<ZObject>(sharedSelf()))
        return std::static_pointer_cast<ZFile>(self);
    return fileOfSameClass(_path); // not owned by a shared_ptr
}

std::mutex &ZFile::fileManagerLock()
{
    static std::mutex lock;
    return lock;
}

void ZFile::setResult(bool ok, int errnum, bool write)
{
    if (ok)
        setError(ZError());
    else
        setError(write ? ZError::fileWriteError(errnum, _path) : ZError::fileReadError(errnum, _path));
}

QString ZFile::name() const { return zb::lastPathComponent(_path); }
QString ZFile::pathExtension() const { return zb::pathExtension(_path); }
QByteArray ZFile::fileSystemRepresentation() const { return QFile::encodeName(_path); }

QString ZFile::parentPath() const
{
    // Null here ends the parent walks below: "/a/b" goes to "/a", then "/", then null, and "a/b"
    // goes to "a", then "", then null.
    if (_path.isEmpty() || _path == QLatin1String("/"))
        return QString();
    return zb::stringByDeletingLastPathComponent(_path);
}

ZFile::Ref ZFile::parentFile() const
{
    const QString parent = parentPath();
    return parent.isNull() ? nullptr : fileOfSameClass(parent);
}

bool ZFile::hasName(const QString &name) const
{
    return !name.isNull() && this->name() == name;
}

bool ZFile::isAbsolute() const { return _path.startsWith(QLatin1Char('/')); }

QString ZFile::absolutePath() const
{
    if (isAbsolute())
        return _path;
    // A relative path is joined to the process's current directory at the time of the call, so the
    // answer changes when that directory does.
    return zb::stringByAppendingPathComponent(QDir::currentPath(), _path);
}

ZFile::Ref ZFile::absoluteFile() const
{
    const QString absolute = absolutePath();
    if (absolute == _path)
        return selfOrCopy();
    return fileOfSameClass(absolute);
}

ZURL ZFile::URL() const { return ZURL::fileURLWithPath(absolutePath()); }

QString ZFile::resolvedPath() const { return zb::ZB_stringByResolvingAliasFile(absolutePath()); }

ZFile::Ref ZFile::resolvedFile() const
{
    const QString resolved = resolvedPath();
    if (resolved == _path)
        return selfOrCopy();
    return fileOfSameClass(resolved);
}

// access follows symbolic links and checks the real user and group, so a dangling link is not
// readable although exists() is true. The same holds for the two tests below.
bool ZFile::isReadable() const { return ::access(fileSystemRepresentation().constData(), R_OK) == 0; }
bool ZFile::isWritable() const { return ::access(fileSystemRepresentation().constData(), W_OK) == 0; }
bool ZFile::isExecutable() const
{
    return ::access(fileSystemRepresentation().constData(), X_OK) == 0;
}

bool ZFile::exists() const { return zb::ZB_fileExistsAtPath(_path, nullptr, zb::ZSymlinks::DoNotTraverse); }

bool ZFile::isDirectory() const
{
    bool directory = false;
    // The flag is read only after the call succeeded, since it is not written for a missing item.
    return zb::ZB_fileExistsAtPath(_path, &directory, zb::ZSymlinks::DoNotTraverse) && directory;
}

bool ZFile::isHidden() const { return zb::ZB_isHiddenFileAtPath(_path); }

bool ZFile::isRegular()
{
    const std::optional<QVariantMap> attributes = fileAttributes();
    return attributes && attributes->value(zb::NSFileType).toString() == zb::NSFileTypeRegular;
}

bool ZFile::isSymbolicLink()
{
    const std::optional<QVariantMap> attributes = fileAttributes();
    return attributes && attributes->value(zb::NSFileType).toString() == zb::NSFileTypeSymbolicLink;
}

// The attributes and the error are gathered in locals under the file-manager lock, and setError
// runs after that lock is released, so the two mutexes are never nested here. Success clears the
// last error. The mutex is not recursive: a caller that already holds fileManagerLock() would
// block itself.
std::optional<QVariantMap> ZFile::fileAttributes()
{
    ZError error;
    std::optional<QVariantMap> attributes;
    {
        std::lock_guard lock(fileManagerLock());
        attributes = zb::attributesOfItemAtPath(_path, &error);
    }
    setError(attributes ? ZError() : error);
    return attributes;
}

bool ZFile::changeFileAttributes(const QVariantMap &attributes)
{
    ZError error;
    bool ok;
    {
        std::lock_guard lock(fileManagerLock());
        ok = zb::setAttributes(attributes, _path, &error);
    }
    setError(ok ? ZError() : error);
    return ok;
}

// Goes past fileAttributes, so unlike modificationDate it leaves the last error as it was.
std::optional<ZDate> ZFile::creationDate() const { return zb::pwl_creationDateAtPath(_path); }

std::optional<ZDate> ZFile::modificationDate()
{
    const std::optional<QVariantMap> attributes = fileAttributes();
    if (!attributes)
        return std::nullopt;
    return attributes->value(zb::NSFileModificationDate).value<ZDate>();
}

bool ZFile::setModificationDate(const std::optional<ZDate> &date)
{
    // No date is refused before the file system is touched, and the last error keeps its old
    // value.
    if (!date)
        return false;
    return changeFileAttributes(QVariantMap{{zb::NSFileModificationDate, QVariant::fromValue(*date)}});
}
bool ZFile::isDescendantOfFile(const ZFile &file) const
{
    if (!isAbsolute() || !file.isAbsolute())
        return false;
    if (isEqualToFile(&file))
        return true;
    // Compares whole paths one level at a time, so "/ab/c" is not below "/a", which a plain prefix
    // test would claim. Symbolic links are not resolved.
    for (Ref ancestor = parentFile(); ancestor; ancestor = ancestor->parentFile())
        if (ancestor->isEqualToFile(&file))
            return true;
    return false;
}

QString ZFile::relativePathToFile(const ZFile &ancestor) const
{
    if (isEqualToFile(&ancestor))
        return QString(QLatin1String(""));
    for (Ref up = parentFile(); up; up = up->parentFile()) {
        if (up->isEqualToFile(&ancestor)) {
            const QStringList mine = zb::pathComponents(_path);
            // Once the ancestor is found, its component count says how many leading components to
            // drop: "/a/b/c" relative to "/a" leaves "b/c".
            const qsizetype skip = zb::pathComponents(ancestor.path()).size();
            return zb::pathWithComponents(mine.mid(skip));
        }
    }
    return QString();
}

// Cached on first use, with 0 meaning "not computed yet"; a path whose hash really is 0, such as
// the empty one, is simply computed again. Relaxed order is enough because threads that race here
// derive the same number from the same path.
size_t ZFile::hash() const
{
    quint64 h = _hash.load(std::memory_order_relaxed);
    if (h != 0)
        return size_t(h);
    // An unpaired surrogate has no faithful encoding. Such a path hashes to 0, and isEqualToFile
    // rejects it later.
    if (!_path.isValidUtf16()) {
        ZLog("Could not interpret %@ as a system-independent path", _path);
        return 0;
    }
    // Runs over the encoded bytes, the same ones isEqualToFile compares, so equal files get equal
    // hashes. For "ab" this gives 97 * 31 + 98 = 3105.
    for (char c : fileSystemRepresentation())
        h = h * 31 + quint64(static_cast<unsigned char>(c));
    _hash.store(h, std::memory_order_relaxed);
    return size_t(h);
}

bool ZFile::isEqual(const ZObject &other) const
{
    if (this == &other)
        return true;
    const auto *file = dynamic_cast<const ZFile *>(&other);
    // The other object must be of the receiver's class or a subclass of it, as well as have the
    // same path.
    return file && other.isKindOfClass(zclass()) && isEqualToFile(file);
}

bool ZFile::isEqualToFile(const ZFile *file) const
{
    if (file == this)
        return true;
    if (!file)
        return false;
    // A cheap way out for different paths. Equal hashes prove nothing, so the bytes are still
    // compared at the end.
    if (hash() != file->hash())
        return false;
    // Two badly formed paths both hash to 0 and get this far; they count as unequal, because their
    // encoded bytes could agree although the strings differ. Only the identity test above makes
    // such a file equal to itself.
    for (const ZFile *f : {this, file})
        if (!f->_path.isValidUtf16()) {
            ZLog("Could not interpret '%@' as system-independent path", f->_path);
            return false;
        }
    return fileSystemRepresentation() == file->fileSystemRepresentation();
}

ZError ZFile::error() const
{
    std::lock_guard lock(m_errorMutex);
    return _error;
}

void ZFile::setError(const ZError &error)
{
    std::lock_guard lock(m_errorMutex);
    _error = error;
}

void ZFile::encodeWithCoder(ZArchiver &coder) const { coder.encodeObject(QVariant(_path)); }

void ZFile::initWithCoder(ZUnarchiver &coder)
{
    const QVariant path = coder.decodeObject();
    // The type is checked before toString, which would otherwise convert a number, for example,
    // into a path.
    if (path.metaType() != QMetaType::fromType<QString>())
        ZException::raise(NSInvalidUnarchiveOperationException,
                          "*** -[ZFile initWithCoder:]: the archived path is not a string");
    _path = path.toString();
    // The cached hash belongs to the former path and must be dropped when the path changes, or
    // equality would compare a stale value.
    _hash.store(0);
}

// Setting null brings the default handler back, since handler() falls through to it.
void ZFile::setHandler(std::shared_ptr<ZFileHandler> handler)
{
    std::lock_guard lock(s_handlerMutex);
    s_handler = std::move(handler);
}

std::shared_ptr<ZFileHandler> ZFile::handler()
{
    {
        std::lock_guard lock(s_handlerMutex);
        // The pointer is copied while the lock is held, so the caller's handler stays alive even
        // if another thread replaces it right after.
        if (s_handler)
            return s_handler;
    }
    return ZDefaultHandler::handler();
}
