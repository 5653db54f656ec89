/*
 * Finds texts in lists, sends selectors to list elements and sorts a list by a key taken from each
 * element; it also holds two helpers that the header's templates call. Sending has a strict form,
 * through send, which raises for an element without an object, and a tolerant one, through
 * tryToPerformSelector, which passes over such elements. Sorting gets its keys by the strict form,
 * then compareValues either forwards the comparison to a key that is an object or works it out
 * here for a plain value. No state is kept between calls.
 */
#include "ZBasic/support/ZArrayExtensions.h"

#include <numeric>
#include <vector>

#include "Platform/core/ZException.h"
#include "ZBasic/support/ZObjectExtensions.h"

namespace {
bool isObject(const QVariant &v)
{
    return v.metaType() == QMetaType::fromType<ZObjectRef>();
}

// Names the receiver by its stored type: an int sent "length" reads "-[int length]: ...", an empty
// QVariant "-[nil length]: ...".
[[noreturn]] void raiseUnrecognized(const QVariant &receiver, ZSelector selector)
{
    ZException::raise(NSInvalidArgumentException,
                      "-[%s %s]: unrecognized selector sent to instance",
                      receiver.isValid() ? receiver.typeName() : "nil", selector.name());
}

// Sends the selector to an element; an object raises by itself when it does
// not implement it, a plain value always does.
QVariant send(const QVariant &receiver, ZSelector selector, const QVariantList &arguments)
{
    if (auto object = zObject(receiver))
        return object->performSelectorWithArguments(selector, arguments);
    raiseUnrecognized(receiver, selector);
}

qint64 compareValues(const QVariant &a, const QVariant &b, ZSelector comparison)
{
    // Only the first operand decides the route: an object gets the comparison even when b is a
    // plain value.
    if (isObject(a))
        return zb::ZB_integerValue(send(a, comparison, {b}));
    // Both sides must be texts. A text against a number falls through to the last line and raises
    // as an unrecognized selector, naming a's type even when b is the odd one.
    if (comparison == zsel("caseInsensitiveCompare:")
        && a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString) {
        const int order = a.toString().compare(b.toString(), Qt::CaseInsensitive);
        return order < 0 ? -1 : order > 0 ? 1 : 0;
    }
    if (comparison == zsel("compare:")) {
        const QPartialOrdering order = QVariant::compare(a, b);
        if (order == QPartialOrdering::Less)
            return -1;
        if (order == QPartialOrdering::Greater)
            return 1;
        if (order == QPartialOrdering::Equivalent)
            return 0;
        // Reached when the order is undefined, as for a NaN; answering 0 instead would give the
        // sort an inconsistent order.
        ZException::raise(NSInvalidArgumentException, "cannot compare %s with %s",
                          a.isValid() ? a.typeName() : "nil", b.isValid() ? b.typeName() : "nil");
    }
    raiseUnrecognized(a, comparison);
}

bool isMatchingString(const QVariant &element, const QString &string, ZStringCompareOptions options)
{
    // The type is tested first because toString would convert: the number 42 would otherwise match
    // the text "42".
    return element.typeId() == QMetaType::QString
           && zStringsEqual(element.toString(), string, options);
}
} // namespace

namespace zb {

namespace detail {
void raiseBeyondBounds(const char *selector, qint64 index, qint64 count)
{
    // The casts print a negative index as a huge unsigned number: -1 appears as
    // 18446744073709551615.
    ZException::raise(NSRangeException, "*** -[%s %s]: index (%lu) beyond bounds (%lu)", "QList",
                      selector, quint64(index), quint64(count));
}

bool variantIsIdentical(const QVariant &a, const QVariant &b)
{
    const bool aObject = isObject(a), bObject = isObject(b);
    // An object is never identical to a plain value, so isEqual is not consulted for a mixed pair.
    if (aObject != bObject)
        return false;
    if (aObject)
        return a.value<ZObjectRef>().object == b.value<ZObjectRef>().object;
    return zIsEqual(a, b);
}
} // namespace detail

qint64 ZB_indexOfString(const QStringList &array, const QString &string,
                        ZStringCompareOptions options)
{
    // Only a null text stops here; an empty but non-null one is searched for like any other.
    if (string.isNull())
        return ZNotFound;
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (zStringsEqual(array.at(i), string, options))
            return i;
    }
    return ZNotFound;
}

qint64 ZB_indexOfString(const QVariantList &array, const QString &string,
                        ZStringCompareOptions options)
{
    if (string.isNull())
        return ZNotFound;
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (isMatchingString(array.at(i), string, options))
            return i;
    }
    return ZNotFound;
}

namespace {
QVariantList collectResults(const QVariantList &array, ZSelector selector,
                            const QVariantList &arguments)
{
    QVariantList results;
    results.reserve(array.size());
    for (const QVariant &element : array) {
        QVariant result = send(element, selector, arguments);
        // Empty results are dropped, so positions may shift: if the second of three elements
        // answers nothing, the third's result lands at index 1.
        if (result.isValid())
            results.append(std::move(result));
    }
    return results;
}
} // namespace

QVariantList ZB_arrayByPerformingSelector(const QVariantList &array, ZSelector selector)
{
    return collectResults(array, selector, {});
}

QVariantList ZB_arrayByPerformingSelector(const QVariantList &array, ZSelector selector,
                                          const QVariant &object)
{
    return collectResults(array, selector, {object});
}

void ZB_makeObjectsPerformSelector(const QVariantList &array, ZSelector selector,
                                   const QVariant &object1, const QVariant &object2)
{
    // An element that raises ends the loop; those before it have already received the selector.
    for (const QVariant &element : array)
        send(element, selector, {object1, object2});
}

void ZB_makeObjectsTryToPerformSelector(const QVariantList &array, ZSelector selector)
{
    for (const QVariant &element : array) {
        if (auto object = zObject(element))
            tryToPerformSelector(object.get(), selector, nullptr);
    }
}

void ZB_makeObjectsTryToPerformSelector(const QVariantList &array, ZSelector selector,
                                        const QVariant &object)
{
    for (const QVariant &element : array) {
        if (auto receiver = zObject(element))
            tryToPerformSelector(receiver.get(), selector, object, nullptr);
    }
}

void ZB_sortByKey(QVariantList &array, ZSelector keySelector, ZSelector comparisonSelector)
{
    // With fewer than two elements the key selector is never sent, so an element that lacks it
    // does not raise here.
    if (array.size() < 2)
        return;
    // Keys first and an order of indexes second, so that an exception from a
    // key or a comparison leaves the list untouched.
    QVariantList keys;
    keys.reserve(array.size());
    for (const QVariant &element : std::as_const(array))
        keys.append(send(element, keySelector, {}));
    std::vector<qsizetype> order(size_t(array.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    // Equal keys keep their former order: keys 3, 1, 3 turn the indexes 0, 1, 2 into 1, 0, 2.
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return compareValues(keys.at(a), keys.at(b), comparisonSelector) < 0;
    });
    QVariantList sorted;
    sorted.reserve(array.size());
    for (qsizetype i : order)
        sorted.append(array.at(i));
    array = std::move(sorted);
}

} // namespace zb
