#pragma once
// ZJunkJudging: what the junk command needs of the junk-mail engine: whether
// it can be used and junk sorting is on, teaching it a message's kind, and
// its verdict (asking it again with recheck). The shared judge is the
// program's junk manager (ZJunkSortManager with the junk settings);
// tests set one of their own. The command calls it with no lock held.

#include <memory>

class ZMessage;

class ZJunkJudging {
public:
    virtual ~ZJunkJudging();
    virtual bool isAvailable() = 0;
    virtual bool isJunkSortingEnabled() = 0;
    virtual void markMessageAsJunk(const std::shared_ptr<ZMessage> &message) = 0;
    virtual void markMessageAsNotJunk(const std::shared_ptr<ZMessage> &message) = 0;
    virtual bool isJunkMessage(const std::shared_ptr<ZMessage> &message, bool recheck) = 0;

    // The judge set, else the junk manager's (made at the first call).
    static std::shared_ptr<ZJunkJudging> sharedJudge();
    // Null goes back to the junk manager.
    static void setSharedJudge(std::shared_ptr<ZJunkJudging> judge);
};
