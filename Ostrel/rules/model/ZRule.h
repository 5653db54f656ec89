#pragma once
// The rules and download filters: a name, an active switch, criteria (one
// search term tree) and actions. ZRule adds the types that say when the
// rule runs; ZFilter holds exactly one ZFilterAction. ZMutableRule and
// ZMutableFilter are the forms the editors change.
//
// Copies are shallow: a copy shares the name, the criteria and the action
// objects, so an action reached from an editor's rule is the same object as
// in the rule manager's copy. Copying an immutable ZRule or ZFilter gives
// the object itself; any other copy is a new object of the immutable base
// (copy) or the mutable form (mutableCopy).
//
// Immutable rules and filters never change after they are made or read, so
// any thread may read and apply them. A mutable one belongs to the editor
// that changes it.

#include <QList>
#include <QString>
#include <memory>

#include "Platform/archive/ZCoding.h"
#include "Platform/runtime/ZObject.h"

class ZAction;
class ZFilterAction;
class ZMessage;
class ZSearchTerm;
class ZMutableFilter;
class ZMutableRule;

using ZActionList = QList<std::shared_ptr<ZAction>>;

class ZAbstractRule : public ZObject, public ZCoding {
    Z_OBJECT(ZAbstractRule)
public:
    // Active, without name, criteria or actions.
    ZAbstractRule() = default;
    ZAbstractRule(const QString &name, const std::shared_ptr<ZSearchTerm> &criteria,
                  const ZActionList &actions);
    // The active switch, name, criteria and actions of the rule; null gives
    // an active rule with nothing else.
    explicit ZAbstractRule(const ZAbstractRule *rule);
    ~ZAbstractRule() override;

    bool isActive() const { return _isActive; }
    const QString &name() const { return _name; }
    const std::shared_ptr<ZSearchTerm> &criteria() const { return _criteria; }
    const ZActionList &actions() const { return _actions; }

    // The criteria's answer; false without criteria. Exceptions of the
    // criteria (a regular expression past its limits) pass through.
    bool matchesMessage(const std::shared_ptr<ZMessage> &message) const;
    // The name.
    QString description() const override;

    // "c" active, "@" name, "@" criteria, "@" array of actions: one group
    // each. Reading raises NSInvalidUnarchiveOperationException for a value
    // of the wrong kind.
    void encodeWithCoder(ZArchiver &coder) const override;
    void initWithCoder(ZUnarchiver &coder) override;

protected:
    bool _isActive = true;
    QString _name;
    std::shared_ptr<ZSearchTerm> _criteria;
    ZActionList _actions;
};

class ZRule : public ZAbstractRule {
    Z_OBJECT(ZRule)
public:
    static constexpr qint64 Incoming = 0x01;
    static constexpr qint64 Outgoing = 0x02;
    static constexpr qint64 ManualAll = 0x04;
    static constexpr qint64 ManualMenu = 0x08;
    static constexpr qint64 StopWhenMatched = 0x10;
    static constexpr qint64 defaultTypes = Incoming | ManualAll | StopWhenMatched;

    // Types 0x15 (incoming, manual on all, stop when matched).
    ZRule() : _types(defaultTypes) {}
    ZRule(const QString &name, const std::shared_ptr<ZSearchTerm> &criteria, const ZActionList &actions)
        : ZAbstractRule(name, criteria, actions), _types(defaultTypes)
    {
    }
    // The types given, with the stop bit set or cleared by stops.
    ZRule(const QString &name, const std::shared_ptr<ZSearchTerm> &criteria, const ZActionList &actions,
          qint64 types, bool stops);
    // A rule's types are kept; anything else gets 0x15.
    explicit ZRule(const ZAbstractRule *rule);

    qint64 types() const { return _types; }
    bool isTypeIncoming() const { return _types & Incoming; }
    bool isTypeOutgoing() const { return _types & Outgoing; }
    bool isTypeManualAll() const { return _types & ManualAll; }
    bool isTypeManualMenu() const { return _types & ManualMenu; }
    bool stopsWhenMatched() const { return _types & StopWhenMatched; }

    // Performs every action, in order, with the message. Exceptions of an
    // action pass through and leave the later actions undone.
    void performActionsWithMessage(const std::shared_ptr<ZMessage> &message) const;

    // The object itself when it is an immutable ZRule, else a new ZRule.
    std::shared_ptr<ZRule> copy() const;
    std::shared_ptr<ZMutableRule> mutableCopy() const;

    // The base's values, then "i" types. Version 1; a version-0 rule gains
    // the stop bit, which did not exist and was always in effect.
    void encodeWithCoder(ZArchiver &coder) const override;
    void initWithCoder(ZUnarchiver &coder) override;

protected:
    qint64 _types;
};

class ZMutableRule : public ZRule {
    Z_OBJECT(ZMutableRule)
public:
    using ZRule::ZRule;
    ZMutableRule() = default;

    void setActive(bool active) { _isActive = active; }
    void setName(const QString &name) { _name = name; }
    void setCriteria(const std::shared_ptr<ZSearchTerm> &criteria) { _criteria = criteria; }
    void setActions(const ZActionList &actions) { _actions = actions; }
    void setTypes(qint64 types) { _types = types; }
    // Sets or clears the stop bit only.
    void setStopsWhenMatched(bool stops);

    ZClass *classForCoder() const override;
};

class ZFilter : public ZAbstractRule {
    Z_OBJECT(ZFilter)
public:
    ZFilter() = default;
    // The action becomes the one action; null gives none.
    ZFilter(const QString &name, const std::shared_ptr<ZSearchTerm> &criteria,
            const std::shared_ptr<ZFilterAction> &action);
    explicit ZFilter(const ZAbstractRule *rule) : ZAbstractRule(rule) {}

    // The first action when it is a ZFilterAction, else null.
    std::shared_ptr<ZFilterAction> action() const;

    std::shared_ptr<ZFilter> copy() const;
    std::shared_ptr<ZMutableFilter> mutableCopy() const;

    // The base's values. Version 1: the filter files of version 0 are
    // upgraded when they are read (ZRuleArchives).
    void encodeWithCoder(ZArchiver &coder) const override;
    void initWithCoder(ZUnarchiver &coder) override;
};

class ZMutableFilter : public ZFilter {
    Z_OBJECT(ZMutableFilter)
public:
    using ZFilter::ZFilter;
    ZMutableFilter() = default;

    void setActive(bool active) { _isActive = active; }
    void setName(const QString &name) { _name = name; }
    void setCriteria(const std::shared_ptr<ZSearchTerm> &criteria) { _criteria = criteria; }
    // One action, or none for null.
    void setAction(const std::shared_ptr<ZFilterAction> &action);

    ZClass *classForCoder() const override;
};
