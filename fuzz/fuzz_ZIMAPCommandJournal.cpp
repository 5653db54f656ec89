// Reads the input as the replay journal "CommandJournal" of an offline log.
// The first byte chooses: odd, the rest follows a header that names the
// fixed "CommandCache" written here (so the records are read and applied);
// even, the rest is the whole journal (its header too). The log loaded must
// never grow, a journal that does not match must change nothing, and once
// saved the log must read back the same, with no journal left.
#include "Ostrel/accountcommands/offline/ZIMAPCommandCache.h"
#include "Ostrel/accountcommands/offline/ZIMAPCommandJournal.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/plist/ZPropertyList.h"
#include "ZIMAP/wire/ZSequenceSet.h"
#include "ZMessage/mime/ZFlags.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

namespace {

// Five steps of every kind, as a replay finds them.
const QByteArray &baseCache()
{
    static const QByteArray bytes = [] {
        using Argument = ZIMAPCommandArgument;
        const auto set = [](const char *text) { return ZSequenceSet::sequenceSetWithString(QString::fromLatin1(text)); };
        const QList<Argument::Ref> steps{
            Argument::appendArgument(QStringLiteral("INBOX"), set("1:3")),
            Argument::storeArgument(QStringLiteral("INBOX"), set("4:6"), false,
                                    ZFlags::flagsWithSystemFlags(ZFlags::Seen), nullptr),
            Argument::transferArgument(Argument::Copy, QStringLiteral("INBOX"), set("4"), false, QStringLiteral("Work"),
                                       set("4")),
            Argument::expungeArgument(QStringLiteral("Work"), set("4"), true),
            Argument::transferArgument(Argument::Move, QStringLiteral("Work"), set("7"), false, QStringLiteral("INBOX"),
                                       set("5"))};
        QVariantList arguments;
        for (const auto &step : steps)
            arguments << QVariant(step->propertyList());
        const QVariantMap map{{QStringLiteral("Version"), qint64(0)},
                              {QStringLiteral("Arguments"), arguments},
                              {QStringLiteral("LastTemporaryUID"), qint64(5)},
                              {QStringLiteral("UIDs"), QVariantMap()},
                              {QStringLiteral("MessageIDs"), QVariantMap()}};
        return ZPropertyList::toData(map, ZPropertyList::Format::Binary);
    }();
    return bytes;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int quiet = zAddLogSink([](const QString &) {}, ZLogEcho::No);
    (void)quiet;
    if (size < 1)
        return 0;
    static QTemporaryDir temp;
    const QString directory = temp.path() + QStringLiteral("/.OfflineCache");
    QDir(directory).removeRecursively();
    QDir().mkpath(directory);
    const QByteArray rest(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    const QByteArray digest = ZIMAPCommandJournal::digestOf(baseCache());
    const QByteArray journal = (data[0] & 1) ? ZIMAPCommandJournal::headerFor(digest) + rest : rest;
    writeFile(directory + QStringLiteral("/CommandCache"), baseCache());
    writeFile(directory + QStringLiteral("/CommandJournal"), journal);

    const ZIMAPCommandJournal::Contents contents = ZIMAPCommandJournal::parse(journal, digest);
    if (contents.validBytes > journal.size() || (!contents.matches && !contents.records.isEmpty()))
        std::abort();
    // Whole records written again read back the same.
    QByteArray again = ZIMAPCommandJournal::headerFor(digest);
    for (const QVariantList &record : contents.records)
        again += ZIMAPCommandJournal::recordFor(record);
    if (contents.matches) {
        const ZIMAPCommandJournal::Contents reread = ZIMAPCommandJournal::parse(again, digest);
        if (!reread.matches || !reread.problem.isEmpty() || reread.records.size() != contents.records.size())
            std::abort();
    }

    ZIMAPCommandCache cache(directory);
    const QStringList loaded = cache.descriptions();
    if (loaded.size() > 5 || (!contents.matches && loaded.size() != 5))
        std::abort();
    try {
        cache.synchronize();
    } catch (const ZException &) {
        std::abort();
    }
    if (QFile::exists(directory + QStringLiteral("/CommandJournal")))
        std::abort();
    const ZIMAPCommandCache reloaded(directory);
    if (reloaded.descriptions() != loaded)
        std::abort();
    return 0;
}
