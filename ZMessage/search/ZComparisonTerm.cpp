/*
 * Decides whether a number taken from a message stands in the wanted order to a stored one. Each
 * concrete matchesMessage wraps its value in a QVariant and hands it to matchesNumber, which
 * classifies both operands, orders them by value and lets acceptsOrdering turn that ordering into
 * yes or no under the stored type. Archiving calls the base class first at each level, and fields
 * are read back in the order they were written.
 */
#include "ZMessage/search/ZComparisonTerm.h"

#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "Platform/core/ZValueConversions.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZObjectExtensions.h"
#include "ZMessage/mime/ZAttachmentHandler.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/search/ZSearchTermCoding.h"

Z_DEFINE_CLASS(ZComparisonTerm, ZSearchTerm, 0) {}
Z_DEFINE_CLASS(ZNumberTerm, ZComparisonTerm, 0) {}
Z_DEFINE_CLASS(ZSizeTerm, ZNumberTerm, 0) {}
Z_DEFINE_CLASS(ZAttachmentSizeTerm, ZNumberTerm, 0) {}
Z_DEFINE_CLASS(ZXPriorityTerm, ZNumberTerm, 0) {}

namespace {

enum class NumberKind { None, Signed, Unsigned, Real };

NumberKind kindOf(const QVariant &value)
{
    if (!zplatform::isNumber(value))
        return NumberKind::None;
    // A type not listed here that still counts as a number falls to Signed, so compareNumbers
    // reads it through toLongLong.
    switch (value.metaType().id()) {
    case QMetaType::Float:
    case QMetaType::Double:
        return NumberKind::Real;
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return NumberKind::Unsigned;
    default:
        return NumberKind::Signed;
    }
}

// The ordering of two numbers by value, whatever their widths and
// signedness: a negative signed value is below every unsigned one.
std::partial_ordering compareNumbers(const QVariant &a, NumberKind ka, const QVariant &b,
                                     NumberKind kb)
{
    // One real operand makes both sides double, so integers beyond 2 to the 53rd may be rounded
    // before they are compared. A NaN yields unordered.
    if (ka == NumberKind::Real || kb == NumberKind::Real)
        return a.toDouble() <=> b.toDouble();
    if (ka == NumberKind::Signed && kb == NumberKind::Signed)
        return a.toLongLong() <=> b.toLongLong();
    // At least one side is unsigned from here on. A negative value must be settled before the
    // unsigned conversion below, which would turn -1 into 18446744073709551615 and rank it above
    // the other side.
    if (ka == NumberKind::Signed && a.toLongLong() < 0)
        return std::partial_ordering::less;
    if (kb == NumberKind::Signed && b.toLongLong() < 0)
        return std::partial_ordering::greater;
    // Neither side is negative now, so the unsigned reading keeps both values, including those
    // above the signed 64-bit maximum.
    return a.toULongLong() <=> b.toULongLong();
}

} // namespace

bool ZComparisonTerm::acceptsOrdering(std::partial_ordering order) const
{
    // NotEqual depends on this early exit: an unordered result also satisfies order != 0, so a NaN
    // would otherwise match.
    if (order == std::partial_ordering::unordered)
        return false;
    switch (_type) {
    case Less:
        return order < 0;
    case LessOrEqual:
        return order <= 0;
    case Equal:
        return order == 0;
    case NotEqual:
        return order != 0;
    case GreaterOrEqual:
        return order >= 0;
    case Greater:
        return order > 0;
    // initWithCoder stores the type as read, so a value outside the six can arrive here.
    default:
        return false;
    }
}

void ZComparisonTerm::encodeWithCoder(ZArchiver &coder) const
{
    ZSearchTerm::encodeWithCoder(coder);
    coder.encodeInt(qint32(_type));
}

void ZComparisonTerm::initWithCoder(ZUnarchiver &coder)
{
    ZSearchTerm::initWithCoder(coder);
    _type = coder.decodeInt();
}

bool ZNumberTerm::matchesNumber(const QVariant &number) const
{
    const NumberKind kind = kindOf(number);
    const NumberKind ownKind = kindOf(_number);
    if (kind == NumberKind::None || ownKind == NumberKind::None)
        return false;
    // The message's number goes on the left. With type Less and a stored 1000, a value of 500
    // orders as less and matches, while 1000 orders as equivalent and does not.
    return acceptsOrdering(compareNumbers(number, kind, _number, ownKind));
}

bool ZNumberTerm::matchesMessage(const std::shared_ptr<ZMessage> &) const
{
    zb::subclassResponsibility(this, zsel("matchesMessage:"));
}

void ZNumberTerm::encodeWithCoder(ZArchiver &coder) const
{
    ZComparisonTerm::encodeWithCoder(coder);
    coder.encodeObject(_number);
}

void ZNumberTerm::initWithCoder(ZUnarchiver &coder)
{
    ZComparisonTerm::initWithCoder(coder);
    const QVariant number = coder.decodeObject();
    // An absent number is accepted and leaves a term that matches nothing; just a value that is
    // present but not numeric is refused.
    if (number.isValid() && kindOf(number) == NumberKind::None)
        zm::raiseBadTermArchive(*this, "the number is not a number");
    _number = number;
}

std::shared_ptr<ZSizeTerm> ZSizeTerm::termWithType(qint64 type, quint64 size)
{
    return std::make_shared<ZSizeTerm>(type, size);
}

bool ZSizeTerm::matchesMessage(const std::shared_ptr<ZMessage> &message) const
{
    return message && matchesNumber(QVariant::fromValue(quint64(message->size())));
}

std::shared_ptr<ZAttachmentSizeTerm> ZAttachmentSizeTerm::termWithType(qint64 type, quint64 size)
{
    return std::make_shared<ZAttachmentSizeTerm>(type, size);
}

bool ZAttachmentSizeTerm::matchesMessage(const std::shared_ptr<ZMessage> &message) const
{
    if (!message)
        return false;
    auto handler = ZAttachmentHandler::handlerWithPart(message);
    const qint64 count = handler->numberOfParts();
    // The first attachment that passes decides. With NotEqual and a stored 10, sizes 10 and 20
    // match because of the 20; a message without attachments fails under every type.
    for (qint64 i = 0; i < count; ++i) {
        if (matchesNumber(QVariant::fromValue(quint64(handler->sizeAtIndex(i)))))
            return true;
    }
    return false;
}

std::shared_ptr<ZXPriorityTerm> ZXPriorityTerm::termWithType(qint64 type, qint64 xPriority)
{
    return std::make_shared<ZXPriorityTerm>(type, xPriority);
}

qint64 ZXPriorityTerm::xPriority() const
{
    const qint64 level = number().toLongLong();
    // A missing number converts to 0 and so reads as 3 here, although matchesNumber still rejects
    // it.
    return level >= 1 && level <= 5 ? level : 3;
}

bool ZXPriorityTerm::matchesMessage(const std::shared_ptr<ZMessage> &message) const
{
    return message && matchesNumber(QVariant::fromValue(qint64(message->xPriority())));
}
