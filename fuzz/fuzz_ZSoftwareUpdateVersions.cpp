// Reads the input as a downloaded version list and as a version text. A list
// that does not hold our entries must end in a ZException; one that does is
// compared with a running version and worded, and no offer ever carries an
// address other than https.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "Ostrel/desktop/update/ZSoftwareUpdateCheck.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int quiet = zAddLogSink([](const QString &) {}, ZLogEcho::No);
    (void)quiet;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const ZParsedVersion parsed = ZSoftwareUpdateCheck::parseVersion(QString::fromUtf8(bytes));
    if (parsed.suffix.size() > 1) std::abort();
    const QVariantMap running{{QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.0")},
                              {QStringLiteral("CFBundleVersion"), QStringLiteral("200")}};
    QVariantList entries;
    try {
        entries = ZSoftwareUpdateCheck::versionEntries(bytes, QStringLiteral("com.pellwick.Ostrel"),
                                                       QStringLiteral("example.org"));
    } catch (const ZException &) {
        return 0;
    }
    (void)ZSoftwareUpdateCheck::newerEntry(entries, running);
    for (const QVariant &entry : entries) {
        const ZSoftwareUpdateAlert alert =
            ZSoftwareUpdateCheck::newVersionAlert(entry.toMap(), QStringLiteral("en"));
        for (const QString &address : {alert.downloadURL, alert.pageURL})
            if (!address.isEmpty() && !address.startsWith(QLatin1String("https://"))) std::abort();
        if (alert.buttons.isEmpty()) std::abort();
    }
    return 0;
}
