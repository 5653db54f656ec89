/*
 * Translates folder names by swapping one separator for another, once per direction.
 * ZIMAPServerFolderName first has serverDelimiterForFirstPart find the delimiter from the name's
 * first part, whereas ZIMAPMirrorFolderName gets it from the caller. Both refuse a name that
 * already holds the target separator when a swap is due, because the swap could not be undone
 * afterwards.
 */
#include "Ostrel/accountcommands/base/ZIMAPServerFolderName.h"

#include "Platform/core/ZLog.h"
#include "ZIMAP/folder/ZIMAPFolder.h"
#include "ZIMAP/mailbox/ZIMAPNamespaces.h"
#include "ZIMAP/store/ZIMAPStore.h"

#include <QStringList>

namespace {

const QChar mirrorSeparator = u'/';

// The delimiter of the server's hierarchy the mirror name's first part
// belongs to, as text (null for none) and as a byte.
void serverDelimiterForFirstPart(ZIMAPStore &store, const QString &first, QString *text, quint8 *byte)
{
    const std::shared_ptr<ZIMAPNamespaces> namespaces = store.namespaces();
    if (const ZIMAPNamespace::Ref ns = namespaces ? namespaces->namespaceForName(first) : nullptr) {
        *text = ns->delimiterString();
        *byte = quint8(ns->delimiter());
        return;
    }
    std::shared_ptr<ZFolder> folder = store.defaultFolder();
    // A "#" name stands for a hierarchy of its own ("#news", "#shared"),
    // whose delimiter need not be the root's.
    if (!first.isEmpty() && first.startsWith(u'#') && folder)
        folder = folder->folderForName(first);
    *text = folder ? folder->separator() : QString();
    *byte = text->isEmpty() ? 0 : quint8(text->at(0).toLatin1());
}

} // namespace

QString ZIMAPServerFolderName(ZIMAPStore &store, const QString &mirrorName, quint8 *delimiter)
{
    quint8 byte = ZIMAPFolder::unknownSeparator;
    QString name;
    if (!mirrorName.isNull()) {
        const qsizetype slash = mirrorName.indexOf(mirrorSeparator);
        QString text;
        // For "Work/Q1" the first part is "Work"; a name without a slash is its own first part.
        serverDelimiterForFirstPart(store, slash < 0 ? mirrorName : mirrorName.left(slash), &text, &byte);
        // Under "." the name "Work/Q1" becomes "Work.Q1", while "Work/v1.2" is refused: swapped,
        // it would read "Work.v1.2" and gain a level.
        if (text.isEmpty() || text == mirrorSeparator) {
            name = mirrorName;
        } else if (mirrorName.contains(text)) {
            ZLog("IMAP folder \"%@\" has no name on the server: a part of it holds the server's separator \"%@\"",
                 mirrorName, text);
        } else {
            name = mirrorName;
            name.replace(mirrorSeparator, text);
        }
    }
    // Written for a refused name too, so the caller tells failure by the null name, not by the
    // delimiter.
    if (delimiter)
        *delimiter = byte;
    return name;
}

QString ZIMAPMirrorFolderName(const QString &serverName, quint8 delimiter)
{
    if (serverName.isNull() || delimiter == 0 || delimiter == ZIMAPFolder::unknownSeparator
        || QChar(QLatin1Char(char(delimiter))) == mirrorSeparator)
        return serverName;
    // Under "." a server name "a/b.c" would turn into "a/b/c", three levels instead of two.
    if (serverName.contains(mirrorSeparator)) {
        ZLog("IMAP folder \"%@\" is left out of the mirror: a part of its name holds \"/\"", serverName);
        return QString();
    }
    QString name = serverName;
    name.replace(QChar(QLatin1Char(char(delimiter))), mirrorSeparator);
    return name;
}
