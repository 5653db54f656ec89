#pragma once
// File-system operations that the rest of the program builds on: exclusive
// creation, temporary and numbered files, an atomic rename with the
// platform's error codes, existence and hidden tests, item attributes,
// permissions, extended attributes, Finder information and resource forks
// (kept in AppleDouble "._name" sidecar files) and standard folders (XDG
// locations). Files made here are 0600 and folders 0700, whatever the
// process's mask. Operations report failure through the result and an
// optional ZError; only a missing (null) required argument raises
// NSInvalidArgumentException. No locks: exclusive creation and rename are
// atomic in the file system. Any thread.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

#include "Platform/core/ZDate.h"
#include "Platform/core/ZError.h"

namespace zb {

// Attribute keys and file types of item attribute dictionaries.
extern const QString NSFileType;
extern const QString NSFileTypeRegular;
extern const QString NSFileTypeDirectory;
extern const QString NSFileTypeSymbolicLink;
extern const QString NSFileTypeCharacterSpecial;
extern const QString NSFileTypeBlockSpecial;
extern const QString NSFileTypeSocket;
extern const QString NSFileTypeUnknown;
extern const QString NSFileSize;                // quint64
extern const QString NSFileModificationDate;    // ZDate
extern const QString NSFileCreationDate;        // ZDate, when the file system keeps it
extern const QString NSFilePosixPermissions;    // quint64, the permission bits
extern const QString NSFileReferenceCount;      // quint64
extern const QString NSFileOwnerAccountID;      // quint64
extern const QString NSFileGroupOwnerAccountID; // quint64
extern const QString NSFileSystemNumber;        // quint64
extern const QString NSFileSystemFileNumber;    // quint64

// The attributes of the item itself (a final symbolic link is not followed);
// nothing on failure, with a read error in *error.
std::optional<QVariantMap> attributesOfItemAtPath(const QString &path, ZError *error);
// Sets NSFilePosixPermissions and NSFileModificationDate (other keys are
// ignored); false with a write error on the first failure.
bool setAttributes(const QVariantMap &attributes, const QString &path, ZError *error);
bool pwl_setAttribute(const QString &key, const QVariant &value, const QString &path,
                      ZError *error);

enum class ZSymlinks { Traverse, DoNotTraverse };
// False for a null or empty path and when nothing is there; *isDirectory
// (optional) tells whether the item (or, traversing, its target) is a
// directory. A dangling link exists when not traversed.
bool ZB_fileExistsAtPath(const QString &path, bool *isDirectory, ZSymlinks links);

// Creates an empty file (0600) only when nothing exists at the path. False
// with a POSIX error (EEXIST when something is there) otherwise.
bool pwl_createFileExclusivelyAtPath(const QString &path, ZError *error);
// rename(2): atomic, replaces an existing file. On failure a ZCocoaErrorDomain
// error (see ZError::fileWriteCodeForErrno) with the POSIX error, the paths
// under NSFilePath, "NSSourceFilePathErrorKey" and "NSDestinationFilePath",
// and ["Rename"] under "NSUserStringVariant".
bool pwl_renameItemAtPath(const QString &source, const QString &destination, ZError *error);
// The creation (birth) date when the file system keeps one, else the
// modification date; nothing on failure (logged, except for a missing file).
std::optional<ZDate> pwl_creationDateAtPath(const QString &path);
// The name starts with "." or the Finder's invisible flag is set.
bool ZB_isHiddenFileAtPath(const QString &path);

// Each returns the path of the new, empty, closed 0600 file, or a null text
// with a POSIX error.
// The template's run of "X" before its last suffixLength characters is
// replaced by random characters (mkstemps).
QString pwl_createTemporaryFileUsingTemplate(const QString &pathTemplate, quint64 suffixLength,
                                             ZError *error);
// Next to the path: /dir/Message.eml gives /dir/MessageA1b2C3.eml.
QString pwl_createTemporaryFileUsingPath(const QString &path, ZError *error);
// In the temporary folder, from a name made safe with ZSanitizeFileName
// ("temp" for a null name): tmp.txt gives TMPDIR/tmpA1b2C3.txt.
QString pwl_createTemporaryFileUsingName(const QString &name, ZError *error);
// The path itself when free, else the first free "Letter 2.txt",
// "Letter 3.txt", ... Gives up (EEXIST) after maxNumberedAttempts names or
// when the format ignores the number.
QString pwl_createNumberedFileUsingPath(const QString &path, ZError *error);
// numberFormat is our own printf-style format of one integer (" %ld").
QString pwl_createNumberedFileUsingPath(const QString &path, const QString &numberFormat,
                                        qint64 startNumber, quint64 suffixLength, ZError *error);
inline constexpr qint64 maxNumberedAttempts = 100000;

// The process's file-creation mask, read once.
quint16 processUmask();
// The mode with the mask's bits cleared.
quint64 ZB_posixPermissionsForMode(quint64 mode);
// The modes the program gives what it creates: 0600 and 0700, less the mask.
quint64 ZB_defaultFilePermissions();
quint64 ZB_defaultDirectoryPermissions();

enum class ZRecursion { No, Yes };
// op "+" adds, "-" removes, "=" sets the bits; any other op changes nothing
// and answers true. A null op raises. Symbolic links inside a tree are not
// followed.
bool _pwl_changePosixPermissions(quint64 bits, const QString &op, const QString &path,
                                 ZRecursion recursion, ZError *error);
bool pwl_addPosixPermissions(quint64 bits, const QString &path, ZRecursion recursion,
                             ZError *error);
bool pwl_removePosixPermissions(quint64 bits, const QString &path, ZRecursion recursion,
                                ZError *error);
bool pwl_setPosixPermissions(quint64 bits, const QString &path, ZRecursion recursion,
                             ZError *error);

// Extended attributes (a final symbolic link is followed). Names without a
// Linux namespace ("user.", "trusted.", "security.", "system.") live in
// "user.", which listing strips again. A null path gives a ZCocoaErrorDomain
// error 258; a failing call a POSIX error with the system's text.
std::optional<QStringList> ZB_extendedAttributeNamesAtPath(const QString &path, ZError *error);
std::optional<QByteArray> ZB_extendedAttributeForName(const QString &name, const QString &path,
                                                      ZError *error);
bool ZB_setExtendedAttribute(const QByteArray &value, const QString &name, const QString &path,
                             ZError *error);
bool ZB_removeExtendedAttributeForName(const QString &name, const QString &path, ZError *error);

// Finder information and resource forks, kept in the AppleDouble sidecar
// "._name" beside the item. False for a null or empty path, when neither
// output is asked for, or when the item does not exist. Without a sidecar
// the information is 16 zero bytes each. A damaged sidecar is logged and read
// as absent.
bool ZB_getFinderInfo(QByteArray *finderInfo, QByteArray *extendedFinderInfo, bool *isDirectory,
                      const QString &path);
// Writes the given parts (16 bytes each; null keeps the stored value).
bool ZB_setFinderInfo(const QByteArray &finderInfo, const QByteArray &extendedFinderInfo,
                      const QString &path);
// False, silently, when the item has no resource fork.
bool ZB_getResourceFork(QByteArray *data, const QString &path);
// Null data deletes the fork (a missing fork is success).
bool ZB_setResourceFork(const QByteArray &data, const QString &path);

// Standard folders by their four-character type codes, in the user's domain
// (kUserDomain -32763): 'asup' and 'dlib' $XDG_DATA_HOME, 'pref'
// $XDG_CONFIG_HOME, 'cach' $XDG_CACHE_HOME, 'temp' the temporary folder,
// 'docs', 'desk', 'down', 'pdoc', 'mdoc' (music), 'pict' and 'moov' the XDG
// user folders. A null text for other types or domains and for a folder that
// does not exist, unless create makes it (0700).
inline constexpr qint16 kUserDomain = -32763;
enum class ZCreate { No, Yes };
QString ZBSearchPathForFolderInDomain(quint32 folderType, qint16 domain, ZCreate create);

} // namespace zb
