#pragma once
// ZAction: the base of what a rule or a download filter does when it
// matches. ZRuleAction is the base of the actions a rule holds,
// ZFilterAction the one action of a download filter (whether the message
// on the server is downloaded and whether it is deleted there).
//
// Actions are stored in the rule and filter files: every class archives
// the fields of its base first, then its own, and reads them back in the
// same order; the class names and versions are the file format. Actions do
// not change after they are read or made, except through the setters the
// editors use before storing a rule; any thread may read one.

#include <memory>

#include "Platform/archive/ZCoding.h"
#include "Platform/runtime/ZObject.h"

class ZAction : public ZObject, public ZCoding {
    Z_OBJECT(ZAction)
public:
    ZAction() = default;

    // Does the action for the object (the message a rule matched); other is
    // an optional second argument (null when the rule manager calls). The
    // base has nothing to do and raises NSGenericException
    // (subclassResponsibility); the actions that do something override it.
    virtual void performActionWithObject(const std::shared_ptr<ZObject> &object,
                                         const std::shared_ptr<ZObject> &other);

    // The base writes and reads nothing; subclasses with fields call it
    // first.
    void encodeWithCoder(ZArchiver &coder) const override;
    void initWithCoder(ZUnarchiver &coder) override;
};

class ZRuleAction : public ZAction {
    Z_OBJECT(ZRuleAction)
public:
    ZRuleAction() = default;

    // Takes the object when it is a message, else the other when it is
    // one, else no message, and hands the action and the message to the
    // installed ZActionPerformer (none installed: raises
    // NSInternalInconsistencyException).
    void performActionWithObject(const std::shared_ptr<ZObject> &object,
                                 const std::shared_ptr<ZObject> &other) override;
};

class ZFilterAction : public ZAction {
    Z_OBJECT(ZFilterAction)
public:
    static constexpr qint64 Download = 1;
    static constexpr qint64 Delete = 2;

    // Type 1: download, do not delete.
    ZFilterAction() = default;
    explicit ZFilterAction(qint64 type) : _type(type) {}
    static std::shared_ptr<ZFilterAction> actionWithType(qint64 type);

    qint64 type() const { return _type; }
    bool isTypeDownload() const { return _type & Download; }
    bool isTypeDelete() const { return _type & Delete; }

    // A filter action does nothing itself: the rule manager reads its bits.
    void encodeWithCoder(ZArchiver &coder) const override;
    void initWithCoder(ZUnarchiver &coder) override;

private:
    qint64 _type = Download;
};
