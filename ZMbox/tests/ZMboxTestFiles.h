#pragma once
// Files for the mbox tests: an anonymous in-memory file holding given bytes.

#include <QByteArray>
#include <sys/mman.h>
#include <unistd.h>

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
