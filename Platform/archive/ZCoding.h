#pragma once
// ZCoding: what a class implements to be written by ZArchiver and read back
// by ZUnarchiver. The class must also be registered with the run time
// (Z_DEFINE_CLASS) with a factory, because reading creates the object by the
// class name the archive holds and then calls initWithCoder on it.
//
// Each class writes its superclass's values first (call the base class's
// encodeWithCoder), then its own, and reads them back in the same order and
// with the same grouping: one encode call is one group, and a reader must use
// the matching decode call. A class reads the version it was written with
// through ZUnarchiver::versionForClassName, so it can accept older layouts.

#include <memory>

class ZArchiver;
class ZClass;
class ZObject;
class ZUnarchiver;

class ZCoding {
public:
    virtual ~ZCoding() = default;

    virtual void encodeWithCoder(ZArchiver &coder) const = 0;
    // Called on a newly created instance. Throws (a ZException) when the
    // values do not fit; the archive is then abandoned.
    virtual void initWithCoder(ZUnarchiver &coder) = 0;

    // The class recorded in the archive, for instance the immutable class of
    // a mutable variant. Null (the default) records the object's own class.
    // The class must be registered and must be the object's class or one of
    // its superclasses.
    virtual ZClass *classForCoder() const { return nullptr; }
    // Called after initWithCoder: another object to stand for the decoded
    // one (a shared constant, say). Null (the default) keeps the object.
    // References read before the replacement (cycles through the object)
    // still see the object initWithCoder filled.
    virtual std::shared_ptr<ZObject> awakeAfterUsingCoder(ZUnarchiver &) { return nullptr; }
};
