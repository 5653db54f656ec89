#pragma once
// The desktop notices of rules: a rule that matches many messages in one
// check says so once. Each notice action counts its matches per thread
// (the first time and the count); the thread's list goes out once, on the
// main thread: when the main loop next comes round for rules applied
// there, when the job's thread ends for a job's. Only that thread touches
// its list, so it needs no lock.

#include <memory>

class ZGrowlAction;
class ZNotificationManager;

namespace ostrel::actions {

// Counts a match of the action on this thread; nothing when neither of its
// types posts (bit 1).
void queueNotice(const ZGrowlAction &action, const std::shared_ptr<ZNotificationManager> &notices);

} // namespace ostrel::actions
