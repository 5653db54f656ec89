#pragma once
// ZMessageDragSource: what a drag of message rows offers the view it is
// dropped on. A list that starts such a drag puts a ZLocalMimeData whose
// object under ZMessageTreeNodePboardType is a QPointer<QObject> to itself;
// the receiver finds this interface on it with dynamic_cast and reads the
// dragged rows there, so nothing but the type name ever leaves the process.
// Main thread only.

#include <QList>
#include <QPointer>
#include <QString>
#include <optional>

#include "Ostrel/mainwindow/rows/ZMessageTreeNode.h"

class QMimeData;

// "application/x-ostrel-message-rows"
extern const QString ZMessageTreeNodePboardType;

class ZMessageDragSource {
public:
    virtual ~ZMessageDragSource();
    // The rows of the last drag that started here (rows gone since are
    // skipped); nothing when no drag started here.
    virtual std::optional<QList<ZMessageTreeNode::Ptr>> draggedItems() const = 0;

    // The source of a drag of message rows; null for any other drag, or
    // when its source is gone.
    static ZMessageDragSource *dragSourceOf(const QMimeData *data);
    // The object that goes into a drag started by source.
    static QVariant dragObjectFor(QObject *source);
};
