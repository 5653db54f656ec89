#pragma once
// ZJunkSortManager: holds the junk engine in use, chooses it by name
// ("JunkSortName" in the user defaults, written when the choice is made and
// removed when the choice has no engine), and lets any thread train and ask
// it. The built-in engine is the first of the engines given (bogofilter in
// the program), chosen when no name is stored.
//
// Without an engine, or with one that is not available, the message
// operations do nothing but log, and answer "not junk". An engine that is
// not thread-safe is called on the main thread: directly there, and from
// other threads through zb::askOnMainThread (the main loop keeps running;
// while the program quits the question is not asked and the answer is "not
// junk", the training is not done, logged). An engine's exception reaches
// the caller, across that hop too; isJunkNewMessage is the receive paths'
// form, which logs it and answers "not junk".
//
// Any thread. _lock guards _callbacks only: it is released before an engine
// is called, so a slow engine never holds up a change of engine or another
// caller. The shared instance is made on first use, on the main thread
// (which prepares the main-thread job center the hop needs), and never
// freed; the constructor serves tests.

#include <QList>
#include <QString>
#include <memory>

#include "Ostrel/rules/junk/JunkEngine.h"
#include "Platform/core/ZLock.h"
#include "Platform/runtime/ZObject.h"

class ZJunkSortManager : public ZObject {
    Z_OBJECT(ZJunkSortManager)
public:
    static std::shared_ptr<ZJunkSortManager> sharedJunkSortManager();
    // The program's engines, the built-in one first: bogofilter, then
    // SpamAssassin.
    static QList<std::shared_ptr<JunkEngine>> builtInEngines();

    // Chooses among the engines by the stored name (else the first's name)
    // without writing it.
    explicit ZJunkSortManager(QList<std::shared_ptr<JunkEngine>> engines = builtInEngines());
    ~ZJunkSortManager() override;

    // Every engine the manager can choose, in order.
    QList<std::shared_ptr<JunkEngine>> allCallBacks() const { return m_engines; }
    // The engine in use; null for none.
    std::shared_ptr<JunkEngine> callbacks() const;
    // Installs the engine (null for none) and records its name.
    void setCallBacks(const std::shared_ptr<JunkEngine> &engine);
    // The name of the engine in use; null without one.
    QString name() const;
    // Chooses the engine of that name and records it; an unknown name logs
    // "%@ cannot be used", leaves no engine and removes the stored name.
    void setName(const QString &name);

    bool isAvailable() const;
    bool isConfigurable() const;
    // Main thread only; nothing without an engine.
    void runConfigurationPaletteForWindow(QWidget *window);
    void quit();

    void markMessageAsJunk(const std::shared_ptr<ZMessage> &message);
    void markMessageAsNotJunk(const std::shared_ptr<ZMessage> &message);
    bool isJunkMessage(const std::shared_ptr<ZMessage> &message, ZJunkRecheck recheck = ZJunkRecheck::No);
    // isJunkMessage for a message just received: a failure is logged and the
    // message counts as not junk, so a broken classifier never stops a check.
    bool isJunkNewMessage(const std::shared_ptr<ZMessage> &message);
    // isJunkNewMessage for many new messages at once, one answer each in
    // order: the engine judges them together (one classifier run for many,
    // where it can), each as it would alone, and each failure is logged as
    // isJunkNewMessage logs it.
    QList<bool> areJunkNewMessages(const QList<std::shared_ptr<ZMessage>> &messages);

private:
    void chooseName(const QString &name, bool update);
    void install(const std::shared_ptr<JunkEngine> &engine, bool update);
    // The engine to call for a message operation; null (logged) for none.
    std::shared_ptr<JunkEngine> usableEngine(const char *operation) const;
    // Runs the operation on the engine's thread; answers fallback when the
    // main thread will not run it any more.
    bool perform(const std::shared_ptr<JunkEngine> &engine, std::function<bool(JunkEngine &)> operation,
                 bool fallback) const;

    const QList<std::shared_ptr<JunkEngine>> m_engines;
    mutable ZLock _lock{"ZJunkSortManager"};
    std::shared_ptr<JunkEngine> _callbacks; // guarded by _lock
};
