/*
 * Implements comparison, copying and editing of access-right letters held as a plain byte string.
 * Containment ignores order and repetition, whereas equality and hash work on the exact bytes.
 * Copies taken from a mutable set are independent of it, so later edits do not show in them.
 */
#include "ZIMAP/mailbox/ZIMAPRights.h"

#include "Platform/runtime/ZClass.h"

#include <QHashFunctions>
#include <algorithm>

Z_DEFINE_CLASS(ZIMAPRights, ZObject, 0) {}
Z_DEFINE_CLASS(ZIMAPMutableRights, ZIMAPRights, 0) {}

ZIMAPRights::ZIMAPRights(const ZIMAPRights *rights)
{
    if (rights)
        _rights = QByteArray(rights->_rights.constData(), rights->_rights.size());
}

ZIMAPRights::ZIMAPRights(char right) : _rights(1, right) {}

ZIMAPRights::ZIMAPRights(QByteArrayView rights)
{
    if (rights.data() && !rights.isEmpty())
        _rights = rights.toByteArray();
}

bool ZIMAPRights::containsRights(const ZIMAPRights *rights) const
{
    // An empty set is never contained, not even in another empty set. Otherwise order is
    // irrelevant: "lrs" contains "sl".
    if (!rights || rights->_rights.isEmpty())
        return false;
    return std::all_of(rights->_rights.begin(), rights->_rights.end(),
                       [this](char c) { return _rights.contains(c); });
}

bool ZIMAPRights::isEqualToRights(const ZIMAPRights *rights) const
{
    // Compares bytes, so "lr" and "rl" differ although each contains the other.
    return rights && _rights == rights->_rights;
}

bool ZIMAPRights::isEqual(const ZObject &other) const
{
    return isEqualToRights(dynamic_cast<const ZIMAPRights *>(&other));
}

size_t ZIMAPRights::hash() const
{
    return size_t(qHash(_rights));
}

ZIMAPRights::Ref ZIMAPRights::copy() const
{
    // A mutable receiver must not be handed out as its own copy, since its letters may still
    // change. An immutable one not owned by a shared_ptr has no self to share and is copied too.
    if (!dynamic_cast<const ZIMAPMutableRights *>(this)) {
        if (auto self = std::const_pointer_cast<ZObject>(sharedSelf()))
            return std::static_pointer_cast<ZIMAPRights>(self);
    }
    return std::make_shared<ZIMAPRights>(this);
}

std::shared_ptr<ZIMAPMutableRights> ZIMAPRights::mutableCopy() const
{
    return std::make_shared<ZIMAPMutableRights>(this);
}

void ZIMAPMutableRights::addRights(const ZIMAPRights *rights)
{
    if (rights)
        _rights.append(rights->rightsData());
}

void ZIMAPMutableRights::removeRights(const ZIMAPRights *rights)
{
    if (rights)
        removeRightsInBytes(rights->rightsData());
}

void ZIMAPMutableRights::removeRightsInBytes(QByteArrayView rights)
{
    if (!rights.data() || rights.isEmpty())
        return;
    _rights.removeIf([rights](char c) { return rights.contains(c); });
}
