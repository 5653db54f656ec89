#pragma once
// ZMessageOpening: what the commands need of the document controller to
// show a message the user asked for in a viewer window of its own. The
// program registers the opener when its viewer windows exist; until then
// there is none and a command that would open a message logs it instead.
// openMessage runs on the main thread only.

#include <memory>

class ZMessage;

class ZMessageOpening {
public:
    virtual ~ZMessageOpening();
    virtual void openMessage(const std::shared_ptr<ZMessage> &message) = 0;

    // The shared opener; null: none yet. Any thread.
    static std::shared_ptr<ZMessageOpening> sharedOpener();
    static void setSharedOpener(std::shared_ptr<ZMessageOpening> opener);
};
