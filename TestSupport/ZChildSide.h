#pragma once
// ZChildSide: what the helper programs that tests start (tests/child/) share.
// Header-only: those programs link their library and nothing of the tests.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace ZChildSide {

// One line on standard output, written whole even when the pipe takes it in
// pieces; the test reads these lines, so a lost one ends the program.
inline void report(const QByteArray &line)
{
    const QByteArray out = line + '\n';
    qsizetype at = 0;
    while (at < out.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, out.constData() + at, size_t(out.size() - at));
        if (n <= 0)
            std::_Exit(3);
        at += n;
    }
}

// In a mount namespace of this process only, mounts a 2 MB tmpfs at
// "<directory>/tmpfs" and answers that path; when that cannot be done
// (no privilege) answers an empty string and *why says what failed.
inline QString tryMountSmallDisk(const QString &directory, QByteArray *why)
{
    if (::unshare(CLONE_NEWNS) != 0) {
        *why = "cannot make a mount namespace: " + QByteArray(std::strerror(errno));
        return {};
    }
    const QString mountPoint = directory + "/tmpfs";
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 || !QDir().mkpath(mountPoint)
        || ::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=2m,mode=0700") != 0) {
        *why = "cannot mount a tmpfs: " + QByteArray(std::strerror(errno));
        return {};
    }
    return mountPoint;
}

// tryMountSmallDisk, reporting "skip <why>" when it cannot.
inline QString mountSmallDisk(const QString &directory)
{
    QByteArray why;
    const QString mountPoint = tryMountSmallDisk(directory, &why);
    if (mountPoint.isEmpty())
        report("skip " + why);
    return mountPoint;
}

// Fills the disk at mountPoint with the file "filler", then frees a few
// pages: a message written there fails part way. Remove the file to free it.
inline void fillDisk(const QString &mountPoint)
{
    QFile filler(mountPoint + "/filler");
    if (!filler.open(QIODevice::WriteOnly))
        return;
    const QByteArray chunk(4096, 'f');
    while (filler.write(chunk) == chunk.size() && filler.flush()) {
    }
    filler.resize(filler.size() - 3 * 4096);
}

// Root passes every permission check: a child that must meet one drops to
// the user "nobody" for good first. True when it runs as nobody now (or was
// never root); else false, and *why says what failed.
inline bool dropToNobody(QByteArray *why)
{
    if (::geteuid() != 0)
        return true;
    const passwd *nobody = ::getpwnam("nobody");
    if (!nobody) {
        *why = "no user nobody";
        return false;
    }
    if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody->pw_gid, nobody->pw_gid, nobody->pw_gid) != 0
        || ::setresuid(nobody->pw_uid, nobody->pw_uid, nobody->pw_uid) != 0) {
        *why = "cannot become nobody: " + QByteArray(std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace ZChildSide
