// Extended attributes. Linux keeps every name in a namespace; names given
// without one (the platform's "com.example.tag") live in "user.".
#include "ZBasic/files/ZFileManagerExtensions.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/xattr.h>

namespace zb {
namespace {

constexpr int maxSizeRetries = 8;

const char *const linuxNamespaces[] = {"user.", "trusted.", "security.", "system."};

// "com.example.tag" becomes "user.com.example.tag", while "security.selinux" passes unchanged. The
// dot is part of each prefix, so a plain "username" still becomes "user.username".
QByteArray systemName(const QString &name)
{
    const QByteArray utf8 = name.toUtf8();
    for (const char *ns : linuxNamespaces)
        if (utf8.startsWith(ns))
            return utf8;
    return QByteArray("user.") + utf8;
}

bool badPath(const QString &path, ZError *error)
{
    // The system calls take C strings, which end at the first NUL: a path of "a", NUL, "b" would
    // silently act on "a".
    if (!path.isEmpty() && !path.contains(QChar(0)))
        return false;
    if (error)
        *error = ZError(ZCocoaErrorDomain, NSFileReadInvalidFileNameError);
    return true;
}

// Takes the reason from errno, so it has to run before another call changes it.
void posixFailure(ZError *error)
{
    if (error)
        *error = ZError::posixError(errno);
}

} // namespace

std::optional<QStringList> ZB_extendedAttributeNamesAtPath(const QString &path, ZError *error)
{
    if (badPath(path, error))
        return std::nullopt;
    const QByteArray fsPath = QFile::encodeName(path);
    QByteArray buffer;
    for (int attempt = 0; attempt < maxSizeRetries; ++attempt) {
        // A null buffer of size 0 only asks how many bytes the list needs. The list can change
        // before the second call, hence the loop.
        const ssize_t size = ::listxattr(fsPath.constData(), nullptr, 0);
        if (size < 0) {
            posixFailure(error);
            return std::nullopt;
        }
        // No attributes is a success with an empty list; nullopt is kept for failures.
        if (size == 0)
            return QStringList();
        buffer.resize(size);
        const ssize_t got = ::listxattr(fsPath.constData(), buffer.data(), size_t(size));
        if (got >= 0) {
            // The list may have shrunk since it was measured, so keep only the bytes really
            // written.
            buffer.truncate(got);
            break;
        }
        if (errno != ERANGE) { // ERANGE: the list grew in between; ask again
            posixFailure(error);
            return std::nullopt;
        }
        buffer.clear();
    }
    QStringList names;
    // Each name ends in a NUL, so splitting "user.a", NUL, "user.b", NUL leaves an empty last
    // piece, which is skipped; the result is "a" and "b".
    for (const QByteArray &raw : buffer.split('\0')) {
        if (raw.isEmpty())
            continue;
        // Five is the length of "user."; names in other namespaces keep their prefix.
        names.append(QString::fromUtf8(raw.startsWith("user.") ? raw.mid(5) : raw));
    }
    return names;
}

std::optional<QByteArray> ZB_extendedAttributeForName(const QString &name, const QString &path,
                                                      ZError *error)
{
    if (badPath(path, error))
        return std::nullopt;
    const QByteArray fsPath = QFile::encodeName(path);
    const QByteArray attribute = systemName(name);
    for (int attempt = 0; attempt < maxSizeRetries; ++attempt) {
        const ssize_t size = ::getxattr(fsPath.constData(), attribute.constData(), nullptr, 0);
        if (size < 0)
            break;
        QByteArray value(size, Qt::Uninitialized);
        const ssize_t got = ::getxattr(fsPath.constData(), attribute.constData(), value.data(),
                                       size_t(size));
        if (got >= 0) {
            value.truncate(got);
            // An attribute that exists with no bytes comes back as an empty, non-null array.
            return value.isNull() ? QByteArray("") : value;
        }
        // ERANGE means the value outgrew the buffer, so measure it again; other errors end the
        // loop with errno still describing them.
        if (errno != ERANGE)
            break;
    }
    posixFailure(error);
    return std::nullopt;
}

bool ZB_setExtendedAttribute(const QByteArray &value, const QString &name, const QString &path,
                             ZError *error)
{
    if (badPath(path, error))
        return false;
    // Flags of 0 create the attribute or replace an existing one.
    if (::setxattr(QFile::encodeName(path).constData(), systemName(name).constData(),
                   value.constData(), size_t(value.size()), 0) != 0) {
        posixFailure(error);
        return false;
    }
    return true;
}

bool ZB_removeExtendedAttributeForName(const QString &name, const QString &path, ZError *error)
{
    if (badPath(path, error))
        return false;
    // Removing an attribute that is not there is reported as a failure, not ignored.
    if (::removexattr(QFile::encodeName(path).constData(), systemName(name).constData()) != 0) {
        posixFailure(error);
        return false;
    }
    return true;
}

} // namespace zb
