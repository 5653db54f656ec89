#pragma once
// Searching, slicing, reordering and de-duplicating lists, and sending a
// selector to the objects of a list. Works on QList<T>: QVariantList (values
// and objects mixed), QStringList, QList<std::shared_ptr<T>> and lists of
// plain values.
//
// Equality and identity by element type: QVariant compares objects with
// isEqual and values with ==, and an object is identical only to itself;
// shared pointers compare with isEqual and are identical when they point at
// the same object; plain values have no identity apart from their content,
// so for them identical means equal. "Nil" is an empty QVariant, a null
// QString or a null pointer; other plain values are never nil. No locking: a list is used by one
// thread at a time.
//
// Index errors raise NSRangeException "*** -[QList <selector>]: index (i)
// beyond bounds (count)"; searches that find nothing answer ZNotFound.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "Platform/core/ZRange.h"
#include "Platform/runtime/ZObject.h"
#include "Platform/runtime/ZSelector.h"
#include "Platform/text/ZStringCompare.h"

namespace zb {

namespace detail {
[[noreturn]] void raiseBeyondBounds(const char *selector, qint64 index, qint64 count);
bool variantIsIdentical(const QVariant &a, const QVariant &b);

template <typename T> struct ElementTraits {
    static bool isNil(const T &) { return false; }
    static bool isEqual(const T &a, const T &b) { return a == b; }
    static bool isIdentical(const T &a, const T &b) { return a == b; }
};
template <> struct ElementTraits<QString> {
    static bool isNil(const QString &s) { return s.isNull(); }
    static bool isEqual(const QString &a, const QString &b) { return a == b; }
    static bool isIdentical(const QString &a, const QString &b) { return a == b; }
};
template <> struct ElementTraits<QVariant> {
    static bool isNil(const QVariant &v) { return !v.isValid(); }
    static bool isEqual(const QVariant &a, const QVariant &b) { return zIsEqual(a, b); }
    static bool isIdentical(const QVariant &a, const QVariant &b)
    {
        return variantIsIdentical(a, b);
    }
};
template <typename U> struct ElementTraits<std::shared_ptr<U>> {
    static bool isNil(const std::shared_ptr<U> &p) { return !p; }
    static bool isEqual(const std::shared_ptr<U> &a, const std::shared_ptr<U> &b)
    {
        if (a == b)
            return true;
        if (!a || !b)
            return false;
        if constexpr (requires { a->isEqual(*b); })
            return a->isEqual(*b);
        else
            return false;
    }
    static bool isIdentical(const std::shared_ptr<U> &a, const std::shared_ptr<U> &b)
    {
        return a == b;
    }
};

// Checks that the range lies inside a list of count elements.
inline void checkRange(const char *selector, ZRange range, qint64 count)
{
    if (range.location < 0 || range.length < 0 || range.location > count
        || range.length > count - range.location)
        raiseBeyondBounds(selector, qint64(quint64(range.location) + quint64(range.length) - 1u),
                          count);
}

template <typename T, typename Match>
qint64 lastIndexInRange(const QList<T> &array, ZRange range, Match match)
{
    for (qint64 i = range.maxRange(); i-- > range.location;) {
        if (match(array.at(qsizetype(i))))
            return i;
    }
    return ZNotFound;
}
} // namespace detail

// The highest index in the range whose element is equal to the object (the
// object's isEqual decides). Nil gives ZNotFound without looking at the
// range; a range reaching past the end raises; an empty range finds nothing.
template <typename T>
qint64 ZB_lastIndexOfObject(const QList<T> &array, const T &object, ZRange range)
{
    using E = detail::ElementTraits<T>;
    if (E::isNil(object))
        return ZNotFound;
    detail::checkRange("ZB_lastIndexOfObject:inRange:", range, array.size());
    return detail::lastIndexInRange(array, range,
                                    [&](const T &e) { return E::isEqual(object, e); });
}

// The same with identity.
template <typename T>
qint64 ZB_lastIndexOfObjectIdenticalTo(const QList<T> &array, const T &object, ZRange range)
{
    using E = detail::ElementTraits<T>;
    if (E::isNil(object))
        return ZNotFound;
    detail::checkRange("ZB_lastIndexOfObjectIdenticalTo:inRange:", range, array.size());
    return detail::lastIndexInRange(array, range,
                                    [&](const T &e) { return E::isIdentical(object, e); });
}

template <typename T> bool ZB_containsObjectIdenticalTo(const QList<T> &array, const T &object)
{
    return std::any_of(array.begin(), array.end(), [&](const T &e) {
        return detail::ElementTraits<T>::isIdentical(object, e);
    });
}

// Element 0, or nil (a default value) for an empty list.
template <typename T> T ZB_firstObject(const QList<T> &array)
{
    return array.isEmpty() ? T() : array.first();
}

// Elements index ... end; an index past the end raises.
template <typename T> QList<T> ZB_subarrayFromIndex(const QList<T> &array, qint64 index)
{
    if (index < 0 || index > array.size())
        detail::raiseBeyondBounds("ZB_subarrayFromIndex:", index, array.size());
    return array.mid(qsizetype(index));
}

// Elements 0 ... index - 1; an index past the end raises.
template <typename T> QList<T> ZB_subarrayToIndex(const QList<T> &array, qint64 index)
{
    if (index < 0 || index > array.size())
        detail::raiseBeyondBounds("ZB_subarrayToIndex:", index, array.size());
    return array.first(qsizetype(index));
}

template <typename T> QList<T> ZB_reversedArray(const QList<T> &array)
{
    if (array.size() < 2)
        return array;
    QList<T> reversed(array.crbegin(), array.crend());
    return reversed;
}

// Keeps the first of each group of equal elements, in order. Quadratic: for
// lists of a user's size, not for whole mailboxes.
template <typename T> void ZB_removeDuplicates(QList<T> &array)
{
    using E = detail::ElementTraits<T>;
    QList<T> kept;
    kept.reserve(array.size());
    for (const T &e : std::as_const(array)) {
        if (std::none_of(kept.cbegin(), kept.cend(), [&](const T &k) { return E::isEqual(k, e); }))
            kept.append(e);
    }
    if (kept.size() != array.size())
        array = std::move(kept);
}

template <typename T> QList<T> ZB_arrayByRemovingDuplicates(const QList<T> &array)
{
    if (array.size() < 2)
        return array;
    QList<T> copy = array;
    ZB_removeDuplicates(copy);
    return copy;
}

// The receiver's elements, in order and with repeats, that the other list
// also holds (by equality); empty when either list is empty.
template <typename T>
QList<T> ZB_commonObjectsWithArray(const QList<T> &array, const QList<T> &other)
{
    using E = detail::ElementTraits<T>;
    QList<T> common;
    if (array.isEmpty() || other.isEmpty())
        return common;
    for (const T &e : array) {
        if (std::any_of(other.cbegin(), other.cend(), [&](const T &o) { return E::isEqual(e, o); }))
            common.append(e);
    }
    return common;
}

// The first index whose element is a text equal to the given one under the
// options (null text: ZNotFound). In a QVariantList, elements that are not
// texts never match.
qint64 ZB_indexOfString(const QStringList &array, const QString &string,
                        ZStringCompareOptions options = 0);
qint64 ZB_indexOfString(const QVariantList &array, const QString &string,
                        ZStringCompareOptions options = 0);

// The non-nil results of sending the selector (with the argument) to each
// element, in order. An element that does not implement the selector (a
// plain value implements none) raises NSInvalidArgumentException.
QVariantList ZB_arrayByPerformingSelector(const QVariantList &array, ZSelector selector);
QVariantList ZB_arrayByPerformingSelector(const QVariantList &array, ZSelector selector,
                                          const QVariant &object);
// Sends the selector with two arguments to every element; raises as above.
void ZB_makeObjectsPerformSelector(const QVariantList &array, ZSelector selector,
                                   const QVariant &object1, const QVariant &object2);
// Sends the selector (with the argument) to every element that implements it.
void ZB_makeObjectsTryToPerformSelector(const QVariantList &array, ZSelector selector);
void ZB_makeObjectsTryToPerformSelector(const QVariantList &array, ZSelector selector,
                                        const QVariant &object);

// Inserts the element at to, then removes it from its old place: it ends at
// to when moving towards the front and at to - 1 when moving towards the
// back. from must be an index, to at most the count.
template <typename T> void ZB_moveObjectAtIndex(QList<T> &array, qint64 from, qint64 to)
{
    if (from < 0 || from >= array.size())
        detail::raiseBeyondBounds("ZB_moveObjectAtIndex:toIndex:", from, array.size());
    if (to < 0 || to > array.size())
        detail::raiseBeyondBounds("ZB_moveObjectAtIndex:toIndex:", to, array.size());
    if (from == to)
        return;
    const T element = array.at(qsizetype(from));
    array.insert(qsizetype(to), element);
    array.removeAt(qsizetype(from >= to ? from + 1 : from));
}

// Removes every element identical to an element of the other list.
template <typename T> void ZB_removeIdenticalObjectsInArray(QList<T> &array, const QList<T> &other)
{
    if (other.isEmpty())
        return;
    array.removeIf([&](const T &e) { return ZB_containsObjectIdenticalTo(other, e); });
}

template <typename T> void ZB_reverse(QList<T> &array)
{
    std::reverse(array.begin(), array.end());
}

// Shuffles with random(), which the program may seed.
template <typename T> void ZB_randomize(QList<T> &array)
{
    for (qsizetype n = array.size(); n > 0; --n)
        array.swapItemsAt(n - 1, qsizetype(quint64(::random()) % quint64(n)));
}

// Appends the element unless it is nil or an equal element is present.
template <typename T> void ZB_addObjectIfAbsent(QList<T> &array, const T &object)
{
    using E = detail::ElementTraits<T>;
    if (E::isNil(object))
        return;
    if (std::any_of(array.cbegin(), array.cend(),
                    [&](const T &e) { return E::isEqual(object, e); }))
        return;
    array.append(object);
}

// Appends each element not present yet; repeats in the argument go in once.
template <typename T> void ZB_addObjectsFromArrayIfAbsent(QList<T> &array, const QList<T> &other)
{
    for (const T &e : other)
        ZB_addObjectIfAbsent(array, e);
}

// Sorts by comparing the results of sending the key selector to two elements,
// with the comparison selector sent to the first result ("compare:"); the
// comparison answers -1, 0 or 1. Results that are plain values understand
// "compare:" and, for texts, "caseInsensitiveCompare:". Any exception leaves
// the list as it was.
void ZB_sortByKey(QVariantList &array, ZSelector keySelector, ZSelector comparisonSelector);

} // namespace zb
