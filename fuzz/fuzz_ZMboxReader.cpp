// Reads the input as an mbox file, with read sizes taken from its first byte,
// then writes every message that has a header back and reads them again: the
// From lines, headers and bodies must come back unchanged, and every offset
// must lie inside the file.
#include "ZMbox/file/ZMboxReader.h"
#include "ZMbox/file/ZMboxWriter.h"

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

static int fileWith(const char *bytes, size_t size)
{
    const int fd = ::memfd_create("fuzz-mbox", 0);
    if (fd < 0 || (size && ::write(fd, bytes, size) != ssize_t(size)))
        std::abort();
    return fd;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const ZMboxChunks chunks = size ? ZMboxChunks{1 + data[0] % 16, 16 << (data[0] % 8)} : ZMboxChunks{};
    const int fd = fileWith(reinterpret_cast<const char *>(data), size);
    struct Kept {
        ZMboxEntry written;
        QByteArray header, body;
    };
    std::vector<Kept> kept;
    QByteArray again;
    ZMboxReader reader(fd, chunks);
    for (ZMboxEntry e; reader.nextMessage(e);) {
        if (e.headerOffset > size || e.contentOffset > size || e.endOffset > size || !ZMboxReader::isFromLine(e.fromLine))
            std::abort();
        const QByteArray header = ZMboxReader::headerData(fd, e.headerOffset, e.contentOffset, chunks);
        const QByteArray body = ZMboxReader::contentData(fd, e.contentOffset, chunks);
        if (!header.isNull())
            kept.push_back({ZMboxWriter::appendMessage(again, 0, e.fromLine, header + "\r\n" + body), header, body});
    }
    const int second = fileWith(again.constData(), size_t(again.size()));
    ZMboxReader reread(second);
    for (const Kept &k : kept) {
        ZMboxEntry r;
        if (!reread.nextMessage(r) || r.fromLine != k.written.fromLine || r.contentOffset != k.written.contentOffset
            || r.endOffset != k.written.endOffset
            || ZMboxReader::headerData(second, r.headerOffset, r.contentOffset) != k.header
            || ZMboxReader::contentData(second, r.contentOffset) != k.body)
            std::abort();
    }
    ZMboxEntry extra;
    if (reread.nextMessage(extra))
        std::abort();
    ::close(second);
    ::close(fd);
    return 0;
}
