// Opens the input as an account's MessageUIDLArchive. A file that does not
// read must end in a ZException and be left as it was; a list that reads
// must decide over a listing, write itself, and read back with the same marks.
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "ZBasic/files/ZFile.h"
#include "ZPOP/uidlist/ZPOP3UIDList.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

static QString marksOf(const ZPOP3UIDList &list, const QStringList &uids)
{
    QString marks = QString::number(list.count());
    for (const QString &uid : uids)
        marks += QStringLiteral("%1%2%3").arg(list.isReceivedForUID(uid)).arg(list.isLoggedForUID(uid))
                     .arg(list.deletedFromTrashForUID(uid));
    return marks;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int quiet = zAddLogSink([](const QString &) {}, ZLogEcho::No);
    static QTemporaryDir dir;
    (void)quiet;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QFile file(dir.filePath(ZPOP3UIDListFileName));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
    file.close();
    QStringList uids{"0", "a", ""};
    ZPOP3UIDInfoList infos;
    for (qsizetype i = 0; i + 3 <= bytes.size(); i += 7)
        uids << QString::fromLatin1(bytes.mid(i, 3));
    for (const QString &uid : uids)
        infos << std::make_shared<ZPOP3UIDInfo>(infos.size() + 1, uid);
    try {
        ZPOP3UIDList list(ZFile::fileWithPath(dir.path()));
        list.parseUIDInfos(infos, nullptr, nullptr, {true, true, 7, true});
        if (!list.archive() || marksOf(ZPOP3UIDList(ZFile::fileWithPath(dir.path())), uids) != marksOf(list, uids))
            std::abort();
    } catch (const ZException &) {
        if (!file.open(QIODevice::ReadOnly) || file.readAll() != bytes)
            std::abort();
    }
    return 0;
}
