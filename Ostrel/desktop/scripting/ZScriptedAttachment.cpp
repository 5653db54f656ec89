/*
 * Reads one file into memory under a byte limit, judging its kind and size by the open descriptor
 * and not by the path. The limit is applied twice: to the size the system reports before reading,
 * and to the bytes that really arrive. Failures pass through helpers that fill in the error and
 * return the same struct as a success, so a caller decides by errorNumber.
 */
#include "Ostrel/desktop/scripting/ZScriptedAttachment.h"

#include "Platform/core/ZFormat.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZUserDefaults.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {

const QString maxScriptedAttachmentBytesKey = QStringLiteral("MaxScriptedAttachmentBytes");

namespace {

// Read in pieces, so a cancel is seen and a file that grows is caught.
constexpr qint64 attachmentChunkBytes = qint64(1) << 20;

// Owns an open descriptor and closes it on whichever return path readScriptedAttachment takes.
// Copying is forbidden because two owners would close the same number twice. A negative value,
// from a failed open, is held but not closed.
class ZAttachmentDescriptor {
public:
    explicit ZAttachmentDescriptor(int fd) : m_fd(fd) {}
    ~ZAttachmentDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ZAttachmentDescriptor(const ZAttachmentDescriptor &) = delete;
    ZAttachmentDescriptor &operator=(const ZAttachmentDescriptor &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

ZScriptedAttachment attachmentFailure(ZScriptedAttachment attachment, int number, const QString &text)
{
    // Clearing the contents keeps a failed result from carrying part of a file; the path is kept.
    attachment.contents.clear();
    attachment.errorNumber = number;
    attachment.errorText = text;
    return attachment;
}

ZScriptedAttachment unreadableAttachment(ZScriptedAttachment attachment, const QString &why)
{
    // The path is copied out first, because the call below moves the attachment while another
    // argument still needs the path, and the order in which arguments are evaluated is not fixed.
    const QString path = attachment.path;
    return attachmentFailure(std::move(attachment), scriptedAttachmentUnreadableError,
                             zFormat("The file '%@' cannot be attached: %@", path, why));
}

ZScriptedAttachment oversizedAttachment(ZScriptedAttachment attachment, qint64 maxBytes)
{
    ZLog("A script asked to attach '%@', larger than %lld bytes (\"%@\"); nothing was attached", attachment.path,
         maxBytes, maxScriptedAttachmentBytesKey);
    const QString path = attachment.path;
    return attachmentFailure(std::move(attachment), scriptedAttachmentTooLargeError,
                             zFormat("The file '%@' is larger than the %lld bytes a script may attach", path,
                                     maxBytes));
}

QString attachmentErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

qint64 maxScriptedAttachmentBytes()
{
    const qint64 stored = ZUserDefaults::standardUserDefaults().integerForKey(maxScriptedAttachmentBytesKey);
    // The default is 25 * 1024 * 1024 = 26214400 bytes.
    return stored > 0 ? stored : defaultMaxScriptedAttachmentBytes;
}

ZScriptedAttachment readScriptedAttachment(const QString &path, qint64 maxBytes, const std::atomic<bool> *aborted)
{
    ZScriptedAttachment attachment;
    attachment.path = path;
    if (path.isEmpty())
        return unreadableAttachment(std::move(attachment), QStringLiteral("no path was given"));
    // Without O_NONBLOCK opening a FIFO waits for a writer, for ever.
    const ZAttachmentDescriptor file(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.fd() < 0)
        return unreadableAttachment(std::move(attachment), attachmentErrnoText(errno));
    struct stat status {};
    if (::fstat(file.fd(), &status) != 0)
        return unreadableAttachment(std::move(attachment), attachmentErrnoText(errno));
    if (S_ISDIR(status.st_mode))
        return unreadableAttachment(std::move(attachment), QStringLiteral("it is a folder"));
    if (!S_ISREG(status.st_mode))
        return unreadableAttachment(std::move(attachment), QStringLiteral("it is not a regular file"));
    // A file of exactly maxBytes bytes is still accepted.
    if (status.st_size > maxBytes)
        return oversizedAttachment(std::move(attachment), maxBytes);
    // Non-blocking mode was wanted for the open alone; now that the file is known to be a regular
    // one, ordinary reads are restored.
    const int flags = ::fcntl(file.fd(), F_GETFL);
    if (flags >= 0)
        ::fcntl(file.fd(), F_SETFL, flags & ~O_NONBLOCK);

    QByteArray contents;
    // The reported size is at most maxBytes here. It only sets the first allocation; the loop goes
    // by what is read.
    contents.reserve(qsizetype(status.st_size));
    for (;;) {
        if (aborted && aborted->load())
            return attachmentFailure(std::move(attachment), scriptedAttachmentCancelledError,
                                     zFormat("Attaching '%@' was cancelled", path));
        // One byte past the limit tells a file that grew from one that ends there.
        const qint64 room = maxBytes + 1 - contents.size();
        // With maxBytes 10 the first read asks for 11 bytes. A file of 10 gives 10, then a read of
        // 1 answers 0 and ends the loop; a file of 11 reaches size 11 and is refused. The room
        // never falls below 1, since a size above the limit has already returned, so an answer of
        // 0 does mean the end of the file.
        const qint64 want = std::min(attachmentChunkBytes, room);
        const qsizetype at = contents.size();
        contents.resize(at + qsizetype(want));
        const ssize_t got = ::read(file.fd(), contents.data() + at, size_t(want));
        // An interrupted read delivered nothing: the space added for it is taken back and the loop
        // starts over, looking at the cancel flag again.
        if (got < 0 && errno == EINTR) {
            contents.resize(at);
            continue;
        }
        if (got < 0)
            return unreadableAttachment(std::move(attachment), attachmentErrnoText(errno));
        // A read may deliver less than was asked for; the unused tail is cut off so the next piece
        // joins directly.
        contents.resize(at + qsizetype(got));
        if (contents.size() > maxBytes)
            return oversizedAttachment(std::move(attachment), maxBytes);
        if (got == 0)
            break;
    }
    attachment.contents = std::move(contents);
    return attachment;
}

} // namespace ostrel
