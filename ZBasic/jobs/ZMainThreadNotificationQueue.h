#pragma once
// Enqueueing in and dequeueing from the main thread's notification queue from
// any thread: on the main thread the operation happens at once on its default
// queue; elsewhere it is carried there as a main-thread call (see
// ZMainThreadPerforming.h) and happens later, in order with other such calls.

#include "Platform/core/ZNotificationQueue.h"

namespace zb {

void enqueueNotificationInMainThread(const ZNotification &notification, ZPostingStyle style);
void enqueueNotificationInMainThread(const ZNotification &notification, ZPostingStyle style,
                                     int coalesceMask);
void dequeueNotificationsInMainThreadMatching(const ZNotification &notification, int coalesceMask);

} // namespace zb
