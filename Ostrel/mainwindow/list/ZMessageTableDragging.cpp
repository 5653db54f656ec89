// ZMessageTableController: dragging rows out of the list (to the folder
// tree or another list) and dropping rows of another list or .eml files on
// it. A drop only posts a copy or move command; the list changes when the
// folder's notices arrive.
#include "Ostrel/mainwindow/list/ZMessageTableController.h"

#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include "Ostrel/accounts/ZFolderRoles.h"
#include "Ostrel/app/ZAppControllerAccess.h"
#include "Ostrel/commands/message/ZMessageTransferCommands.h"
#include "Ostrel/core/ZAppController.h"
#include "Ostrel/mainwindow/list/ZMessageTableModel.h"
#include "Ostrel/messagetext/parts/ZMessageFileWrapper.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "ZAppKit/extensions/ZFileWrapper.h"
#include "ZAppKit/extensions/ZLocalMimeData.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZMessage/mime/ZMessage.h"

namespace {

// The list the rows of a drag come from; null for any other drag.
ZMessageTableController *dragSource(const QMimeData *data)
{
    const auto *local = qobject_cast<const ZLocalMimeData *>(data);
    if (!local || !local->hasObject(ZMessageTreeNodePboardType))
        return nullptr;
    return qobject_cast<ZMessageTableController *>(local->object(ZMessageTreeNodePboardType).value<QPointer<QObject>>().data());
}

// The local files of a drop when every one ends in ".eml" (any case);
// empty otherwise.
QStringList emlFiles(const QMimeData *data)
{
    if (!data->hasUrls())
        return {};
    QStringList paths;
    for (const QUrl &url : data->urls()) {
        if (!url.isLocalFile() || QFileInfo(url.toLocalFile()).suffix().compare(u"eml", Qt::CaseInsensitive) != 0)
            return {};
        paths << url.toLocalFile();
    }
    return paths;
}

bool sameFolder(const std::shared_ptr<ZFolder> &a, const std::shared_ptr<ZFolder> &b)
{
    return a == b || (a && b && a->isEqual(*b));
}

} // namespace

QList<qint64> ZMessageTableController::draggedRows() const
{
    return _draggedRows;
}

std::optional<QList<ZMessageTreeNode::Ptr>> ZMessageTableController::draggedItems() const
{
    if (!_hasDraggedRows)
        return std::nullopt;
    QList<ZMessageTreeNode::Ptr> items;
    for (qint64 row : _draggedRows)
        if (const ZMessageTreeNode::Ptr node = m_model->nodeAtRow(row))
            items << node;
    return items;
}

QMimeData *ZMessageTableController::mimeDataForRows(const QList<qint64> &rows)
{
    if (rows.isEmpty())
        return nullptr;
    // Messages left on a POP3 server cannot be moved or copied.
    QSet<const ZFolder *> tested;
    for (qint64 row : rows) {
        const ZMessageTreeNode::Ptr node = m_model->nodeAtRow(row);
        const std::shared_ptr<ZFolder> folder = node ? node->folder() : nullptr;
        if (!folder || tested.contains(folder.get()))
            continue;
        tested.insert(folder.get());
        if (ostrel::isRemote(*folder))
            return nullptr;
    }
    auto *data = new ZLocalMimeData;
    data->setObject(ZMessageTreeNodePboardType, ZMessageDragSource::dragObjectFor(this));
    _draggedRows = rows;
    _hasDraggedRows = true;
    return data;
}

bool ZMessageTableController::validateDrop(const QMimeData *data, Qt::DropAction action) const
{
    const std::shared_ptr<ZFolder> target = folder();
    if (!data || !target || !holdsMessages(target) || ostrel::isRemote(*target))
        return false;
    if (const auto *local = qobject_cast<const ZLocalMimeData *>(data);
        local && local->hasObject(ZMessageTreeNodePboardType)) {
        const ZMessageTableController *source = dragSource(data);
        if (!source || source == this)
            return false;
        const QList<ZMessageTreeNode::Ptr> items = source->draggedItems().value_or(QList<ZMessageTreeNode::Ptr>());
        return std::any_of(items.cbegin(), items.cend(), [&](const ZMessageTreeNode::Ptr &node) {
            return node->message() && !sameFolder(node->folder(), target);
        });
    }
    (void)action;
    return !emlFiles(data).isEmpty();
}

bool ZMessageTableController::acceptDrop(const QMimeData *data, Qt::DropAction action)
{
    if (!validateDrop(data, action))
        return false;
    const std::shared_ptr<ZFolder> target = folder();
    ZMessageList messages;
    ZFolderList sources;
    bool copies = true;
    if (const ZMessageTableController *source = dragSource(data)) {
        QHash<const ZFolder *, std::shared_ptr<ZFolder>> fresh;
        for (const ZMessageTreeNode::Ptr &node : source->draggedItems().value_or(QList<ZMessageTreeNode::Ptr>())) {
            const std::shared_ptr<ZMessage> message = node->message();
            const std::shared_ptr<ZFolder> from = node->folder();
            if (!message || message->isExpunged() || !from || sameFolder(from, target))
                continue;
            messages << message;
            if (!fresh.contains(from.get())) {
                // The command opens and closes folders of its own.
                fresh.insert(from.get(), ZFolder::folderWithFolder(*from));
                sources << fresh.value(from.get());
            }
        }
        copies = action == Qt::CopyAction;
    } else {
        for (const QString &path : emlFiles(data)) {
            // Read as a message, never opened or run; a folder named
            // "x.eml" is not read at all.
            if (!QFileInfo(path).isFile())
                continue;
            try {
                const std::shared_ptr<ZFileWrapper> wrapper = ZFileWrapper::fileWrapperWithPath(path);
                if (wrapper && ostrel::isMessageFile(*wrapper))
                    messages << ostrel::message(*wrapper);
            } catch (const ZException &e) {
                qWarning("%s", qPrintable(zFormat("%@", e.reason())));
            }
        }
    }
    if (messages.isEmpty())
        return false;
    const QString title = ZLocalizedString("Command", copies ? "Copying messages..." : "Moving messages...");
    std::shared_ptr<ZCommand> command;
    try {
        if (copies)
            command = std::make_shared<ZMessageCopyCommand>(messages, sources, target);
        else
            command = std::make_shared<ZMessageMoveCommand>(messages, sources, target);
    } catch (const ZException &e) {
        // A source folder that cannot be opened.
        showAlert(title, e.reason());
        return false;
    }
    const std::shared_ptr<ZJob> job = ZCommand::jobWithCommand(command);
    if (ZAppController *application = ostrel::appController())
        return application->postJob(job, title);
    return ZJobCenter::defaultCenter()->postJob(job);
}
