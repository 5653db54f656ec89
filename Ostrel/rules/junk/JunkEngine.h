#pragma once
// JunkEngine: one junk classifier as the junk manager sees it: its name,
// whether it can be used now, its configuration help, quitting what it
// started, whether it may be called on any thread, training with a message
// as junk or as good, and classifying a message. The manager holds no engine
// ("the empty table") when none can be used, so an engine never stands for
// "nothing".
//
// The message operations raise NSInternalInconsistencyException when the
// engine cannot do its work; the manager's callers decide what that means
// (a new message's check fails open). An engine whose isThreadSafe answers
// false is only ever called on the main thread. Engines are owned by
// std::shared_ptr and outlive every call made on them.

#include <QList>
#include <QString>
#include <memory>

class QWidget;
class ZMessage;

// Whether a classification is a second look the user asked for (a message
// already classified once), which an engine may weigh differently.
enum class ZJunkRecheck { No, Yes };

// One message's answer in a batch: junk or not, or that it could not be
// judged and why (a failed message counts as not junk).
struct ZJunkVerdict {
    bool junk = false;
    bool failed = false;
    QString failure;

    bool operator==(const ZJunkVerdict &) const = default;
};

class JunkEngine {
public:
    virtual ~JunkEngine() = default;

    virtual QString name() const = 0;
    virtual bool isAvailable() = 0;
    // Whether runConfigurationPalette does anything.
    virtual bool isConfigurable() const = 0;
    // Shows the engine's configuration help for the window (null: none);
    // main thread only.
    virtual void runConfigurationPalette(QWidget *window) = 0;
    // Stops what the engine started in this process; nothing else.
    virtual void quit() = 0;
    virtual bool isThreadSafe() const = 0;
    virtual void markMessageAsJunk(const std::shared_ptr<ZMessage> &message) = 0;
    virtual void markMessageAsNotJunk(const std::shared_ptr<ZMessage> &message) = 0;
    virtual bool isJunkMessage(const std::shared_ptr<ZMessage> &message, ZJunkRecheck recheck) = 0;
    // New messages judged together (no recheck): one verdict per message,
    // in order, each what isJunkMessage answers for it alone; what it
    // raises becomes that message's failure. This form asks one by one; an
    // engine that can judge many at once for less does so.
    virtual QList<ZJunkVerdict> judgeNewMessages(const QList<std::shared_ptr<ZMessage>> &messages);
};
