#pragma once
// MIME types of files for the message model, over the file-name mappings of
// ZInternetConfig (the shared MIME database). Type and creator codes do not
// exist here, so every look-up goes by the file-name extension. Any thread.

#include <QString>

class ZInternetConfig;

namespace zm {

// The MIME type mapped to the extension ("pdf"); null when the database
// knows none.
QString MIMETypeForFileType(const ZInternetConfig &config, const QString &extension);
// The same by type and creator code, which map as the extension alone.
QString MIMETypeForHFSTypeCode(const ZInternetConfig &config, quint32 typeCode, quint32 creatorCode,
                               const QString &extension);
// The MIME type of the path's extension; null without one.
QString MIMETypeForPath(const ZInternetConfig &config, const QString &path);

} // namespace zm
