#pragma once
// ZIncomingMailServices: the notification and junk managers the commands
// that take in new mail (the IMAP Inbox fetch, the POP3 check) use; the
// shared instances unless a test has put its own in.
//
// Any thread; the setters are for tests.

#include <memory>

class ZJunkSortManager;
class ZNotificationManager;

namespace ZIncomingMailServices {

std::shared_ptr<ZNotificationManager> notificationManager();
std::shared_ptr<ZJunkSortManager> junkSortManager();

// Null goes back to the shared instance.
void setNotificationManager(std::shared_ptr<ZNotificationManager> manager);
void setJunkSortManager(std::shared_ptr<ZJunkSortManager> manager);

} // namespace ZIncomingMailServices
