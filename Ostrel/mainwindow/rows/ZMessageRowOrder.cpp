#include "Ostrel/mainwindow/rows/ZMessageRowOrder.h"

#include "Ostrel/core/ZFlagsExtensions.h"
#include "Ostrel/mainwindow/rows/ZMessageTreeNode.h"
#include "Platform/core/ZException.h"
#include "ZMessage/mime/ZContentType.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"

#include <array>
#include <cstring>
#include <typeinfo>

namespace {

// -1 when a comes first, +1 when b does, 0 when the key cannot tell.
template <typename T> int rowOrderOf(const T &a, const T &b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Rows without the property come first.
int withoutBeforeWith(bool a, bool b)
{
    return a == b ? 0 : (a ? 1 : -1);
}

// Texts compared as views: a null text is absent and comes first. Texts
// with the same characters are equal in every locale's order, so they skip
// the collation; lists have many rows with one subject.
int textOrder(const QString &a, QStringView aText, const QString &b, QStringView bText)
{
    if (a.isNull() || b.isNull()) return withoutBeforeWith(!a.isNull(), !b.isNull());
    if (aText.size() == bText.size() &&
        (aText.isEmpty() || aText.data() == bText.data() ||
         std::memcmp(aText.data(), bText.data(), size_t(aText.size()) * sizeof(QChar)) == 0))
        return 0;
    const int order = QString::localeAwareCompare(aText, bText);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

int textOrder(const QString &a, const QString &b)
{
    return textOrder(a, a, b, b);
}

bool hasUserFlagFast(const ZFlags *flags, const QString &name)
{
    return flags && flags->numberOfUserFlags() > 0 && flags->containsUserFlag(name);
}

bool hasSystemFlag(const ZFlags *flags, quint32 bit)
{
    return flags && flags->containsSystemFlags(bit);
}

// Neither, reception only, deletion only, both. The two single reservations
// are told apart so that the order stays total; reception comes first.
int reservationRank(const ZFlags *flags)
{
    if (!flags || flags->numberOfUserFlags() == 0) return 0;
    const bool reception = flags->containsUserFlag(ZUserFlagReceptionReservation);
    const bool deletion = flags->containsUserFlag(ZUserFlagDeletionReservation);
    return reception && deletion ? 3 : (deletion ? 2 : (reception ? 1 : 0));
}

int statusOrder(const ZFlags *a, const ZFlags *b)
{
    if (a == b || (a && b && a->isEqualToFlags(b))) return 0;
    if (int order =
            withoutBeforeWith(hasSystemFlag(a, ZFlags::Deleted), hasSystemFlag(b, ZFlags::Deleted)))
        return order;
    if (int order = rowOrderOf(reservationRank(a), reservationRank(b))) return order;
    for (const QString *name : {&ZUserFlagReceived, &ZUserFlagJunk, &ZUserFlagTemplate})
        if (int order = withoutBeforeWith(hasUserFlagFast(a, *name), hasUserFlagFast(b, *name)))
            return order;
    if (int order =
            withoutBeforeWith(hasSystemFlag(a, ZFlags::Draft), hasSystemFlag(b, ZFlags::Draft)))
        return order;
    // Read messages come before unread ones.
    if (int order =
            withoutBeforeWith(!hasSystemFlag(a, ZFlags::Seen), !hasSystemFlag(b, ZFlags::Seen)))
        return order;
    if (int order = withoutBeforeWith(hasSystemFlag(a, ZFlags::Answered),
                                      hasSystemFlag(b, ZFlags::Answered)))
        return order;
    return withoutBeforeWith(hasUserFlagFast(a, ZUserFlagForwarded),
                             hasUserFlagFast(b, ZUserFlagForwarded));
}

// No type first, then the listed media types in this order, then the rest,
// which are all alike.
int typeRank(const ZContentType *type)
{
    static const std::array<const QString *, 8> order = {
        &ZMediaTypeText,  &ZMediaTypeMultipart, &ZMediaTypeMessage, &ZMediaTypeApplication,
        &ZMediaTypeImage, &ZMediaTypeAudio,     &ZMediaTypeVideo,   &ZMediaTypeModel,
    };
    if (!type) return -1;
    for (size_t i = 0; i < order.size(); ++i)
        if (type->isMediaType(*order[i])) return int(i);
    return int(order.size());
}

// The row's date in seconds since 1970: the cached interval when there is
// one, else whatever date the message gives; none without any. A row whose
// Date header does not parse has none and sorts first.
std::optional<double> dateKey(const ZMessageTreeNode &row, bool latest)
{
    const double interval = latest ? row.latestSentTimeInterval() : row.sentTimeInterval();
    if (interval != 0.0) return interval;
    const auto date = row.sentDate();
    if (!date) return std::nullopt;
    return date->timeIntervalSince1970();
}

int dateOrder(const ZMessageTreeNode &a, const ZMessageTreeNode &b, bool latest)
{
    const auto left = dateKey(a, latest);
    const auto right = dateKey(b, latest);
    if (!left || !right) return withoutBeforeWith(bool(left), bool(right));
    return rowOrderOf(*left, *right);
}

} // namespace

int ZMessageRowOrder::keyOrder(const ZMessageTreeNode &a, const ZMessageTreeNode &b, qint64 tag,
                               bool latest)
{
    using enum ZMessageTreeNode::SortKey;
    switch (tag) {
    case Status:
        return statusOrder(a.flags().get(), b.flags().get());
    case Flagged:
        return withoutBeforeWith(a.isFlagged(), b.isFlagged());
    case Priority:
        return rowOrderOf(a.xPriority(), b.xPriority());
    case Type: {
        const auto left = a.contentType();
        const auto right = b.contentType();
        return left == right ? 0 : rowOrderOf(typeRank(left.get()), typeRank(right.get()));
    }
    case Subject:
        return textOrder(a.subjectRef(), b.subjectRef());
    case ShortSubject: {
        const QString &left = a.subjectRef();
        const QString &right = b.subjectRef();
        return textOrder(left, QStringView(left).sliced(a._shortSubjectStart), right,
                         QStringView(right).sliced(b._shortSubjectStart));
    }
    case ShortShortSubject: {
        const QString &left = a.subjectRef();
        const QString &right = b.subjectRef();
        return textOrder(left, QStringView(left).sliced(a._shortShortSubjectStart), right,
                         QStringView(right).sliced(b._shortShortSubjectStart));
    }
    case Addresses:
        return textOrder(a.fromAddressesRef(), b.fromAddressesRef());
    case To:
        return textOrder(a.toAddressesRef(), b.toAddressesRef());
    case Date: {
        // Both dates read already: the common case of a sort once its first
        // pass has filled them.
        const double left = latest ? a._latestSentTimeInterval : a._sentTimeInterval;
        const double right = latest ? b._latestSentTimeInterval : b._sentTimeInterval;
        if (left != 0.0 && right != 0.0) return rowOrderOf(left, right);
        return dateOrder(a, b, latest);
    }
    case Size:
        return rowOrderOf(a.size(), b.size());
    case FolderName:
    case AccountAndFolder:
        return textOrder(a.objectValueWithTag(tag).toString(),
                         b.objectValueWithTag(tag).toString());
    case Label:
        return rowOrderOf(a.labelNumber(), b.labelNumber());
    default:
        return 0;
    }
}

int ZMessageRowOrder::compare(const ZMessageTreeNode *a, const ZMessageTreeNode *b, qint64 tag,
                              bool latest)
{
    if (!a || !b)
        throw ZException(NSInvalidArgumentException,
                         QStringLiteral("ZMessageTreeNodeCompareWithTag with nil"));
    // Rows over equal messages agree on every key and on the number, so
    // identity is the only test needed before the keys.
    if (a == b) return 0;
    if (int order = keyOrder(*a, *b, tag, latest)) return order;
    if (latest) return rowOrderOf(a->latestMessageNumber(), b->latestMessageNumber());
    // The number is the message's own, read inline: most subject ties end here.
    const qint64 left = a->_message ? a->_message->messageNumber() : 0;
    const qint64 right = b->_message ? b->_message->messageNumber() : 0;
    return rowOrderOf(left, right);
}

ZTreeNode::Comparator ZMessageRowOrder::comparatorWithTag(qint64 tag, bool ascending, bool latest)
{
    // A list holds rows of this very class; the exact type test spares the
    // sort a dynamic_cast per operand (a tenth of its time).
    return [tag, ascending, latest](const ZTreeNode &a, const ZTreeNode &b) {
        const auto asRow = [](const ZTreeNode &node) {
            return typeid(node) == typeid(ZMessageTreeNode)
                       ? static_cast<const ZMessageTreeNode *>(&node)
                       : dynamic_cast<const ZMessageTreeNode *>(&node);
        };
        return ascending ? compare(asRow(a), asRow(b), tag, latest)
                         : compare(asRow(b), asRow(a), tag, latest);
    };
}

int ZMessageTreeNodeCompareWithTag(const ZMessageTreeNode *a, const ZMessageTreeNode *b, qint64 tag,
                                   bool latest)
{
    return ZMessageRowOrder::compare(a, b, tag, latest);
}
