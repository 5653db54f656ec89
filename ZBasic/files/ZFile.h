#pragma once
// ZFile: an immutable, normalised file-system path with tests, attributes,
// creation, deletion, moving, copying, renaming, reading and filtered
// listings. Operations that can fail answer false (or nothing) and keep the
// failure as the file's last error instead of raising. Calls that read or
// change the file system through the shared file manager (attributes,
// directory creation, deletion, moving, copying, reading, listing) run under
// one process-wide leaf lock, which is never held while calling out.
// Any thread; the last error is guarded by its own lock. Files are shared
// through std::shared_ptr; the same path makes equal files. The archived
// form, stored inside other archives, is the path string alone.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "Platform/core/ZDate.h"
#include "Platform/core/ZError.h"
#include "Platform/archive/ZCoding.h"
#include "Platform/core/ZURL.h"
#include "Platform/runtime/ZClass.h"
#include "Platform/runtime/ZObject.h"

class QDirIterator;
class ZFileHandle;
class ZFile;
class ZFileFilter;

// Decides by name which entries a listing keeps.
class ZFileNameFilter {
public:
    virtual ~ZFileNameFilter() = default;
    virtual bool acceptWithDirectoryFile(const ZFile &directory, const QString &name) = 0;
};

// The class-wide file-operation handler (kept for the few callers that set
// one; no file operation consults it).
class ZFileHandler {
public:
    virtual ~ZFileHandler() = default;
    // info may hold "Error", "Path" and "ToPath"; false means do not proceed.
    virtual bool fileManagerShouldProceedAfterError(const QVariantMap *info) = 0;
    virtual void fileManagerWillProcessPath(const QString &path) { Q_UNUSED(path); }
};

// Logs the error and answers false.
class ZDefaultHandler : public ZObject, public ZFileHandler {
    Z_OBJECT(ZDefaultHandler)
public:
    static std::shared_ptr<ZDefaultHandler> handler();
    bool fileManagerShouldProceedAfterError(const QVariantMap *info) override;
};

class ZFile : public ZObject, public ZCoding {
    Z_OBJECT(ZFile)
public:
    using Ref = std::shared_ptr<ZFile>;

    // The empty path.
    ZFile();
    // The path normalised (runs of "/" collapsed, trailing "/" removed).
    explicit ZFile(const QString &path);
    // The name appended to the parent path; a null parent gives the name, a
    // null name the parent.
    ZFile(const QString &parentPath, const QString &name);

    // Null for a null path.
    static Ref fileWithPath(const QString &path);
    static Ref fileWithParentPath(const QString &parentPath, const QString &name);
    static Ref fileWithParentFile(const ZFile *parent, const QString &name);

    const QString &path() const { return _path; }
    QString name() const;
    QString pathExtension() const;
    QByteArray fileSystemRepresentation() const;
    // Null for the empty path and "/"; "" for a one-component relative path.
    QString parentPath() const;
    // A file of the receiver's class, or null.
    Ref parentFile() const;
    // Case-sensitive; false when either name is null.
    bool hasName(const QString &name) const;
    bool isAbsolute() const;
    QString absolutePath() const;
    Ref absoluteFile() const;
    ZURL URL() const;
    QString resolvedPath() const;
    Ref resolvedFile() const;

    // Tests: no lock, the last error is not touched.
    bool isReadable() const;
    bool isWritable() const;
    bool isExecutable() const;
    // A symbolic link exists even when its target does not.
    bool exists() const;
    // False for a link, even to a directory.
    bool isDirectory() const;
    bool isHidden() const;
    // From fileAttributes (so they set the last error).
    bool isRegular();
    bool isSymbolicLink();

    // The attributes of the item itself; nothing on failure.
    std::optional<QVariantMap> fileAttributes();
    bool changeFileAttributes(const QVariantMap &attributes);
    std::optional<ZDate> creationDate() const;
    std::optional<ZDate> modificationDate();
    // False for nothing.
    bool setModificationDate(const std::optional<ZDate> &date);

    // An empty 0600 file, only when nothing is at the path; the last error
    // is set only on failure.
    bool createFile();
    // One 0700 directory; an existing one is a failure.
    bool createDirectory();
    // Missing parents first; a parent that another thread creates meanwhile
    // is fine.
    bool createDirectories();
    bool _createDirectory(bool withParents);
    // A directory only when empty.
    bool deleteFile();
    // Directories with everything in them (links are removed, not followed).
    bool deleteAll();
    bool _delete(bool recursive);
    // Fails when something exists at the destination. Across file systems
    // the item is copied, the copy synced to disk, and only then the source
    // removed; a copy that fails is removed again and the source kept.
    bool moveToFile(const ZFile &file);
    bool copyToFile(const ZFile &file);
    // rename(2): replaces an existing destination file atomically.
    bool renameToFile(const ZFile &file);

    // The bytes; nothing on failure. The last error is not touched.
    std::optional<QByteArray> contents() const;
    // Opened files, or null when the path cannot be opened. Writing and
    // updating need an existing file and do not truncate it.
    std::shared_ptr<ZFileHandle> fileHandleForReading() const;
    std::shared_ptr<ZFileHandle> fileHandleForWriting() const;
    std::shared_ptr<ZFileHandle> fileHandleForUpdating() const;

    // Entry names without "." and ".."; nothing on failure.
    std::optional<QStringList> directoryContents();
    std::optional<QStringList> directoryContentsWithNameFilter(ZFileNameFilter *filter);
    std::optional<QList<Ref>> directoryFiles();
    std::optional<QList<Ref>> directoryFilesWithFileFilter(const ZFileFilter *filter);
    std::optional<QList<Ref>> directoryFilesWithNameFilter(ZFileNameFilter *filter);
    // A deep iterator over everything below the directory.
    std::unique_ptr<QDirIterator> directoryEnumerator() const;

    // Both absolute; a file is its own descendant.
    bool isDescendantOfFile(const ZFile &file) const;
    // Null when ancestor is none of the receiver's ancestors; "" for itself.
    QString relativePathToFile(const ZFile &ancestor) const;

    size_t hash() const override;
    bool isEqual(const ZObject &other) const override;
    // Same class family and the whole paths' bytes equal.
    bool isEqualToFile(const ZFile *file) const;
    QString description() const override { return _path; }

    ZError error() const;
    void setError(const ZError &error);

    // The path, as written; reading keeps it as stored (no normalising) and
    // refuses anything but a string.
    void encodeWithCoder(ZArchiver &coder) const override;
    void initWithCoder(ZUnarchiver &coder) override;

    static void setHandler(std::shared_ptr<ZFileHandler> handler);
    static std::shared_ptr<ZFileHandler> handler();

    // The process-wide lock of the file-manager calls (a leaf lock).
    static std::mutex &fileManagerLock();

private:
    Ref fileOfSameClass(const QString &path) const;
    // The receiver when a shared_ptr owns it, else an equal file.
    Ref selfOrCopy() const;
    void setResult(bool ok, int errnum, bool write);

    QString _path;
    mutable std::atomic<quint64> _hash{0};
    mutable std::mutex m_errorMutex;
    ZError _error; // guarded by m_errorMutex
};
