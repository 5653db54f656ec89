/*
 * Searches a mail data directory for mailbox bundles, and lists the files inside a single bundle.
 * searchMailboxes picks the base with searchBase, lets findMailboxes collect and sort the rows,
 * and passes them to the completion; the two atomic flags are the only state that changes after
 * construction. The functions that list a bundle's message files or find its mbox file work from a
 * bundle path alone, such as that of a row, and need no search object.
 */
#include "Ostrel/commands/transfer/ZMailAppMailboxes.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/files/ZFile.h"
#include "ZBasic/files/ZPathExtensions.h"

Z_DEFINE_CLASS(ZMailAppMailboxes, ZObject, 0)
{
    cls.addMethod("searchMailboxes", &ZMailAppMailboxes::searchMailboxes);
    cls.addMethod("abort", &ZMailAppMailboxes::abort);
}

namespace {

bool isMailboxBundleName(const QString &name)
{
    return zb::pathExtension(name) == QLatin1String("mbox");
}

// The entries of one kind in a directory, by name; symbolic links are left
// out, so no walk can run in a circle.
QFileInfoList mailboxEntriesOf(const QString &directory, QDir::Filters kinds)
{
    // QDir gives an empty list for a directory that is missing or cannot be read, so the walks
    // pass over it without an error.
    return QDir(directory).entryInfoList(kinds | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks,
                                         QDir::Name);
}

// Walks a bundle, files of a directory before the directories below it,
// without entering nested bundles, until the visitor answers true.
void walkMailboxBundle(const QString &bundlePath, const std::function<bool(const QFileInfo &file)> &visit)
{
    // Taking from the front makes the walk go level by level, so files near the top are seen
    // before deeper ones. The bundle itself is entered without a name test; only directories below
    // it are tested.
    QStringList pending{bundlePath};
    while (!pending.isEmpty()) {
        const QString directory = pending.takeFirst();
        for (const QFileInfo &file : mailboxEntriesOf(directory, QDir::Files))
            if (visit(file))
                return;
        for (const QFileInfo &sub : mailboxEntriesOf(directory, QDir::Dirs))
            if (!isMailboxBundleName(sub.fileName()))
                pending << sub.filePath();
    }
}

// The decimal digits a message file's name begins with, without leading
// zeros: compared by length first, they order as the numbers do, however
// long they are.
QStringView leadingNumberOfEmlxName(const QString &path)
{
    // Without a slash, lastIndexOf gives -1 and the whole path is the name. "0042.emlx" gives
    // "42"; a name with no leading digits, or only zeros, gives an empty view. The view points
    // into path, which must outlive it.
    const QStringView name = QStringView(path).mid(path.lastIndexOf(u'/') + 1);
    qsizetype start = 0;
    while (start < name.size() && name.at(start) == u'0')
        ++start;
    qsizetype end = start;
    while (end < name.size() && name.at(end) >= u'0' && name.at(end) <= u'9')
        ++end;
    return name.mid(start, end - start);
}

// 9 sorts before 10 because it has fewer digits. Equal numbers, such as "7.emlx" in two
// directories or beside "07.emlx", fall back to the whole path, so only identical paths tie.
bool emlxNumberLess(const QString &a, const QString &b)
{
    const QStringView x = leadingNumberOfEmlxName(a);
    const QStringView y = leadingNumberOfEmlxName(b);
    if (x.size() != y.size())
        return x.size() < y.size();
    const int order = x.compare(y);
    return order != 0 ? order < 0 : a < b;
}

} // namespace

ZMailAppMailboxes::ZMailAppMailboxes(const QString &directory, Completion completion)
    : _directory(directory), _completion(std::move(completion))
{
}

void ZMailAppMailboxes::searchMailboxes()
{
    // Declared first and so destroyed last: the flag is set on every way out, an exception
    // included, and only after the completion has returned.
    struct Finish {
        std::atomic<bool> &finished;
        ~Finish() { finished = true; }
    } finish{_finished};
    const std::optional<QList<ZMailboxRow>> rows = findMailboxes(searchBase(_directory), _aborted);
    // The flag is read again because an abort can come after the last check in findMailboxes, for
    // example during its sort.
    if (rows && !_aborted && _completion)
        _completion(*rows);
}

QString ZMailAppMailboxes::searchBase(const QString &directory)
{
    // The order decides: with both "V4" and "V2" present, "V4" is searched and "V2" is not.
    for (const char *version : {"V5", "V4", "V3", "V2"}) {
        const QString candidate = zb::stringByAppendingPathComponent(directory, QString::fromLatin1(version));
        if (ZFile(candidate).isDirectory())
            return candidate;
    }
    return directory;
}

std::optional<QList<ZMailboxRow>> ZMailAppMailboxes::findMailboxes(const QString &base,
                                                                    const std::atomic<bool> &aborted)
{
    QList<ZMailboxRow> rows;
    QStringList pending{base};
    while (!pending.isEmpty()) {
        if (aborted)
            return std::nullopt;
        const QString directory = pending.takeLast();
        // Below a bundle only nested bundles are followed: "A.mbox/B.mbox" gives a row for each of
        // the two, while "A.mbox/X/C.mbox" gives none for C, because X is never queued.
        const bool insideBundle = isMailboxBundleName(zb::lastPathComponent(directory));
        for (const QFileInfo &entry : mailboxEntriesOf(directory, QDir::Dirs)) {
            const QString name = entry.fileName();
            if (name.startsWith(QLatin1String("IMAP-")) || name.startsWith(QLatin1String("AosIMAP-"))) {
                // The mail application's copies of IMAP folders: the server has them.
            } else if (isMailboxBundleName(name)) {
                rows << ZMailboxRow{initialSelectionOfBundle(entry.filePath()),
                                    displayNameOfBundle(base, entry.filePath()), entry.filePath()};
                pending << entry.filePath();
            } else if (!insideBundle) {
                pending << entry.filePath();
            }
            // Making one row may walk a whole bundle, so the flag is asked after each entry and
            // not just once per directory.
            if (aborted)
                return std::nullopt;
        }
    }
    // The walk takes directories from the end of the list, so rows arrive in no useful order. Rows
    // with equal names keep the order in which they were found.
    std::stable_sort(rows.begin(), rows.end(), [](const ZMailboxRow &a, const ZMailboxRow &b) {
        return a.displayName.localeAwareCompare(b.displayName) < 0;
    });
    return rows;
}

QString ZMailAppMailboxes::displayNameOfBundle(const QString &base, const QString &bundlePath)
{
    const QString root = QDir::cleanPath(base);
    const QString path = QDir::cleanPath(bundlePath);
    // The closing slash keeps siblings out: "/m/V2" must not match "/m/V20/A.mbox". A root of "/"
    // already ends with one.
    const QString prefix = root.endsWith(u'/') ? root : root + u'/';
    QStringList shown;
    if (path.startsWith(prefix)) {
        for (const QString &component : path.mid(prefix.size()).split(u'/', Qt::SkipEmptyParts)) {
            if (component == QLatin1String(".") || component == QLatin1String(".."))
                continue;
            shown << (isMailboxBundleName(component) ? zb::stringByDeletingPathExtension(component) : component);
        }
    }
    if (shown.isEmpty())
        return zb::stringByDeletingPathExtension(zb::lastPathComponent(path));
    return shown.join(u'/');
}

bool ZMailAppMailboxes::initialSelectionOfBundle(const QString &bundlePath)
{
    bool selected = false;
    walkMailboxBundle(bundlePath, [&selected](const QFileInfo &file) {
        if (file.fileName() == QLatin1String("mbox")) {
            // An empty "mbox" file ends the walk too, so the box stays off even when "emlx" files
            // lie in deeper directories.
            selected = file.size() != 0;
            return true;
        }
        if (zb::pathExtension(file.fileName()) == QLatin1String("emlx")) {
            selected = true;
            return true;
        }
        return false;
    });
    return selected;
}

QStringList ZMailAppMailboxes::emlxFilesAtMboxBundlePath(const QString &bundlePath)
{
    QStringList found;
    QStringList pending{bundlePath};
    while (!pending.isEmpty()) {
        const QString directory = pending.takeFirst();
        for (const QFileInfo &sub : mailboxEntriesOf(directory, QDir::Dirs)) {
            if (isMailboxBundleName(sub.fileName()))
                continue;
            // A "Messages" directory is read but not queued, so directories below it are not
            // searched.
            if (sub.fileName() != QLatin1String("Messages")) {
                pending << sub.filePath();
                continue;
            }
            ZFile messages(sub.filePath());
            const std::optional<QStringList> names = messages.directoryContents();
            // A directory that cannot be listed costs only its own messages: the failure is logged
            // and the walk goes on.
            if (!names) {
                ZLog("%@: %@", "-[ZOMailImportCommand _emlxFilesAtMboxBundlePath:]",
                     messages.error().description());
                continue;
            }
            for (const QString &name : *names)
                if (zb::pathExtension(name) == QLatin1String("emlx"))
                    found << zb::stringByAppendingPathComponent(sub.filePath(), name);
        }
    }
    // One sort over the whole list merges several "Messages" directories by number instead of
    // leaving them one after the other.
    std::sort(found.begin(), found.end(), emlxNumberLess);
    return found;
}

QString ZMailAppMailboxes::mboxFileAtMboxBundlePath(const QString &bundlePath)
{
    QString found;
    walkMailboxBundle(bundlePath, [&found](const QFileInfo &file) {
        // Other files, "emlx" ones included, let the walk go on, unlike in
        // initialSelectionOfBundle, where the first of either kind ends it.
        if (file.fileName() != QLatin1String("mbox"))
            return false;
        found = file.filePath();
        return true;
    });
    return found;
}
