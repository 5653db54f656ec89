#include "Ostrel/mainwindow/list/ZMessageTableColumns.h"

#include "Ostrel/mainwindow/rows/ZMessageTreeNode.h"

namespace ZMessageTableColumns {

namespace {
struct Column {
    const char *identifier;
    qint64 valueTag;
    qint64 sortKey;
};
// Subject sorts without reply prefixes, and also without a leading tag
// while tags are removed (valueTagWithIdentifier).
constexpr Column columns[Count] = {
    {"Status", ZMessageTreeNode::Status, ZMessageTreeNode::Status},
    {"Flagged", ZMessageTreeNode::Flagged, ZMessageTreeNode::Flagged},
    {"Priority", ZMessageTreeNode::Priority, ZMessageTreeNode::Priority},
    {"Type", ZMessageTreeNode::Type, ZMessageTreeNode::Type},
    {"Subject", ZMessageTreeNode::Subject, ZMessageTreeNode::ShortSubject},
    {"Addresses", ZMessageTreeNode::Addresses, ZMessageTreeNode::Addresses},
    {"To", ZMessageTreeNode::To, ZMessageTreeNode::To},
    {"Date", ZMessageTreeNode::Date, ZMessageTreeNode::Date},
    {"Size", ZMessageTreeNode::Size, ZMessageTreeNode::Size},
    {"FolderName", ZMessageTreeNode::FolderName, ZMessageTreeNode::AccountAndFolder},
    {"MessageNumber", ZMessageTreeNode::MessageNumber, ZMessageTreeNode::MessageNumber},
    {"Label", ZMessageTreeNode::Label, ZMessageTreeNode::Label},
};
} // namespace

const QStringList &defaultIdentifiers()
{
    static const QStringList identifiers = [] {
        QStringList list;
        for (const Column &column : columns)
            list << QString::fromLatin1(column.identifier);
        return list;
    }();
    return identifiers;
}

QString identifierWithTag(int tag)
{
    return tag >= 0 && tag < Count ? defaultIdentifiers().at(tag) : QString();
}

int tagWithIdentifier(const QString &identifier)
{
    return identifier.isNull() ? -1 : int(defaultIdentifiers().indexOf(identifier));
}

qint64 valueTagWithIdentifier(const QString &identifier, bool sort, bool removesTopBrackets)
{
    const int tag = tagWithIdentifier(identifier);
    if (tag < 0)
        return ZMessageTreeNode::MessageNumber;
    if (sort && tag == Subject && removesTopBrackets)
        return ZMessageTreeNode::ShortShortSubject;
    return sort ? columns[tag].sortKey : columns[tag].valueTag;
}

bool isRightAligned(int tag)
{
    return tag == Size || tag == MessageNumber;
}

bool isImageColumn(int tag)
{
    return tag >= Status && tag <= Type;
}

} // namespace ZMessageTableColumns
