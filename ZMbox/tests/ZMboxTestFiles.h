#pragma once
// Files for the mbox tests: an anonymous in-memory file holding given bytes,
// and files on disk written, read and asked for their permissions.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

inline bool writeFile(const QString &path, const QByteArray &bytes, mode_t mode = 0600)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size()
           && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

inline mode_t modeOf(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

inline QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An open in-memory file with the bytes, closed when the object goes.
class ZMemoryFile {
public:
    explicit ZMemoryFile(const QByteArray &bytes) : m_fd(::memfd_create("mbox-test", 0))
    {
        if (m_fd >= 0 && !bytes.isEmpty())
            m_ok = ::write(m_fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }
    ~ZMemoryFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ZMemoryFile(const ZMemoryFile &) = delete;
    ZMemoryFile &operator=(const ZMemoryFile &) = delete;
    int fd() const { return m_ok && m_fd >= 0 ? m_fd : -1; }

private:
    int m_fd;
    bool m_ok = true;
};
