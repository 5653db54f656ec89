#pragma once
// Set helpers that replace an equal member with the given one (sets keep
// the member they already hold on insert).

#include <QSet>

namespace zb {

// Writes every member into buffer, which has room for set.size() values.
template <typename T> void ZB_getObjects(const QSet<T> &set, T *buffer)
{
    for (const T &member : set)
        *buffer++ = member;
}

// Replaces the equal member, if there is one.
template <typename T> void ZB_replaceObject(QSet<T> &set, const T &object)
{
    if (set.remove(object))
        set.insert(object);
}

// Adds the object, replacing an equal member.
template <typename T> void ZB_setObject(QSet<T> &set, const T &object)
{
    set.remove(object);
    set.insert(object);
}

} // namespace zb
