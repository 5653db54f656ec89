// The other process of the local store's tests. Reports on standard output,
// one line each, so the test that starts (and maybe kills) it knows what
// happened:
//   ZLocalTestChild crash <folder directory> <seed>
//     Appends, flags, writes and expunges until it is killed: "A <name>
//     <subject> <body size>" for each append that returned, "F <name> <system
//     flags>" for each flag change that returned, "S" after each index write,
//     "X <name>" for each expunge that returned. An expunge and an append
//     often fall in the same second, right after an index write.
//   ZLocalTestChild sameSecond <folder directory>
//     Appends X, writes the index, flags X Deleted and expunges it, appends
//     Y ("X <name>", "Y <name>") and ends at once, as a kill would: nothing
//     written after Y.
//   ZLocalTestChild hold <folder directory>
//     Takes the folder's index, appends one message ("A <name>"), and keeps
//     the index until its standard input ends.
//   ZLocalTestChild linkedMove <source folder directory> <target folder directory>
//     Appends a message to the source, flags it Seen, writes the source's
//     index, links the message into the target ("L <target name>") and
//     ends at once, as a crash between a move's link and its expunge would.
//   ZLocalTestChild full <directory>
//     In a mount namespace of its own, appends to a folder on a full 2 MB
//     tmpfs mounted in the directory: "fault <what>" for anything wrong,
//     "done" at the end, or "skip <why>" when no tmpfs can be mounted.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <unistd.h>

#include "Platform/core/ZException.h"
#include "ZBasic/files/ZFile.h"
#include "ZLocal/index/ZMessageIndex.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/service/ZService.h"
#include "TestSupport/ZChildSide.h"

namespace {

using ZChildSide::report;

QByteArray messageBytes(const QByteArray &subject, qsizetype bodySize)
{
    return "From: child@example.org\r\nSubject: " + subject + "\r\n\r\n" + QByteArray(bodySize, 'x') + "\r\n";
}

// --- crash

constexpr quint32 maxBodyBytes = 20000;

class Crasher {
public:
    Crasher(const ZMessageIndex::Ref &index, unsigned seed) : m_index(index), m_random(seed), m_seed(seed) {}

    ZIndexElement::Ref append()
    {
        const QByteArray subject = "s" + QByteArray::number(m_seed) + "-m" + QByteArray::number(m_count++);
        const qsizetype size = qsizetype(m_random() % maxBodyBytes);
        m_index->appendMessages({std::make_shared<ZMessage>(nullptr, messageBytes(subject, size))});
        const auto element = m_index->elements().last();
        report("A " + element->fileName() + ' ' + subject + ' ' + QByteArray::number(size));
        return element;
    }

    void addFlags(const ZIndexElement::Ref &element, quint32 bits)
    {
        m_index->addFlags(ZFlags::flagsWithSystemFlags(bits), {element});
        reportFlags(element);
    }

    void setFlags(const ZIndexElement::Ref &element, quint32 bits)
    {
        m_index->setFlags(ZFlags::flagsWithSystemFlags(bits), {element});
        reportFlags(element);
    }

    void reportFlags(const ZIndexElement::Ref &element)
    {
        const auto now = m_index->flagsWithElement(element);
        report("F " + element->fileName() + ' ' + QByteArray::number(now ? now->systemFlags() : 0));
    }

    void write()
    {
        m_index->synchronize();
        report("S");
    }

    void expunge(const ZIndexElement::Ref &element)
    {
        addFlags(element, ZFlags::Deleted);
        for (const auto &gone : m_index->expungeElements({element}))
            report("X " + gone->fileName());
    }

    ZIndexElement::Ref pick()
    {
        const ZIndexElements elements = m_index->elements();
        return elements.at(qsizetype(m_random() % quint32(elements.size())));
    }

    [[noreturn]] void run()
    {
        for (;;) {
            append();
            switch (m_random() % 6) {
            case 0:
                addFlags(pick(), ZFlags::Seen);
                break;
            case 1:
                setFlags(pick(), ZFlags::Flagged | ZFlags::Answered);
                break;
            case 2:
                write();
                break;
            case 3:
                expunge(pick());
                break;
            default: {
                // Written, expunged and appended in one second: the new
                // message must not take the old one's name, nor its flags.
                const auto old = append();
                write();
                expunge(old);
                append();
                break;
            }
            }
        }
    }

private:
    ZMessageIndex::Ref m_index;
    std::mt19937 m_random;
    unsigned m_seed;
    int m_count = 0;
};

// --- full

QStringList entries(const QString &directory)
{
    return QDir(directory).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

int appendToFullDisk(const QString &directory)
{
    const QString mountPoint = ZChildSide::mountSmallDisk(directory);
    if (mountPoint.isEmpty())
        return 0;
    const QString folder = mountPoint + "/Folder 0";
    const QString messages = folder + "/Message";
    QDir().mkpath(messages);
    const auto index = ZMessageIndex::indexWithFolderDirectory(*ZFile::fileWithPath(folder), nullptr);
    index->appendMessages({std::make_shared<ZMessage>(nullptr, messageBytes("before", 1000))});
    index->synchronize();

    ZChildSide::fillDisk(mountPoint);

    const QStringList before = entries(messages);
    try {
        index->appendMessages({std::make_shared<ZMessage>(nullptr, messageBytes("too big", 200000))});
        report("fault the append on a full disk did not raise");
    } catch (const ZException &e) {
        if (e.name() != ZMessagingException)
            report("fault raised " + e.name().toUtf8() + ": " + e.reason().toUtf8());
    }
    if (entries(messages) != before)
        report("fault the directory changed: " + entries(messages).join(' ').toUtf8());
    if (index->messageCount() != 1)
        report("fault " + QByteArray::number(index->messageCount()) + " messages listed");

    QFile::remove(mountPoint + "/filler");
    index->appendMessages({std::make_shared<ZMessage>(nullptr, messageBytes("after", 1000))});
    if (index->messageCount() != 2)
        report("fault the append after freeing the disk did not list its message");
    ZMessageIndex::removeIndexWithFolderDirectory(*ZFile::fileWithPath(folder), nullptr);
    report("done");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "full" && argc == 3)
        return appendToFullDisk(QString::fromLocal8Bit(argv[2]));
    if (argc < 3)
        return 2;
    const auto directory = ZFile::fileWithPath(QString::fromLocal8Bit(argv[2]));
    if (mode == "crash" && argc == 4) {
        const auto index = ZMessageIndex::indexWithFolderDirectory(*directory, nullptr);
        report("ready");
        Crasher(index, unsigned(std::atoi(argv[3]))).run();
    }
    if (mode == "sameSecond") {
        const auto index = ZMessageIndex::indexWithFolderDirectory(*directory, nullptr);
        index->appendMessages({std::make_shared<ZMessage>(nullptr, messageBytes("x", 10))});
        const auto x = index->elements().last();
        index->synchronize();
        index->addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Deleted), {x});
        index->expungeElements({x});
        report("X " + x->fileName());
        index->appendMessages({std::make_shared<ZMessage>(nullptr, messageBytes("y", 10))});
        report("Y " + index->elements().last()->fileName());
        std::_Exit(0);
    }
    if (mode == "linkedMove" && argc == 4) {
        const auto source = ZMessageIndex::indexWithFolderDirectory(*directory, nullptr);
        const auto target =
            ZMessageIndex::indexWithFolderDirectory(*ZFile::fileWithPath(QString::fromLocal8Bit(argv[3])), nullptr);
        source->appendMessages({std::make_shared<ZMessage>(nullptr, messageBytes("moved", 100))});
        const auto element = source->elements().last();
        source->addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen), {element});
        source->synchronize();
        if (!target->linkElementsFrom(*source, {element}).isEmpty())
            report("fault not linked");
        report("L " + target->elements().last()->fileName());
        std::_Exit(0);
    }
    if (mode == "hold") {
        try {
            const auto index = ZMessageIndex::indexWithFolderDirectory(*directory, nullptr);
            index->appendMessages({std::make_shared<ZMessage>(nullptr, messageBytes("held", 10))});
            report("A " + index->elements().last()->fileName());
            char buffer[64];
            while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
            }
            ZMessageIndex::removeIndexWithFolderDirectory(*directory, nullptr);
        } catch (const ZException &e) {
            report("E " + e.reason().toUtf8());
        }
        return 0;
    }
    return 2;
}
