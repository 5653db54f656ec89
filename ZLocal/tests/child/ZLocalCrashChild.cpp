// Appends and flags messages in a local folder until it is killed. Each
// append that returned is reported on standard output as "A <file name>",
// so the test that kills this process knows which messages must survive.
//   ZLocalCrashChild <folder directory> <seed>

#include <QByteArray>
#include <QString>
#include <cstdlib>
#include <random>
#include <unistd.h>

#include "ZBasic/files/ZFile.h"
#include "ZLocal/index/ZMessageIndex.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"

namespace {

void report(const QByteArray &line)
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

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    const auto directory = ZFile::fileWithPath(QString::fromLocal8Bit(argv[1]));
    std::mt19937 random(unsigned(std::atoi(argv[2])));
    const auto index = ZMessageIndex::indexWithFolderDirectory(*directory, nullptr);
    report("ready");
    for (int i = 0;; ++i) {
        const QByteArray body(qsizetype(random() % 20000), 'x');
        const QByteArray bytes = "From: child@example.org\r\nSubject: m" + QByteArray::number(i)
                                 + "\r\n\r\n" + body + "\r\n";
        index->appendMessages({std::make_shared<ZMessage>(nullptr, bytes)});
        report("A " + index->elements().last()->fileName());
        const ZIndexElements elements = index->elements();
        const auto pick = elements.at(qsizetype(random() % quint32(elements.size())));
        switch (random() % 4) {
        case 0:
            index->addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen), {pick});
            break;
        case 1:
            index->setFlags(ZFlags::flagsWithSystemFlags(ZFlags::Flagged | ZFlags::Answered), {pick});
            break;
        case 2:
            index->synchronize();
            break;
        default:
            break;
        }
    }
}
