#pragma once
// ZSearchTerm: a criterion that tells whether a message matches. Terms form
// trees: the logical terms (ZAndTerm, ZOrTerm, ZNotTerm) combine other
// terms, the leaf terms test one property of a message. Rules, filters and
// server searches take a tree; the rule and filter files store it through the
// typedstream archiver, so every term class's archived fields and version
// are a file format.
//
// Terms do not change after construction (archiving fills a new instance
// once, before anyone sees it), so any thread may evaluate any term;
// evaluation runs on the caller's thread. Sub-terms are owned.

#include <QString>
#include <memory>

#include "Platform/archive/ZCoding.h"
#include "Platform/runtime/ZObject.h"

class ZMessage;

// Raised by the server searches for a term they cannot express.
extern const QString ZSearchException;

class ZSearchTerm : public ZObject, public ZCoding {
    Z_OBJECT(ZSearchTerm)
public:
    ZSearchTerm() = default;

    // Whether the message matches. The base has no criterion and raises
    // NSGenericException (subclassResponsibility); every leaf class
    // overrides it. Exceptions of sub-terms (an invalid regular expression)
    // pass through to the caller.
    virtual bool matchesMessage(const std::shared_ptr<ZMessage> &message) const;

    // The base writes and reads nothing; subclasses with fields call it
    // first.
    void encodeWithCoder(ZArchiver &coder) const override;
    void initWithCoder(ZUnarchiver &coder) override;
};

// Matches every message.
class ZAllTerm : public ZSearchTerm {
    Z_OBJECT(ZAllTerm)
public:
    ZAllTerm() = default;
    static std::shared_ptr<ZAllTerm> term();

    bool matchesMessage(const std::shared_ptr<ZMessage> &message) const override;
};
