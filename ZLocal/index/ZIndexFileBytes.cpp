#include "ZLocal/index/ZIndexFileBytes.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd(fd) {}
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    const int fd;
};

// Reads into buffer until it is full or the file ends; the count read, -1
// on an error.
qint64 readFully(int fd, char *buffer, size_t capacity)
{
    size_t filled = 0;
    while (filled < capacity) {
        const ssize_t n = ::read(fd, buffer + filled, capacity - filled);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        filled += size_t(n);
    }
    return qint64(filled);
}

} // namespace

ZIndexFileBytes::~ZIndexFileBytes() { release(); }

void ZIndexFileBytes::release()
{
    if (_map)
        ::munmap(_map, _capacity);
    _map = nullptr;
    _capacity = _size = 0;
    _grown.clear();
    _usesGrown = false;
}

bool ZIndexFileBytes::read(const QString &path)
{
    release();
    const FileDescriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    if (file.fd < 0 || ::fstat(file.fd, &status) != 0)
        return false;
    // One byte more than the file holds shows whether it grew meanwhile.
    _capacity = size_t(qMax<off_t>(status.st_size, 0)) + 1;
    void *map = ::mmap(nullptr, _capacity, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (map != MAP_FAILED) {
        _map = static_cast<char *>(map);
        const qint64 filled = readFully(file.fd, _map, _capacity);
        if (filled < 0) {
            release();
            return false;
        }
        _size = size_t(filled);
        if (_size < _capacity)
            return true;
        // The file grew: the rest goes into an ordinary buffer.
        _grown = QByteArray(_map, qsizetype(_size));
    } else {
        _capacity = 0; // no mapping: all of it into an ordinary buffer
    }
    _usesGrown = true;
    char chunk[65536];
    for (;;) {
        const qint64 n = readFully(file.fd, chunk, sizeof chunk);
        if (n < 0) {
            release();
            return false;
        }
        _grown.append(chunk, qsizetype(n));
        if (size_t(n) < sizeof chunk)
            return true;
    }
}

QByteArrayView ZIndexFileBytes::bytes() const
{
    if (_usesGrown)
        return _grown;
    return QByteArrayView(_map, qsizetype(_size));
}
