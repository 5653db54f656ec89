/*
 * Gives a written temporary file its final name and remembers that name as in flight until the
 * caller releases it. A message with a UID takes the UID as its name, even over an existing file;
 * one without gets a name made of the second, the process id and a counter, which is raised until
 * a name is free. When no name can be given an exception passes and nothing is added to the names
 * in flight.
 */
#include "Ostrel/mirror/cache/ZOMessageFileNames.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "Ostrel/mirror/cache/ZOMessageFiles.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"

namespace {

// A file name is tried at most this many counters on in one second.
constexpr qint64 maxNameAttempts = 100000;

[[noreturn]] void raiseCannotWrite(const QString &path, int error)
{
    ZException::raise(NSGenericException, "Cannot write '%@': %s", path, std::strerror(error));
}

} // namespace

ZOMessageFileNames::ZOMessageFileNames(const QString &directory) : _directory(directory) {}

QString ZOMessageFileNames::claim(const QString &temporary, qint64 uid, Counter &counter)
{
    return uid >= 0 ? claimUidName(temporary, uid) : claimGeneratedName(temporary, counter);
}

void ZOMessageFileNames::release(const QByteArray &name)
{
    _inFlight.remove(name);
}

QString ZOMessageFileNames::claimUidName(const QString &temporary, qint64 uid)
{
    const QString name = QString::number(uid);
    const QString path = _directory + u'/' + name;
    int error = 0;
    if (!ostrel::moveToFreeName(temporary, path, &error)) {
        if (error != EEXIST)
            raiseCannotWrite(path, error);
        ZLog("%@: %@", QString::fromLatin1(ostrel::messageAppendOperation),
             QString::fromLocal8Bit(std::strerror(error)));
        // The taken UID name is replaced by a plain rename, which swaps the file in one step, so
        // the path has the old or the new content at each moment.
        if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0)
            raiseCannotWrite(path, errno);
    }
    _inFlight.insert(name.toLatin1());
    return path;
}

QString ZOMessageFileNames::claimGeneratedName(const QString &temporary, Counter &counter)
{
    const qint64 now = qint64(::time(nullptr));
    const int pid = int(::getpid());
    // With lastNumber 7 in the same second the search starts at 8; in another second it starts at
    // 0 again.
    const qint64 first = counter.lastTime == now ? counter.lastNumber + 1 : 0;
    for (qint64 number = first; number < first + maxNameAttempts; ++number) {
        const QByteArray name = zFormat("%ld.%d_", now, pid).toLatin1() + QByteArray::number(number);
        // These names are skipped even if no file has them now, which the move below could not
        // notice.
        if (_retired.contains(name) || _inFlight.contains(name))
            continue;
        const QString path = _directory + u'/' + QString::fromLatin1(name);
        int error = 0;
        if (ostrel::moveToFreeName(temporary, path, &error)) {
            // Stored only on success, so the next name of this append does not try the taken
            // numbers again.
            counter = {now, number};
            _inFlight.insert(name);
            return path;
        }
        if (error != EEXIST) {
            ZLog("%@: %@", QStringLiteral("-[ZOMessageCache _createFileWithPid:lastTime:lastNumber:]"),
                 QString::fromLocal8Bit(std::strerror(error)));
            raiseCannotWrite(path, error);
        }
    }
    raiseCannotWrite(_directory, EEXIST);
}
