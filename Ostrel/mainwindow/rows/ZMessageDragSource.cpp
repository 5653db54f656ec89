/*
 * Marks a drag with its source object and finds that object again on the receiving side, by way of
 * a guarded pointer under one shared type name.
 */
#include "Ostrel/mainwindow/rows/ZMessageDragSource.h"

#include "ZAppKit/extensions/ZLocalMimeData.h"

const QString ZMessageTreeNodePboardType = QStringLiteral("application/x-ostrel-message-rows");

ZMessageDragSource::~ZMessageDragSource() = default;

ZMessageDragSource *ZMessageDragSource::dragSourceOf(const QMimeData *data)
{
    const auto *local = qobject_cast<const ZLocalMimeData *>(data);
    if (!local || !local->hasObject(ZMessageTreeNodePboardType))
        return nullptr;
    // QPointer turns null when the source is destroyed during the drag, and dynamic_cast passes
    // that null on. It also gives null for an object that is no ZMessageDragSource.
    QObject *source = local->object(ZMessageTreeNodePboardType).value<QPointer<QObject>>().data();
    return dynamic_cast<ZMessageDragSource *>(source);
}

QVariant ZMessageDragSource::dragObjectFor(QObject *source)
{
    return QVariant::fromValue(QPointer<QObject>(source));
}
