/*
 * Implements the file-manager helpers in namespace zb on top of the POSIX calls: reading and
 * setting attributes, creating files that must not exist yet, renaming, and changing permissions.
 * Failures are reported through an optional ZError pointer, while a null argument that a method
 * checks for raises an exception instead. New files come from createExclusively or mkostemps, so
 * finding a free name and claiming it are one step. The permission calls all pass through
 * _pwl_changePosixPermissions to changeOne, directly or by way of changeTree.
 */
#include "ZBasic/files/ZFileManagerExtensions.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "ZBasic/files/ZPathExtensions.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <utime.h>

namespace zb {

// The NSFileType... names are the values stored under the NSFileType key; the others are keys of
// the attribute map.
const QString NSFileType = QStringLiteral("NSFileType");
const QString NSFileTypeRegular = QStringLiteral("NSFileTypeRegular");
const QString NSFileTypeDirectory = QStringLiteral("NSFileTypeDirectory");
const QString NSFileTypeSymbolicLink = QStringLiteral("NSFileTypeSymbolicLink");
const QString NSFileTypeCharacterSpecial = QStringLiteral("NSFileTypeCharacterSpecial");
const QString NSFileTypeBlockSpecial = QStringLiteral("NSFileTypeBlockSpecial");
const QString NSFileTypeSocket = QStringLiteral("NSFileTypeSocket");
const QString NSFileTypeUnknown = QStringLiteral("NSFileTypeUnknown");
const QString NSFileSize = QStringLiteral("NSFileSize");
const QString NSFileModificationDate = QStringLiteral("NSFileModificationDate");
const QString NSFileCreationDate = QStringLiteral("NSFileCreationDate");
const QString NSFilePosixPermissions = QStringLiteral("NSFilePosixPermissions");
const QString NSFileReferenceCount = QStringLiteral("NSFileReferenceCount");
const QString NSFileOwnerAccountID = QStringLiteral("NSFileOwnerAccountID");
const QString NSFileGroupOwnerAccountID = QStringLiteral("NSFileGroupOwnerAccountID");
const QString NSFileSystemNumber = QStringLiteral("NSFileSystemNumber");
const QString NSFileSystemFileNumber = QStringLiteral("NSFileSystemFileNumber");

namespace {

constexpr mode_t fileMode = 0600;
constexpr mode_t directoryMode = 0700;

void setError(ZError *error, const ZError &value)
{
    if (error)
        *error = value;
}

// For callers' mistakes, as opposed to file-system failures, which go into the error argument.
[[noreturn]] void raiseNil(const char *parameter, const char *method)
{
    ZException::raise(NSInvalidArgumentException, "*** %@: %s parameter is nil",
                      QString::fromLatin1(method), parameter);
}

ZDate dateOf(const struct timespec &ts)
{
    // A double holds present-day times only to about a quarter of a microsecond, so the
    // nanoseconds do not survive exactly.
    return ZDate::withTimeIntervalSince1970(double(ts.tv_sec) + double(ts.tv_nsec) / 1e9);
}

QString typeOf(mode_t mode)
{
    switch (mode & S_IFMT) {
    case S_IFREG:
        return NSFileTypeRegular;
    case S_IFDIR:
        return NSFileTypeDirectory;
    case S_IFLNK:
        return NSFileTypeSymbolicLink;
    case S_IFCHR:
        return NSFileTypeCharacterSpecial;
    case S_IFBLK:
        return NSFileTypeBlockSpecial;
    case S_IFSOCK:
        return NSFileTypeSocket;
    // Pipes (S_IFIFO) have no name of their own in this set and end up here.
    default:
        return NSFileTypeUnknown;
    }
}

std::optional<ZDate> birthDate(const QByteArray &fsPath)
{
    struct statx sx {};
    // statx can succeed on a file system that keeps no birth time, so the returned mask must be
    // checked as well. Links are not followed, which matches the lstat in attributesOfItemAtPath.
    if (statx(AT_FDCWD, fsPath.constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) == 0 &&
        (sx.stx_mask & STATX_BTIME))
        return ZDate::withTimeIntervalSince1970(double(sx.stx_btime.tv_sec) +
                                                double(sx.stx_btime.tv_nsec) / 1e9);
    return std::nullopt;
}

// Returns 0 or the errno value, so callers can tell EEXIST, a name already taken, from real
// failures.
int createExclusively(const QByteArray &fsPath)
{
    // O_EXCL makes the check and the creation one atomic step and also refuses a symbolic link at
    // the path, even a dangling one. O_CLOEXEC keeps the descriptor from leaking into a program
    // started by another thread.
    const int fd = ::open(fsPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_EXCL | O_CLOEXEC,
                          fileMode);
    if (fd < 0)
        return errno;
    // The mode given to open is reduced by the mask; files of ours are 0600.
    ::fchmod(fd, fileMode);
    ::close(fd);
    return 0;
}

quint16 readUmask()
{
    // /proc gives the mask without changing it; changing it, even briefly,
    // would affect files other threads create at that moment.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = status.readAll().split('\n');
        for (const QByteArray &line : lines)
            if (line.startsWith("Umask:")) {
                bool ok = false;
                // The value is octal: "Umask:", a tab and "0022" give 022, which is 18 in decimal.
                // The 6 skips "Umask:".
                const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return quint16(value);
            }
    }
    // Without the /proc line the mask can only be read by setting another one and putting the old
    // one back at once.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return quint16(mask);
}

bool changeOne(quint64 bits, char op, const QByteArray &fsPath, const QString &path,
               ZError *error)
{
    // The mode is read first because "+" and "-" build on it, and lstat reveals a link before
    // chmod could follow it to its target.
    struct stat st {};
    if (::lstat(fsPath.constData(), &st) != 0) {
        setError(error, ZError::fileReadError(errno, path));
        return false;
    }
    if (S_ISLNK(st.st_mode))
        return true; // links have no permissions of their own here
    const mode_t current = st.st_mode & 07777;
    // From 0644, "+" with 0111 gives 0755 and "-" with 0044 gives 0600; "=" ignores the current
    // mode. The mask 07777 keeps the setuid, setgid and sticky bits besides the nine permission
    // bits.
    const mode_t wanted = op == '+' ? (current | mode_t(bits)) : op == '-' ? (current & ~mode_t(bits))
                                                                           : mode_t(bits & 07777);
    if (::chmod(fsPath.constData(), wanted) != 0) {
        setError(error, ZError::fileWriteError(errno, path));
        return false;
    }
    return true;
}

// Works depth first and stops at the first failure; entries changed before it stay changed.
bool changeTree(quint64 bits, char op, const QString &path, ZError *error)
{
    const QByteArray fsPath = QFile::encodeName(path);
    // Widen a directory before entering it, narrow it after, so that removing
    // read or search bits does not lock us out of its entries.
    struct stat st {};
    // A failing lstat is not reported here: the item then counts as a non-directory, and changeOne
    // below meets the error and reports it. A link to a directory is not entered either, so the
    // walk stays inside the tree.
    const bool isDirectory = ::lstat(fsPath.constData(), &st) == 0 && S_ISDIR(st.st_mode);
    if (isDirectory && op != '-' && !changeOne(bits, op, fsPath, path, error))
        return false;
    if (isDirectory) {
        // Hidden adds the dot names and System the sockets, pipes, devices and dangling links.
        // Without NoDotAndDotDot the recursion would enter "." endlessly and climb out through
        // "..".
        const QStringList names =
            QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &name : names)
            if (!changeTree(bits, op, path + QLatin1Char('/') + name, error))
                return false;
        if (op == '-')
            return changeOne(bits, op, fsPath, path, error);
        return true;
    }
    return changeOne(bits, op, fsPath, path, error);
}

} // namespace

// Describes the item itself: for a symbolic link the type, size and dates are the link's own, not
// its target's.
std::optional<QVariantMap> attributesOfItemAtPath(const QString &path, ZError *error)
{
    if (path.isEmpty()) {
        setError(error, ZError::fileReadError(ENOENT, path));
        return std::nullopt;
    }
    const QByteArray fsPath = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(fsPath.constData(), &st) != 0) {
        setError(error, ZError::fileReadError(errno, path));
        return std::nullopt;
    }
    QVariantMap attributes;
    attributes.insert(NSFileType, typeOf(st.st_mode));
    attributes.insert(NSFileSize, quint64(st.st_size));
    attributes.insert(NSFileModificationDate, QVariant::fromValue(dateOf(st.st_mtim)));
    // The creation date is left out when the file system has none, so readers must expect the key
    // to be absent.
    if (const std::optional<ZDate> born = birthDate(fsPath))
        attributes.insert(NSFileCreationDate, QVariant::fromValue(*born));
    // The upper bits of st_mode hold the file type, which has its own key; only the permission
    // bits belong here.
    attributes.insert(NSFilePosixPermissions, quint64(st.st_mode & 07777));
    attributes.insert(NSFileReferenceCount, quint64(st.st_nlink));
    attributes.insert(NSFileOwnerAccountID, quint64(st.st_uid));
    attributes.insert(NSFileGroupOwnerAccountID, quint64(st.st_gid));
    attributes.insert(NSFileSystemNumber, quint64(st.st_dev));
    attributes.insert(NSFileSystemFileNumber, quint64(st.st_ino));
    return attributes;
}

// Acts on the permissions and the modification date; other keys are passed over and do not cause a
// failure. Permissions go first, so if setting the date fails the new mode stays in place. Both
// system calls follow a symbolic link and change its target.
bool setAttributes(const QVariantMap &attributes, const QString &path, ZError *error)
{
    if (path.isNull())
        raiseNil("path", "-[NSFileManager setAttributes:ofItemAtPath:error:]");
    const QByteArray fsPath = QFile::encodeName(path);
    if (attributes.contains(NSFilePosixPermissions)) {
        const mode_t mode = mode_t(attributes.value(NSFilePosixPermissions).toULongLong() & 07777);
        if (::chmod(fsPath.constData(), mode) != 0) {
            setError(error, ZError::fileWriteError(errno, path));
            return false;
        }
    }
    if (attributes.contains(NSFileModificationDate)) {
        const double t = attributes.value(NSFileModificationDate).value<ZDate>().timeIntervalSince1970();
        struct timespec times[2];
        times[0].tv_sec = 0;
        // UTIME_OMIT leaves the access time alone; the seconds beside it are then ignored.
        times[0].tv_nsec = UTIME_OMIT;
        // The cast rounds toward zero, so a date before 1970 leaves a negative fraction, which
        // utimensat refuses. For -0.25 this gives 0 s and -250000000 ns, corrected below to -1 s
        // and 750000000 ns.
        times[1].tv_sec = time_t(t);
        times[1].tv_nsec = long((t - double(times[1].tv_sec)) * 1e9);
        if (times[1].tv_nsec < 0) {
            times[1].tv_sec -= 1;
            times[1].tv_nsec += 1000000000L;
        }
        if (::utimensat(AT_FDCWD, fsPath.constData(), times, 0) != 0) {
            setError(error, ZError::fileWriteError(errno, path));
            return false;
        }
    }
    return true;
}

bool pwl_setAttribute(const QString &key, const QVariant &value, const QString &path,
                      ZError *error)
{
    return setAttributes(QVariantMap{{key, value}}, path, error);
}

// The flag is written only when the item exists, so callers must set it beforehand or check the
// result first. Any stat failure, a directory that may not be searched included, reads as "does
// not exist".
bool ZB_fileExistsAtPath(const QString &path, bool *isDirectory, ZSymlinks links)
{
    if (path.isEmpty())
        return false;
    const QByteArray fsPath = QFile::encodeName(path);
    struct stat st {};
    // Following links makes a dangling one count as missing; lstat finds the link itself.
    const int rc = links == ZSymlinks::Traverse ? ::stat(fsPath.constData(), &st)
                                                : ::lstat(fsPath.constData(), &st);
    if (rc != 0)
        return false;
    if (isDirectory)
        *isDirectory = S_ISDIR(st.st_mode);
    return true;
}

bool pwl_createFileExclusivelyAtPath(const QString &path, ZError *error)
{
    if (path.isNull())
        raiseNil("path", "-[NSFileManager(ZBasic) pwl_createFileExclusivelyAtPath:error:]");
    const int failure = createExclusively(QFile::encodeName(path));
    if (failure != 0) {
        // Errors from the create functions carry the plain errno in the POSIX domain, unlike those
        // made with fileWriteError.
        setError(error, ZError(ZPOSIXErrorDomain, failure));
        return false;
    }
    return true;
}

bool pwl_renameItemAtPath(const QString &source, const QString &destination, ZError *error)
{
    const char *method = "-[NSFileManager(ZBasic) pwl_renameItemAtPath:toPath:error:]";
    if (source.isNull())
        raiseNil("srcPath", method);
    if (destination.isNull())
        raiseNil("dstPath", method);
    if (::rename(QFile::encodeName(source).constData(), QFile::encodeName(destination).constData()) == 0)
        return true;
    // Saved at once, because building the strings and the map below may change errno.
    const int failure = errno;
    const QVariantMap info{
        {QStringLiteral("NSSourceFilePathErrorKey"), source},
        {QStringLiteral("NSDestinationFilePath"), destination},
        {QStringLiteral("NSUserStringVariant"), QStringList{QStringLiteral("Rename")}},
    };
    setError(error, ZError::fileWriteError(failure, source, info));
    return false;
}

std::optional<ZDate> pwl_creationDateAtPath(const QString &path)
{
    ZError error;
    const std::optional<QVariantMap> attributes = attributesOfItemAtPath(path, &error);
    if (!attributes) {
        // A missing file is an ordinary answer and stays quiet; other failures are logged here,
        // since the caller has no error argument to receive them.
        if (!(error.domain() == ZCocoaErrorDomain && error.code() == NSFileReadNoSuchFileError))
            ZLog("%@: %@", "-[NSFileManager(ZBasic) pwl_creationDateAtPath:]", error);
        return std::nullopt;
    }
    const QVariant created = attributes->value(NSFileCreationDate);
    // Where no birth time is recorded, the modification date stands in for it.
    return created.isValid() ? created.value<ZDate>()
                             : attributes->value(NSFileModificationDate).value<ZDate>();
}

bool ZB_isHiddenFileAtPath(const QString &path)
{
    if (path.isNull())
        return false;
    // The dot test needs only the name, so the Finder info is not fetched for dot files.
    if (lastPathComponent(path).startsWith(QLatin1Char('.')))
        return true;
    QByteArray finderInfo;
    // The flags sit in bytes 8 and 9, so at least ten bytes are needed before they can be read.
    if (!ZB_getFinderInfo(&finderInfo, nullptr, nullptr, path) || finderInfo.size() < 10)
        return false;
    constexpr quint16 invisibleFlag = 0x4000;
    // The two bytes are big-endian: 0x40 followed by 0x00 gives 0x4000, the bit tested below.
    // Going through uchar keeps bytes above 0x7F from being sign-extended.
    const quint16 flags = quint16((uchar(finderInfo.at(8)) << 8) | uchar(finderInfo.at(9)));
    return flags & invisibleFlag;
}

// The template needs "XXXXXX" directly before the suffix, or mkostemps fails with EINVAL. On
// success an empty 0600 file exists under the returned name and belongs to the caller; on failure
// the result is a null string.
QString pwl_createTemporaryFileUsingTemplate(const QString &pathTemplate, quint64 suffixLength,
                                             ZError *error)
{
    if (pathTemplate.isNull())
        raiseNil("template",
                 "-[NSFileManager(ZBasic) pwl_createTemporaryFileUsingTemplate:suffixLength:error:]");
    QString head = pathTemplate;
    QString suffix;
    if (suffixLength > 0) {
        // A suffix longer than the template is cut to the whole template, which keeps the
        // arithmetic below from going negative.
        const qsizetype n = suffixLength >= quint64(pathTemplate.size()) ? pathTemplate.size()
                                                                        : qsizetype(suffixLength);
        head = pathTemplate.left(pathTemplate.size() - n);
        suffix = pathTemplate.right(n);
    }
    // suffixLength counts UTF-16 units but mkostemps wants bytes, so the suffix is encoded by
    // itself and measured. ".é" is two units but three bytes in UTF-8.
    const QByteArray suffixBytes = QFile::encodeName(suffix);
    if (suffixBytes.size() > INT_MAX) {
        setError(error, ZError(ZPOSIXErrorDomain, EOVERFLOW));
        return QString();
    }
    QByteArray buffer = QFile::encodeName(head) + suffixBytes;
    // Writes the chosen characters over the X's inside the buffer, which is why the result is
    // decoded from the buffer and not taken from the template.
    const int fd = ::mkostemps(buffer.data(), int(suffixBytes.size()), O_CLOEXEC);
    if (fd < 0) {
        setError(error, ZError(ZPOSIXErrorDomain, errno));
        return QString();
    }
    ::fchmod(fd, fileMode);
    ::close(fd);
    return QFile::decodeName(buffer);
}

QString pwl_createTemporaryFileUsingPath(const QString &path, ZError *error)
{
    if (path.isNull())
        raiseNil("path", "-[NSFileManager(ZBasic) pwl_createTemporaryFileUsingPath:error:]");
    const QString extension = pathExtension(path);
    if (extension.isEmpty())
        return pwl_createTemporaryFileUsingTemplate(path + QLatin1String("XXXXXX"), 0, error);
    // "/tmp/a.txt" gives the template "/tmp/aXXXXXX.txt" with a suffix length of 4, the extension
    // and its dot, so the new file keeps its type.
    return pwl_createTemporaryFileUsingTemplate(
        stringByDeletingPathExtension(path) + QLatin1String("XXXXXX.") + extension,
        quint64(extension.size() + 1), error);
}

QString pwl_createTemporaryFileUsingName(const QString &name, ZError *error)
{
    // Only a null name falls back to "temp"; an empty one goes through ZSanitizeFileName like the
    // rest.
    const QString safe = name.isNull() ? QStringLiteral("temp") : ZSanitizeFileName(name);
    return pwl_createTemporaryFileUsingPath(QDir::tempPath() + QLatin1Char('/') + safe, error);
}

// Tries the path itself, then numbered variants, and claims the first free one by creating it. Two
// processes asking at once therefore get different files.
QString pwl_createNumberedFileUsingPath(const QString &path, const QString &numberFormat,
                                        qint64 startNumber, quint64 suffixLength, ZError *error)
{
    const char *method = "-[NSFileManager(ZBasic) "
                         "pwl_createNumberedFileUsingPath:numberFormat:startNumber:suffixLength:error:]";
    if (path.isNull())
        raiseNil("path", method);
    if (numberFormat.isNull())
        raiseNil("numberFormat", method);
    int failure = createExclusively(QFile::encodeName(path));
    if (failure == 0)
        return path;
    // Only a taken name is worth another try. A missing directory or denied access would fail for
    // the numbered names too.
    if (failure != EEXIST) {
        setError(error, ZError(ZPOSIXErrorDomain, failure));
        return QString();
    }
    QString head = path;
    QString suffix;
    // A suffix length that covers the whole path is ignored, and the number then goes at the very
    // end.
    if (suffixLength > 0 && suffixLength < quint64(path.size())) {
        head = path.left(path.size() - qsizetype(suffixLength));
        suffix = path.right(qsizetype(suffixLength));
    }
    QByteArray previous = QFile::encodeName(path);
    // k is the number put into the name and may start anywhere; tries alone bounds the loop.
    for (qint64 k = startNumber, tries = 0; tries < maxNumberedAttempts; ++k, ++tries) {
        const QByteArray candidate = QFile::encodeName(head + zFormat(numberFormat, k) + suffix);
        // A format without a number yields the same name each time. Stopping here avoids pointless
        // attempts and leaves EEXIST as the reported failure.
        if (candidate == previous)
            break;
        failure = createExclusively(candidate);
        if (failure == 0)
            return QFile::decodeName(candidate);
        if (failure != EEXIST)
            break;
        previous = candidate;
    }
    setError(error, ZError(ZPOSIXErrorDomain, failure));
    return QString();
}

QString pwl_createNumberedFileUsingPath(const QString &path, ZError *error)
{
    if (path.isNull())
        raiseNil("path", "-[NSFileManager(ZBasic) pwl_createNumberedFileUsingPath:error:]");
    const QString extension = pathExtension(path);
    // If "Report.txt" is taken, the suffix is the 4 characters ".txt" and the next tries are
    // "Report 2.txt", "Report 3.txt" and so on. Counting starts at 2 because the plain name is the
    // first.
    return pwl_createNumberedFileUsingPath(path, QStringLiteral(" %ld"), 2,
                                           extension.isEmpty() ? 0 : quint64(extension.size() + 1),
                                           error);
}

quint16 processUmask()
{
    // Read once and kept, so a later umask call in the process is not noticed. It also means the
    // fallback in readUmask disturbs the mask at most once.
    static const quint16 mask = readUmask();
    return mask;
}

// Clears the bits that the mask forbids: 0666 under a mask of 022 becomes 0644.
quint64 ZB_posixPermissionsForMode(quint64 mode) { return mode & ~quint64(processUmask()); }
quint64 ZB_defaultFilePermissions() { return ZB_posixPermissionsForMode(fileMode); }
quint64 ZB_defaultDirectoryPermissions() { return ZB_posixPermissionsForMode(directoryMode); }

bool _pwl_changePosixPermissions(quint64 bits, const QString &op, const QString &path,
                                 ZRecursion recursion, ZError *error)
{
    if (op.isNull())
        raiseNil("operator", "-[NSFileManager(ZBasic) "
                             "_pwl_changePosixPermissions:operator:atPath:recursively:error:]");
    // An unknown operator, the empty string included, changes nothing and counts as success. Past
    // this test op has exactly one character, so at(0) is in range.
    if (op != QLatin1String("+") && op != QLatin1String("-") && op != QLatin1String("="))
        return true;
    const char o = char(op.at(0).unicode());
    if (recursion == ZRecursion::Yes)
        return changeTree(bits, o, path, error);
    return changeOne(bits, o, QFile::encodeName(path), path, error);
}

bool pwl_addPosixPermissions(quint64 bits, const QString &path, ZRecursion recursion, ZError *error)
{
    return _pwl_changePosixPermissions(bits, QStringLiteral("+"), path, recursion, error);
}

bool pwl_removePosixPermissions(quint64 bits, const QString &path, ZRecursion recursion,
                                ZError *error)
{
    return _pwl_changePosixPermissions(bits, QStringLiteral("-"), path, recursion, error);
}

// Replaces the mode outright, so setuid, setgid and sticky bits that are absent from bits are
// cleared as well.
bool pwl_setPosixPermissions(quint64 bits, const QString &path, ZRecursion recursion, ZError *error)
{
    return _pwl_changePosixPermissions(bits, QStringLiteral("="), path, recursion, error);
}

} // namespace zb
