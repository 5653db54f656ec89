/*
 * Turns files dragged onto a button into that button's action. Entering drags decide everything:
 * the urls are reduced to local paths, dropActionForPaths tests them, and an accepted drag shows
 * the button pressed. Qt delivers a drop just to a widget that accepted the drag, so the drop goes
 * straight to performDropOfPaths. That fills the path list, sends the action and empties the list,
 * so a target that needs the paths later has to copy them while its action runs.
 */
#include "ZAppKit/controls/ZFileDroppableButton.h"

#include "Platform/core/ZLog.h"
#include "ZAppKit/application/ZActionTargets.h"
#include "ZBasic/files/ZPathExtensions.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <sys/stat.h>
#include <cerrno>
#include <cstring>

namespace {

// Urls that are not local files are left out; if none remain, the empty list makes
// dropActionForPaths refuse the drag.
QStringList localPaths(const QMimeData *data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    return paths;
}

bool isFilePackage(const QString &path)
{
    return QFileInfo::exists(path + QStringLiteral("/Info.plist"))
        || QFileInfo::exists(path + QStringLiteral("/Contents/Info.plist"));
}

// Reduces a set of flags to one action, preferring copy, then move, then link: Move|Link gives
// MoveAction.
Qt::DropAction firstAction(Qt::DropActions actions)
{
    for (Qt::DropAction a : {Qt::CopyAction, Qt::MoveAction, Qt::LinkAction}) {
        if (actions & a)
            return a;
    }
    return Qt::IgnoreAction;
}

} // namespace

ZFileDroppableButton::ZFileDroppableButton(QWidget *parent)
    : QPushButton(parent)
{
    setAcceptDrops(true);
}

QList<QUrl> ZFileDroppableButton::URLs() const
{
    QList<QUrl> urls;
    for (const QString &path : _filenames) {
        const QUrl url = QUrl::fromLocalFile(path);
        if (url.isValid() && !path.isEmpty())
            urls.append(url);
    }
    return urls;
}

// One path that fails refuses the whole drag, so the action is not sent for part of a selection.
Qt::DropAction ZFileDroppableButton::dropActionForPaths(const QStringList &given) const
{
    if (!_dragOperation || !isEnabled() || !zak::targetForAction(_action, _target,
                                                                 const_cast<ZFileDroppableButton *>(this)))
        return Qt::IgnoreAction;
    if (given.isEmpty() || (given.size() > 1 && !allowsMultipleDrops()))
        return Qt::IgnoreAction;
    for (QString path : given) {
        // Resolving comes first so that the type and folder tests below see the file an alias
        // points to, not the alias.
        if (resolvesAliases())
            path = zb::ZB_stringByResolvingAliasFile(path);
        // suffix() is what follows the last dot: "a.tar.gz" is looked up as "gz".
        if (_allowedFileTypes && !_allowedFileTypes->contains(QFileInfo(path).suffix()))
            return Qt::IgnoreAction;
        struct stat st;
        if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
            ZLog("%@: %@", "-[ZFileDroppableButton(NSDraggingDestination) draggingEntered:]",
                 QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
            return Qt::IgnoreAction;
        }
        bool isFolder = S_ISDIR(st.st_mode);
        // From here a package is judged by canDropFiles, like a plain file.
        if (isFolder && !treatsFilePackagesAsDirectories() && isFilePackage(path))
            isFolder = false;
        if (isFolder ? !canDropDirectories() : !canDropFiles())
            return Qt::IgnoreAction;
    }
    return firstAction(_dragOperation);
}

void ZFileDroppableButton::performDropOfPaths(const QStringList &paths)
{
    _filenames.clear();
    for (const QString &path : paths) {
        const QString resolved = resolvesAliases() ? zb::ZB_stringByResolvingAliasFile(path) : path;
        if (!resolved.isEmpty())
            _filenames.append(resolved);
    }
    // Undoes the pressed look that dragEnterEvent set, before the target's code runs.
    setDown(false);
    zak::sendAction(_action, _target, this);
    // The target had its chance inside the action: the list is not kept.
    _filenames.clear();
}

void ZFileDroppableButton::dragEnterEvent(QDragEnterEvent *event)
{
    const Qt::DropAction action = dropActionForPaths(localPaths(event->mimeData()));
    if (action == Qt::IgnoreAction || !(event->possibleActions() & action)) {
        event->ignore();
        return;
    }
    setDown(true);
    event->setDropAction(action);
    event->accept();
}

void ZFileDroppableButton::dragLeaveEvent(QDragLeaveEvent *event)
{
    setDown(false);
    event->accept();
}

void ZFileDroppableButton::dropEvent(QDropEvent *event)
{
    event->acceptProposedAction();
    performDropOfPaths(localPaths(event->mimeData()));
}
