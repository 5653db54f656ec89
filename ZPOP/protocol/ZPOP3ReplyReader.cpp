/*
 * Collects the lines of one reply body into records or raw bytes. nextDataLine fetches each line,
 * recognises the two endings and notes in m_end which one came; the readers loop until it returns
 * null and then return m_end. TooLarge is returned directly and leaves m_end alone. The byte count
 * is never reset, so each body needs a new reader.
 */
#include "ZPOP/protocol/ZPOP3ReplyReader.h"

#include "ZPOP/protocol/ZPOP3Response.h"

ZPOP3ReplyReader::ZPOP3ReplyReader(ZPOP3LineSource source) : m_source(std::move(source)) {}

void ZPOP3ReplyReader::setListLimits(qint64 maxEntries, qint64 maxBytes)
{
    m_maxListEntries = maxEntries;
    m_maxListBytes = maxBytes;
}

std::shared_ptr<ZPOP3Response> ZPOP3ReplyReader::nextDataLine()
{
    std::shared_ptr<ZPOP3Response> line = m_source();
    if (line->isBye()) {
        m_last = line;
        m_end = End::Bye;
        return nullptr;
    }
    // Counted before the terminator test, so the final "." line adds its 3 bytes, while a BYE adds
    // none.
    m_bytesRead += line->buffer().size();
    if (line->isLast()) {
        m_last = line;
        m_end = End::Terminator;
        return nullptr;
    }
    return line;
}

template <typename List, typename Make>
ZPOP3ReplyReader::End ZPOP3ReplyReader::readRecords(List *records, Make make)
{
    while (std::shared_ptr<ZPOP3Response> line = nextDataLine()) {
        // With a limit of 2 entries, the third line gives TooLarge and two records remain. A byte
        // total exactly at the limit still passes.
        if (records->size() >= m_maxListEntries || m_bytesRead > m_maxListBytes)
            return End::TooLarge;
        records->append(make(*line));
    }
    return m_end;
}

ZPOP3ReplyReader::End ZPOP3ReplyReader::readListInfos(ZPOP3ListInfoList *infos)
{
    return readRecords(infos, [](ZPOP3Response &line) {
        const qint64 number = line.readIntegerNumber();
        const qint64 size = line.readIntegerNumber();
        return std::make_shared<ZPOP3ListInfo>(number, size);
    });
}

ZPOP3ReplyReader::End ZPOP3ReplyReader::readUIDInfos(ZPOP3UIDInfoList *infos)
{
    return readRecords(infos, [](ZPOP3Response &line) {
        const qint64 number = line.readIntegerNumber();
        return std::make_shared<ZPOP3UIDInfo>(number, line.readUIDString());
    });
}

ZPOP3ReplyReader::End ZPOP3ReplyReader::readData(QByteArray *data, qint64 maxBytes,
                                                 const std::function<void(qint64)> &afterLine)
{
    while (std::shared_ptr<ZPOP3Response> line = nextDataLine()) {
        const QByteArray &bytes = line->buffer();
        const qint64 length = bytes.size() - line->index();
        // Compares with the room left, which avoids a sum that could overflow. With maxBytes 10
        // and 8 bytes held, a line of 2 fits and one of 3 does not.
        if (length > maxBytes - data->size())
            return End::TooLarge;
        data->append(bytes.constData() + line->index(), length);
        if (afterLine)
            afterLine(length);
    }
    return m_end;
}
