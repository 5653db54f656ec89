#pragma once
// What the Find panel works on. A target carries out the finder's current
// action (its tag), reading the find string, the replacement and the options
// from the finder. A window, its delegate or a widget that knows who handles
// find actions for it implements ZTextFinderTargetProvider; text edits get
// ZTextEditFinderTarget without one.

#include <QtGlobal>
#include <memory>

class ZTextFinder;

class ZTextFinderTarget {
public:
    virtual ~ZTextFinderTarget() = default;
    // A count: 0 (or less) for not done or not found; for the replace-all
    // actions the number of replacements. May raise (a faulty pattern).
    virtual qint64 performTextFinderAction(ZTextFinder *finder) = 0;
};

class ZTextFinderTargetProvider {
public:
    virtual ~ZTextFinderTargetProvider() = default;
    // The target for the receiver, or null to let the search go on.
    virtual std::shared_ptr<ZTextFinderTarget> textFinderTarget() = 0;
};
