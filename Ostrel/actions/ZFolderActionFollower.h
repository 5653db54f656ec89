#pragma once
// ZFolderActionFollower: keeps the rules' move, copy and extract actions
// pointing at their folders. A renamed target folder (or one of its
// parents) takes the action along to its new name; a deleted one leaves
// the action without a target. Either way the rules file is written again
// at once, so the change outlives the program. A folder that merely cannot
// be reached (a closed connection, an account away for a while) changes
// nothing: the action looks its target up each time it runs.
//
// It hears the stores' rename and delete announcements of every account,
// on whatever thread changed the store; the actions' targets change under
// each action's own lock, and the file is written with no lock of ours
// held. Made and started once by the program's wiring; stop() before it
// goes.

#include <memory>

class ZNotification;
class ZRuleManager;

class ZFolderActionFollower {
public:
    // Null manager: the shared rule manager.
    explicit ZFolderActionFollower(std::shared_ptr<ZRuleManager> rules = nullptr);
    ~ZFolderActionFollower();
    ZFolderActionFollower(const ZFolderActionFollower &) = delete;
    ZFolderActionFollower &operator=(const ZFolderActionFollower &) = delete;

    void start();
    void stop();

    void storeFolderDidRename(const ZNotification &notification);
    void storeFolderDidDelete(const ZNotification &notification);

private:
    std::shared_ptr<ZRuleManager> rules() const;
    std::shared_ptr<ZRuleManager> _rules;
};
