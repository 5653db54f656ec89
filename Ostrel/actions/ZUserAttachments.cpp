/*
 * Writes a message's attachments as new files in one folder. saveAttachments resolves the folder,
 * opens it once, and walks the message's parts in order, taking the bytes from the file wrapper
 * and the name first from the attachment handler. writeNewFile then tries numbered names relative
 * to the open descriptor until one can be created. A part that cannot be saved is passed over,
 * while reaching a limit ends the walk.
 */
#include "Ostrel/actions/ZUserAttachments.h"

#include "Ostrel/actions/ZRuleActionPerformer.h"
#include "Ostrel/messagetext/parts/ZPartFileWrappers.h"
#include "Platform/core/ZLog.h"
#include "ZAppKit/extensions/ZFileWrapper.h"
#include "ZBasic/files/ZPathExtensions.h"
#include "ZMessage/mime/ZAttachmentHandler.h"
#include "ZMessage/mime/ZMessage.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The last name tried for "a.txt" is "a 1000.txt"; if that is taken too, the write fails with
// EEXIST's text.
constexpr int maxNumberedNames = 1000;

// Owns the descriptor the files are created under. Because they are created relative to it,
// renaming or replacing the path during the run does not redirect them.
class DirectoryHandle {
public:
    explicit DirectoryHandle(const QString &path)
        : _fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))
    {
    }
    ~DirectoryHandle()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    DirectoryHandle(const DirectoryHandle &) = delete;
    DirectoryHandle &operator=(const DirectoryHandle &) = delete;
    int fd() const { return _fd; }

private:
    int _fd;
};

// "a.txt", then "a 2.txt", "a 3.txt"...; a leading dot is no extension.
QString numberedName(const QString &name, int number)
{
    if (number < 2)
        return name;
    // A dot at 0 or none at all (-1) leaves the number at the end: ".profile" gives ".profile 2",
    // while "a.tar.gz" gives "a.tar 2.gz".
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return name + QStringLiteral(" %1").arg(number);
    return name.left(dot) + QStringLiteral(" %1").arg(number) + name.mid(dot);
}

// Creates a free name in the folder and writes the bytes; the name used, or
// null with errno's text in *error.
QString writeNewFile(int directory, const QString &name, const QByteArray &bytes, QString *error)
{
    for (int number = 1; number <= maxNumberedNames; ++number) {
        const QString candidate = numberedName(name, number);
        const QByteArray native = QFile::encodeName(candidate);
        // O_EXCL makes the check and the creation one step, so a file that appears in between is
        // numbered around, not overwritten.
        const int fd = ::openat(directory, native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                S_IRUSR | S_IWUSR);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            *error = QString::fromLocal8Bit(strerror(errno));
            return QString();
        }
        bool ok = true;
        // write may take only part of the bytes, so the rest is offered again from where it
        // stopped; an interrupted call is repeated.
        for (qsizetype done = 0; ok && done < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            ok = n > 0;
            done += n > 0 ? n : 0;
        }
        if (!ok)
            *error = QString::fromLocal8Bit(strerror(errno));
        // Some file systems report a failed write only at close. An earlier error keeps its own
        // text.
        if (::close(fd) != 0 && ok) {
            ok = false;
            *error = QString::fromLocal8Bit(strerror(errno));
        }
        if (!ok) {
            ::unlinkat(directory, native.constData(), 0);
            return QString();
        }
        return candidate;
    }
    *error = QString::fromLocal8Bit(strerror(EEXIST));
    return QString();
}

} // namespace

qint64 ostrel::actions::saveAttachments(ZMessage &message, const QString &directory, const QString &logName)
{
    const QString real = QFileInfo(zb::ZB_stringByResolvingAliasFile(directory)).canonicalFilePath();
    const DirectoryHandle folder(real);
    if (real.isEmpty() || folder.fd() < 0) {
        ZLog("%@: the folder '%@' cannot be opened", logName, directory);
        return 0;
    }
    const auto self = std::static_pointer_cast<ZMessage>(message.sharedSelf());
    const auto handler = ZAttachmentHandler::handlerWithPart(self);
    const qint64 count = handler ? handler->numberOfParts() : 0;
    qint64 files = 0;
    qint64 bytes = 0;
    for (qint64 i = 0; i < count; ++i) {
        const std::shared_ptr<ZFileWrapper> wrapper = ostrel::fileWrapper(handler->partAtIndex(i));
        if (!wrapper)
            continue;
        if (wrapper->isDirectory()) {
            ZLog("%@: the folder attachment '%@' is not saved", logName, wrapper->preferredFilename());
            continue;
        }
        const std::optional<QByteArray> contents = wrapper->regularFileContents();
        if (!contents)
            continue;
        // Tested before writing: with 99 MB saved, a 2 MB attachment ends the loop, and smaller
        // ones after it are not tried.
        if (files >= ZRuleActionPerformer::maxSavedFiles ||
            bytes + contents->size() > ZRuleActionPerformer::maxSavedBytes) {
            ZLog("%@: %lld attachments saved to '%@'; the rest of the message's attachments are left out (at most "
                 "%lld files and %lld MB a message)",
                 logName, files, real, ZRuleActionPerformer::maxSavedFiles,
                 ZRuleActionPerformer::maxSavedBytes / (1024 * 1024));
            break;
        }
        QString name = handler->fileNameAtIndex(i);
        if (name.isEmpty())
            name = wrapper->preferredFilename();
        // The cut at the last slash turns "../x.txt" into "x.txt" before the name is made safe.
        name = zb::ZSanitizeFileName(name.section(u'/', -1));
        QString error;
        const QString written = writeNewFile(folder.fd(), name, *contents, &error);
        if (written.isNull()) {
            ZLog("Could not save attachment '%@' to '%@': %@", name, real, error);
            continue;
        }
        // Only files written in full count towards the two limits.
        ++files;
        bytes += contents->size();
    }
    return files;
}
