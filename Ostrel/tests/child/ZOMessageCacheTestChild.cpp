// The other process of the message cache's crash test. Reports on standard
// output, one line each, so the test that kills it knows what happened:
//   OstrelCacheTestChild crash <folder directory> <seed>
//     Appends to the folder's cache closed and open, flags, writes and closes
//     until it is killed: "A <file name> <subject> <body size>" for each
//     appended message once its append returned, "F <file name> <system
//     flags>" for each flag change that returned, "S" after each write of
//     the index (a synchronize or a last close) returned.

#include <QByteArray>
#include <QString>
#include <cstdlib>
#include <mutex>
#include <random>
#include <unistd.h>

#include "Ostrel/commands/cache/ZOCacheElement.h"
#include "Ostrel/commands/cache/ZOMessageCache.h"
#include "Ostrel/commands/cache/ZOMessageCacheObserver.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "TestSupport/ZChildSide.h"

namespace {

QByteArray messageBytes(const QByteArray &subject, qsizetype bodySize)
{
    return "From: child@example.org\r\nSubject: " + subject + "\r\n\r\n" + QByteArray(bodySize, 'x') + "\r\n";
}

// Keeps the elements of the last append.
class Added : public ZOMessageCacheObserver {
public:
    void messageCacheDidAddElements(ZOMessageCache &, const ZOCacheElements &elements) override
    {
        last = elements;
    }
    void messageCacheDidExpungeElements(ZOMessageCache &, const ZOCacheElements &) override {}
    void messageCacheDidChangeFlags(ZOMessageCache &, const ZOCacheElements &) override {}
    void messageCacheDidChangeCharset(ZOMessageCache &, const ZOCacheElements &) override {}
    ZOCacheElements last;
};

constexpr quint32 maxBodyBytes = 20000;

class Crasher {
public:
    Crasher(const QString &folder, unsigned seed)
        : m_cache(ZOMessageCache::messageCacheWithDirectoryPath(folder)), m_random(seed), m_seed(seed)
    {
        m_cache->addObserver(m_added);
    }

    void append(int count)
    {
        ZMessageList messages;
        QList<QByteArray> lines;
        // Temporary UIDs are unique in a folder: each run has its own range.
        const qint64 firstTemporaryUid = qint64(m_seed) * 1000000 + m_count;
        for (int i = 0; i < count; ++i) {
            const QByteArray subject = "s" + QByteArray::number(m_seed) + "-m" + QByteArray::number(m_count++);
            const qsizetype size = qsizetype(m_random() % maxBodyBytes);
            messages << std::make_shared<ZMessage>(nullptr, messageBytes(subject, size));
            lines << subject + ' ' + QByteArray::number(size);
        }
        m_cache->appendMessages(messages, firstTemporaryUid, ZOBodies::Cached, nullptr);
        for (qsizetype i = 0; i < m_added->last.size(); ++i)
            ZChildSide::report("A " + m_added->last.at(i)->fileName() + ' ' + lines.at(i));
    }

    void flag()
    {
        const ZOCacheElements elements = m_cache->elements();
        if (elements.isEmpty())
            return;
        const auto element = elements.at(qsizetype(m_random() % quint32(elements.size())));
        if (m_random() % 2)
            m_cache->addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen), {element});
        else
            m_cache->setFlags(ZFlags::flagsWithSystemFlags(ZFlags::Flagged | ZFlags::Answered), {element});
        const auto now = m_cache->flagsForElement(element);
        ZChildSide::report("F " + element->fileName() + ' ' + QByteArray::number(now ? now->systemFlags() : 0));
    }

    [[noreturn]] void run()
    {
        for (;;) {
            switch (m_random() % 6) {
            case 0:
                // Into the index of the closed folder.
                if (m_open) {
                    m_cache->close();
                    m_open = false;
                    ZChildSide::report("S");
                }
                append(1 + int(m_random() % 2));
                break;
            case 1:
                if (!m_open) {
                    m_cache->open();
                    m_open = true;
                }
                append(1);
                break;
            case 2:
            case 3:
                if (m_open)
                    flag();
                break;
            case 4:
                if (m_open) {
                    m_cache->synchronize();
                    ZChildSide::report("S");
                }
                break;
            default:
                if (m_open) {
                    m_cache->close();
                    m_open = false;
                    ZChildSide::report("S");
                }
                break;
            }
        }
    }

private:
    ZOMessageCache::Ref m_cache;
    std::shared_ptr<Added> m_added = std::make_shared<Added>();
    std::mt19937 m_random;
    unsigned m_seed;
    int m_count = 0;
    bool m_open = false;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && QByteArray(argv[1]) == "crash") {
        Crasher crasher(QString::fromLocal8Bit(argv[2]), unsigned(std::atoi(argv[3])));
        ZChildSide::report("ready");
        crasher.run();
    }
    return 2;
}
