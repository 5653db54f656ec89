/*
 * Decides from the user's language list whether phrases are joined without a space.
 */
#include "Ostrel/mainwindow/rules/ZCriteriaPhrases.h"

#include <QStringList>

#include "Platform/core/ZUserDefaults.h"

namespace ostrel {

bool joinsPhrasesWithoutSpace()
{
    static const QStringList languages{QStringLiteral("ja"),      QStringLiteral("Japanese"),
                                       QStringLiteral("ko"),      QStringLiteral("zh-Hans"),
                                       QStringLiteral("zh_CN"),   QStringLiteral("zh-Hant"),
                                       QStringLiteral("zh_TW")};
    // Only the first language counts, and it must equal an entry exactly; an empty list yields an
    // empty string and so false.
    const QString first =
        ZUserDefaults::standardUserDefaults().stringArrayForKey(ZUserDefaults::languagesKey).value(0);
    return languages.contains(first);
}

} // namespace ostrel
