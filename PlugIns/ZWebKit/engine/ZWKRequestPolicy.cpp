#include "PlugIns/ZWebKit/engine/ZWKRequestPolicy.h"

#include <QFileInfo>
#include <QUrl>

namespace zwk {

const QString partScheme = QStringLiteral("ostrel-part");

ZWKRequestDecision decideRequest(const QUrl &url, const QString &canonicalRelatedDirectory, bool allowsRemote)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == partScheme)
        return ZWKRequestDecision::Pass;
    if (scheme == QLatin1String("about"))
        return url.path() == QLatin1String("blank") ? ZWKRequestDecision::Pass : ZWKRequestDecision::Block;
    if (scheme == QLatin1String("file")) {
        if (canonicalRelatedDirectory.isEmpty() || !url.isLocalFile())
            return ZWKRequestDecision::Block;
        // A missing file has no canonical path and so never passes.
        const QString path = QFileInfo(url.toLocalFile()).canonicalFilePath();
        return !path.isEmpty() && path.startsWith(canonicalRelatedDirectory + u'/') ? ZWKRequestDecision::Pass
                                                                                   : ZWKRequestDecision::Block;
    }
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return allowsRemote ? ZWKRequestDecision::PassRemote : ZWKRequestDecision::BlockRemote;
    // ftp:, ws:, blob: of another origin... a message needs none of them.
    return ZWKRequestDecision::BlockRemote;
}

} // namespace zwk
