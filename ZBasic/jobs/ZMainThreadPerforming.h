#pragma once
// Calling a method of an object on the main thread. On the main thread the
// call happens at once, before the function returns. On any other thread a
// job for the call is posted to the main-thread job center and the function
// returns at once; the method runs later on the main thread and its result is
// discarded (the caller must not expect it to have happened). The IfAbsent
// forms skip the post when an equal call (same kind, equal receiver, same
// selector, equal arguments) is still waiting there.
//
// A null receiver does nothing. The three-object, bool, integer, float and
// double forms raise NSInvalidArgumentException for a null selector on any
// thread ("Null selector passed to - [...]."), and on the main thread for a
// selector the receiver does not implement ("Invalid selector passed to -
// [...]."). Off the main thread every form raises
// NSInternalInconsistencyException until the main-thread center is prepared.
// Object arguments are QVariants (a ZObject as a ZObjectRef). Any thread.

#include <QVariant>
#include <memory>

#include "Platform/runtime/ZSelector.h"

class ZObject;

namespace zb {

void performSelectorInMainThread(const std::shared_ptr<ZObject> &receiver, ZSelector sel);
void performSelectorInMainThreadIfAbsent(const std::shared_ptr<ZObject> &receiver, ZSelector sel);
void performSelectorInMainThread(const std::shared_ptr<ZObject> &receiver, ZSelector sel,
                                 const QVariant &object);
void performSelectorInMainThreadIfAbsent(const std::shared_ptr<ZObject> &receiver, ZSelector sel,
                                         const QVariant &object);
void performSelectorInMainThread(const std::shared_ptr<ZObject> &receiver, ZSelector sel,
                                 const QVariant &object1, const QVariant &object2);
void performSelectorInMainThreadIfAbsent(const std::shared_ptr<ZObject> &receiver, ZSelector sel,
                                         const QVariant &object1, const QVariant &object2);
void performSelectorInMainThread(const std::shared_ptr<ZObject> &receiver, ZSelector sel,
                                 const QVariant &object1, const QVariant &object2,
                                 const QVariant &object3);
void performSelectorInMainThreadIfAbsent(const std::shared_ptr<ZObject> &receiver, ZSelector sel,
                                         const QVariant &object1, const QVariant &object2,
                                         const QVariant &object3);
void performSelectorInMainThreadWithBool(const std::shared_ptr<ZObject> &receiver, ZSelector sel,
                                         bool value);
void performSelectorInMainThreadIfAbsentWithBool(const std::shared_ptr<ZObject> &receiver,
                                                 ZSelector sel, bool value);
void performSelectorInMainThreadWithInteger(const std::shared_ptr<ZObject> &receiver, ZSelector sel,
                                            qint64 value);
void performSelectorInMainThreadIfAbsentWithInteger(const std::shared_ptr<ZObject> &receiver,
                                                    ZSelector sel, qint64 value);
void performSelectorInMainThreadWithInteger(const std::shared_ptr<ZObject> &receiver, ZSelector sel,
                                            qint64 value1, qint64 value2);
void performSelectorInMainThreadIfAbsentWithInteger(const std::shared_ptr<ZObject> &receiver,
                                                    ZSelector sel, qint64 value1, qint64 value2);
void performSelectorInMainThreadWithFloat(const std::shared_ptr<ZObject> &receiver, ZSelector sel,
                                          float value);
void performSelectorInMainThreadIfAbsentWithFloat(const std::shared_ptr<ZObject> &receiver,
                                                  ZSelector sel, float value);
void performSelectorInMainThreadWithDouble(const std::shared_ptr<ZObject> &receiver, ZSelector sel,
                                           double value);
void performSelectorInMainThreadIfAbsentWithDouble(const std::shared_ptr<ZObject> &receiver,
                                                   ZSelector sel, double value);

} // namespace zb
