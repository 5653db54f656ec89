// Reads the input as an mbox file, with read sizes taken from its first byte,
// then writes every message that has a header back and reads it again: the
// From line, header and body must come back unchanged, and every offset must
// lie inside the file.
#include "ZMbox/file/ZMboxReader.h"
#include "ZMbox/file/ZMboxWriter.h"

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

static int fileWith(const char *bytes, size_t size)
{
    const int fd = ::memfd_create("fuzz-mbox", 0);
    if (fd < 0 || (size && ::write(fd, bytes, size) != ssize_t(size)))
        std::abort();
    return fd;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const ZMboxChunks chunks = size ? ZMboxChunks{1 + data[0] % 16, 1 + data[0] % 64} : ZMboxChunks{};
    const int fd = fileWith(reinterpret_cast<const char *>(data), size);
    ZMboxReader reader(fd, chunks);
    ZMboxEntry e;
    while (reader.nextMessage(e)) {
        if (e.headerOffset > size || e.contentOffset > size || e.endOffset > size || !ZMboxReader::isFromLine(e.fromLine))
            std::abort();
        const QByteArray header = ZMboxReader::headerData(fd, e.headerOffset, e.contentOffset, chunks);
        const QByteArray body = ZMboxReader::contentData(fd, e.contentOffset, chunks);
        if (header.isNull())
            continue;
        QByteArray file;
        const ZMboxEntry w = ZMboxWriter::appendMessage(file, 0, e.fromLine, header + "\r\n" + body);
        const int again = fileWith(file.constData(), size_t(file.size()));
        ZMboxReader reread(again);
        ZMboxEntry r;
        if (!reread.nextMessage(r) || r.fromLine != e.fromLine || r.contentOffset != w.contentOffset
            || ZMboxReader::headerData(again, r.headerOffset, r.contentOffset) != header
            || ZMboxReader::contentData(again, r.contentOffset) != body || reread.nextMessage(r))
            std::abort();
        ::close(again);
    }
    ::close(fd);
    return 0;
}
