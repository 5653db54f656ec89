/*
 * Hashes header blocks with SHA-256 and counts equal digests within one call to keep the UIDs
 * distinct.
 */
#include "ZPOP/uidlist/ZPOP3HeaderUIDs.h"

#include "ZBasic/files/ZDataExtensions.h"

#include <QHash>

QString ZPOP3HeaderUIDs::UIDForHeaderData(const QByteArray &header)
{
    return QStringLiteral("~hdr-") + zb::hexDigestUsingAlgorithm(header, QStringLiteral("sha256"));
}

ZPOP3UIDInfoList ZPOP3HeaderUIDs::UIDInfosForHeaders(const QList<std::pair<qint64, QByteArray>> &headers)
{
    ZPOP3UIDInfoList infos;
    QHash<QString, int> seen;
    for (const auto &[number, header] : headers) {
        QString uid = UIDForHeaderData(header);
        // A new digest starts at 0, so its first message counts 1 and stays bare; the second gets
        // "~2".
        const int repeat = ++seen[uid];
        if (repeat > 1)
            uid += QStringLiteral("~%1").arg(repeat);
        infos << std::make_shared<ZPOP3UIDInfo>(number, uid);
    }
    return infos;
}
