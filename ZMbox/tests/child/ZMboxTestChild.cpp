// The other processes of the mbox tests. Reports on standard output, one
// line each:
//   ZMboxTestChild append <mbox> <tag> <count>
//     Appends count messages with the subjects "<tag>-<n>", trying again
//     while the file is locked: "A <tag>-<n>" for each append that returned,
//     "E <reason>" for a failure.
//   ZMboxTestChild rewrite <mbox>
//     Until its standard input ends: opens the mbox for reading and writing,
//     changes a message's Seen flag and closes it, which rewrites the file;
//     then "R <rewrites>".
//   ZMboxTestChild full <directory>
//     In a mount namespace of its own, appends to an mbox on a full 2 MB
//     tmpfs mounted in the directory: "fault <what>" for anything wrong,
//     "done" at the end, or "skip <why>" when no tmpfs can be mounted.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "ZMbox/folder/ZMboxFolder.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/service/ZService.h"
#include "TestSupport/ZChildSide.h"

namespace {

using ZChildSide::report;

std::shared_ptr<ZMessage> message(const QByteArray &subject, qsizetype bodySize = 0)
{
    return std::make_shared<ZMessage>(nullptr, "From: child@example.org\r\nSubject: " + subject + "\r\n\r\nbody "
                                                   + subject + "\r\n" + QByteArray(bodySize, 'x') + "\r\n");
}

// How long an appender or the rewriter waits before it asks for the lock
// again, and how long the rewriter leaves the file to the appenders between
// rewrites (a rewrite of a large file holds the lock long).
constexpr useconds_t retryMicroseconds = 100;
constexpr useconds_t rewritePauseMicroseconds = 100000;

bool isLockFailure(const ZException &e)
{
    return e.reason() == ZLocalizedString("MboxFolder", "The lock of the folder cannot be acquired.");
}

bool inputEnded()
{
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0)
        return false;
    char buffer[64];
    return ::read(STDIN_FILENO, buffer, sizeof buffer) <= 0;
}

int append(const QString &path, const QByteArray &tag, int count)
{
    const auto folder = std::make_shared<ZMboxFolder>(nullptr, path);
    for (int i = 0; i < count; ++i) {
        const QByteArray subject = tag + '-' + QByteArray::number(i);
        for (;;) {
            try {
                folder->appendMessages({message(subject)});
                report("A " + subject);
                break;
            } catch (const ZException &e) {
                if (!isLockFailure(e)) {
                    report("E " + e.reason().toUtf8());
                    return 1;
                }
                ::usleep(retryMicroseconds);
            }
        }
    }
    return 0;
}

int rewrite(const QString &path)
{
    const auto folder = std::make_shared<ZMboxFolder>(nullptr, path);
    qint64 rewrites = 0;
    while (!inputEnded()) {
        try {
            folder->openWithMode(ZFolder::ReadWrite);
        } catch (const ZException &e) {
            if (!isLockFailure(e)) {
                report("E " + e.reason().toUtf8());
                return 1;
            }
            ::usleep(retryMicroseconds);
            continue;
        }
        if (const auto m = folder->messageWithMessageNumber(1 + rewrites % qMax<qint64>(1, folder->messageCount()))) {
            const auto seen = ZFlags::flagsWithSystemFlags(ZFlags::Seen);
            const auto flags = m->flags();
            (flags && flags->containsSystemFlags(ZFlags::Seen)) ? m->removeFlags(seen) : m->addFlags(seen);
            ++rewrites;
        }
        folder->close(false);
        ::usleep(rewritePauseMicroseconds);
    }
    report("R " + QByteArray::number(rewrites));
    return 0;
}

int appendToFullDisk(const QString &directory)
{
    const QString mountPoint = ZChildSide::mountSmallDisk(directory);
    if (mountPoint.isEmpty())
        return 0;
    const QString path = mountPoint + "/box";
    const auto folder = std::make_shared<ZMboxFolder>(nullptr, path);
    folder->createWithType(ZFolder::HoldsMessages);
    folder->appendMessages({message("one"), message("two")});

    ZChildSide::fillDisk(mountPoint);

    QFile box(path);
    box.open(QIODevice::ReadOnly);
    const QByteArray before = box.readAll();
    box.close();
    for (const bool open : {false, true}) {
        const QByteArray how = open ? "open" : "closed";
        if (open)
            folder->openWithMode(ZFolder::ReadWrite);
        try {
            folder->appendMessages({message("three", 200000)});
            report("fault the append to a full disk (" + how + ") did not raise");
        } catch (const ZException &e) {
            if (e.name() != ZMessagingException)
                report("fault raised " + e.name().toUtf8() + ": " + e.reason().toUtf8());
        }
        box.open(QIODevice::ReadOnly);
        if (box.readAll() != before)
            report("fault the mbox changed (" + how + ")");
        box.close();
        if (open && folder->messageCount() != 2)
            report("fault the open folder lists " + QByteArray::number(folder->messageCount()) + " messages");
    }
    QFile::remove(mountPoint + "/filler");
    folder->close(false);
    folder->openWithMode(ZFolder::ReadOnly);
    if (folder->messageCount() != 2)
        report("fault the mbox reads as " + QByteArray::number(folder->messageCount()) + " messages");
    folder->close(false);
    report("done");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    const QString path = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    if (mode == "append" && argc == 5)
        return append(path, argv[3], std::atoi(argv[4]));
    if (mode == "rewrite" && argc == 3)
        return rewrite(path);
    if (mode == "full" && argc == 3)
        return appendToFullDisk(path);
    return 2;
}
