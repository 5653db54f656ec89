// Reads the input as an IMAP account's offline log file "CommandCache". A
// file that does not load must be set aside (never left in place to be
// overwritten); what loads must give arguments whose array form reads back
// to the same operation, and, once written, to an equal argument.
#include "Ostrel/accountcommands/offline/ZIMAPCommandCache.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int quiet = zAddLogSink([](const QString &) {}, ZLogEcho::No);
    (void)quiet;
    static QTemporaryDir temp;
    const QString directory = temp.path() + QStringLiteral("/.OfflineCache");
    QDir(directory).removeRecursively();
    QDir().mkpath(directory);
    QFile file(directory + QStringLiteral("/CommandCache"));
    if (!file.open(QIODevice::WriteOnly))
        std::abort();
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();

    const ZIMAPCommandCache cache(directory);
    const bool setAside = QFile::exists(directory + QStringLiteral("/CommandCache.unloadable.1"));
    if (setAside == QFile::exists(directory + QStringLiteral("/CommandCache")))
        std::abort();
    if (setAside && !cache.arguments().isEmpty())
        std::abort();
    for (const auto &argument : cache.arguments()) {
        (void)argument->description();
        // Odd keywords may be normalised by the first writing; from then on
        // the array form must read back to an equal argument.
        const auto again = ZIMAPCommandArgument::IMAPCommandArgumentWithPropertyList(argument->propertyList(), 0);
        if (!again || again->type() != argument->type() || again->folderName() != argument->folderName()
            || again->destinationFolderName() != argument->destinationFolderName()
            || again->isTemporaryUID() != argument->isTemporaryUID())
            std::abort();
        const auto third = ZIMAPCommandArgument::IMAPCommandArgumentWithPropertyList(again->propertyList(), 0);
        if (!third || !third->isEqual(*again))
            std::abort();
    }
    return 0;
}
