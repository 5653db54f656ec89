/*
 * Reduces each ZInternetConfig look-up to one string, null on a miss, so callers need not handle a
 * ZMapEntry or a separate success result.
 */
#include "ZMessage/mime/ZFileMappingExtensions.h"

#include <QFileInfo>

#include "ZBasic/support/ZInternetConfig.h"

namespace zm {

QString MIMETypeForFileType(const ZInternetConfig &config, const QString &extension)
{
    ZMapEntry entry;
    return config.getMapEntry(&entry, extension) ? entry.MIMEType : QString();
}

QString MIMETypeForHFSTypeCode(const ZInternetConfig &config, quint32 typeCode, quint32 creatorCode,
                               const QString &extension)
{
    ZMapEntry entry;
    return config.getMapEntry(&entry, typeCode, creatorCode, extension) ? entry.MIMEType
                                                                        : QString();
}

QString MIMETypeForPath(const ZInternetConfig &config, const QString &path)
{
    // Only the last suffix counts: "/tmp/a.tar.gz" looks up "gz", and a name without a dot looks
    // up an empty extension.
    return MIMETypeForFileType(config, QFileInfo(path).suffix());
}

} // namespace zm
