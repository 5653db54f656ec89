#pragma once
// ZMessageTableColumns: the message list's twelve columns. A column's tag is
// its position below (also its place in a new table); each names the row
// value it shows and the sort key it sorts by (ZMessageTreeNode::SortKey).
// Identifiers are compared exactly; an unknown one answers -1 or the
// message number. Any thread.

#include <QString>
#include <QStringList>

namespace ZMessageTableColumns {

enum Tag : int {
    Status = 0,
    Flagged = 1,
    Priority = 2,
    Type = 3,
    Subject = 4,
    Addresses = 5,
    To = 6,
    Date = 7,
    Size = 8,
    FolderName = 9,
    MessageNumber = 10,
    Label = 11,
    Count = 12,
};

// The twelve identifiers in tag order ("Status" ... "Label").
const QStringList &defaultIdentifiers();
// The identifier of a tag; null outside 0 to 11.
QString identifierWithTag(int tag);
// The tag of an identifier; -1 for an unknown or null one.
int tagWithIdentifier(const QString &identifier);
// The row value shown (sort false) or the sort key (sort true) of the
// column; 0 (the message number) for an unknown or null identifier.
// removesTopBrackets picks the Subject column's sort key.
qint64 valueTagWithIdentifier(const QString &identifier, bool sort, bool removesTopBrackets = false);
// Text columns aligned right (Size, MessageNumber).
bool isRightAligned(int tag);
// Columns that show an image (Status, Flagged, Priority, Type).
bool isImageColumn(int tag);

} // namespace ZMessageTableColumns
