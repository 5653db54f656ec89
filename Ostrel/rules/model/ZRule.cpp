/*
 * Holds what rules and filters share, tests messages against it, performs a rule's actions and
 * archives both kinds. Mutable variants are for editing; copy() turns one into a plain object and
 * returns an already plain one as it is. Archives hold the base's fields first, then a rule's
 * types, under the plain class names.
 */
#include "Ostrel/rules/model/ZRule.h"

#include "Ostrel/rules/model/ZAction.h"
#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "Platform/runtime/ZClass.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/search/ZSearchTerm.h"
#include "ZMessage/search/ZSearchTermCoding.h"

Z_DEFINE_CLASS(ZAbstractRule, ZObject, 0) {}
Z_DEFINE_CLASS(ZRule, ZAbstractRule, 1) {}
Z_DEFINE_CLASS(ZMutableRule, ZRule, 0) {}
Z_DEFINE_CLASS(ZFilter, ZAbstractRule, 1) {}
Z_DEFINE_CLASS(ZMutableFilter, ZFilter, 0) {}

ZAbstractRule::ZAbstractRule(const QString &name, const std::shared_ptr<ZSearchTerm> &criteria,
                             const ZActionList &actions)
    : _name(name), _criteria(criteria), _actions(actions)
{
}

// Copies pointers, not the objects behind them: source and copy share criteria and actions.
// Replacing the action list in one leaves the other alone, but changing an action object in place
// would show in both. A null rule leaves the defaults.
ZAbstractRule::ZAbstractRule(const ZAbstractRule *rule)
{
    if (!rule)
        return;
    _isActive = rule->_isActive;
    _name = rule->_name;
    _criteria = rule->_criteria;
    _actions = rule->_actions;
}

ZAbstractRule::~ZAbstractRule() = default;

bool ZAbstractRule::matchesMessage(const std::shared_ptr<ZMessage> &message) const
{
    // A rule without criteria matches nothing, rather than every message.
    return _criteria && _criteria->matchesMessage(message);
}

QString ZAbstractRule::description() const
{
    return _name;
}

void ZAbstractRule::encodeWithCoder(ZArchiver &coder) const
{
    // The order here (active, name, criteria, actions) is the file format; initWithCoder has to
    // read in the same order.
    coder.encodeChar(_isActive ? 1 : 0);
    coder.encodeObject(_name);
    coder.encodeObject(_criteria);
    QVariantList actions;
    actions.reserve(_actions.size());
    for (const auto &action : _actions)
        actions << zVariant(action);
    coder.encodeObject(actions);
}

void ZAbstractRule::initWithCoder(ZUnarchiver &coder)
{
    _isActive = coder.decodeChar() != 0;
    _name = zm::decodeTermString(coder, *this, "name is not a string");
    _criteria = zm::decodeTerm<ZSearchTerm>(coder, *this, "criteria are not a search term");
    const QVariant actions = coder.decodeObject();
    _actions.clear();
    // An archived null in place of the array reads as no actions, not as damage.
    if (!actions.isValid())
        return;
    // Checked before toList(), which returns an empty list for a value it cannot convert: the rule
    // would lose its actions without a word.
    if (actions.metaType() != QMetaType::fromType<QVariantList>())
        zm::raiseBadTermArchive(*this, "actions are not an array");
    for (const QVariant &value : actions.toList()) {
        auto action = zObject<ZAction>(value);
        if (!action)
            zm::raiseBadTermArchive(*this, "an action is not an action object");
        _actions << action;
    }
}

ZRule::ZRule(const QString &name, const std::shared_ptr<ZSearchTerm> &criteria, const ZActionList &actions,
             qint64 types, bool stops)
    : ZAbstractRule(name, criteria, actions), _types(stops ? types | StopWhenMatched : types & ~StopWhenMatched)
{
}

ZRule::ZRule(const ZAbstractRule *rule) : ZAbstractRule(rule), _types(defaultTypes)
{
    // Any rule, mutable or not, passes on its types; a filter or null fails the cast and leaves
    // defaultTypes.
    if (const auto *other = dynamic_cast<const ZRule *>(rule))
        _types = other->_types;
}

void ZRule::performActionsWithMessage(const std::shared_ptr<ZMessage> &message) const
{
    // Runs in list order. An action that raises keeps the later ones from running, while what the
    // earlier ones did stands.
    for (const auto &action : _actions)
        action->performActionWithObject(message, nullptr);
}

std::shared_ptr<ZRule> ZRule::copy() const
{
    // Tests for exactly ZRule, so a ZMutableRule does not pass and gets a new object that later
    // edits cannot reach. When sharedSelf() gives null there is nothing to share, and a new object
    // is made as well.
    if (isMemberOfClass(ZRule::staticClass()))
        if (auto self = std::const_pointer_cast<ZObject>(sharedSelf()))
            return std::static_pointer_cast<ZRule>(self);
    return std::make_shared<ZRule>(this);
}

std::shared_ptr<ZMutableRule> ZRule::mutableCopy() const
{
    return std::make_shared<ZMutableRule>(this);
}

void ZRule::encodeWithCoder(ZArchiver &coder) const
{
    ZAbstractRule::encodeWithCoder(coder);
    coder.encodeInt(qint32(_types));
}

void ZRule::initWithCoder(ZUnarchiver &coder)
{
    ZAbstractRule::initWithCoder(coder);
    _types = coder.decodeInt();
    // A version 0 archive reads as rules that stop when matched, whatever its integer says; for
    // other versions the bit is taken as stored.
    if (coder.versionForClassName(QStringLiteral("ZRule")) == 0)
        _types |= StopWhenMatched;
}

void ZMutableRule::setStopsWhenMatched(bool stops)
{
    _types = stops ? _types | StopWhenMatched : _types & ~StopWhenMatched;
}

ZClass *ZMutableRule::classForCoder() const
{
    // Archives an edited rule under the plain class name, so it is read back as a ZRule.
    return ZRule::staticClass();
}

ZFilter::ZFilter(const QString &name, const std::shared_ptr<ZSearchTerm> &criteria,
                 const std::shared_ptr<ZFilterAction> &action)
    : ZAbstractRule(name, criteria, action ? ZActionList{action} : ZActionList())
{
}

std::shared_ptr<ZFilterAction> ZFilter::action() const
{
    // Null for an empty list and also for a first action of another class, which the base's
    // decoder would accept; the rule manager skips such a filter.
    return _actions.isEmpty() ? nullptr : std::dynamic_pointer_cast<ZFilterAction>(_actions.first());
}

std::shared_ptr<ZFilter> ZFilter::copy() const
{
    // As in ZRule::copy: only an exact ZFilter is shared, a mutable one is copied.
    if (isMemberOfClass(ZFilter::staticClass()))
        if (auto self = std::const_pointer_cast<ZObject>(sharedSelf()))
            return std::static_pointer_cast<ZFilter>(self);
    return std::make_shared<ZFilter>(this);
}

std::shared_ptr<ZMutableFilter> ZFilter::mutableCopy() const
{
    return std::make_shared<ZMutableFilter>(this);
}

void ZFilter::encodeWithCoder(ZArchiver &coder) const
{
    ZAbstractRule::encodeWithCoder(coder);
}

void ZFilter::initWithCoder(ZUnarchiver &coder)
{
    ZAbstractRule::initWithCoder(coder);
}

void ZMutableFilter::setAction(const std::shared_ptr<ZFilterAction> &action)
{
    // Replaces the whole list, so a filter never gathers a second action; null empties it.
    _actions = action ? ZActionList{action} : ZActionList();
}

ZClass *ZMutableFilter::classForCoder() const
{
    return ZFilter::staticClass();
}
