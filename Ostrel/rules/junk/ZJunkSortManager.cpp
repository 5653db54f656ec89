/*
 * Routes each junk operation to the one engine in use. A call copies the engine's shared pointer
 * under the lock, releases the lock and works with that copy, so a change of engine meanwhile
 * cannot destroy the one being called. A choice arrives by name through chooseName or as an object
 * through setCallBacks, and both end in install, which writes _callbacks and, when asked, the
 * stored name. Message operations go through usableEngine first; training and the single check
 * then let perform pick the thread, while the batch check picks it itself because its answer is a
 * list.
 */
#include "Ostrel/rules/junk/ZJunkSortManager.h"

#include "Ostrel/rules/junk/ZExternalClassifierEngine.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZThread.h"
#include "Platform/core/ZUserDefaults.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/jobs/ZMainThreadJobCenter.h"
#include "ZBasic/jobs/ZMainThreadQuestion.h"

namespace {
const QString junkSortNameKey = QStringLiteral("JunkSortName");
} // namespace

Z_DEFINE_CLASS(ZJunkSortManager, ZObject, 0)
{
    cls.addClassMethod("sharedJunkSortManager", &ZJunkSortManager::sharedJunkSortManager);
}

std::shared_ptr<ZJunkSortManager> ZJunkSortManager::sharedJunkSortManager()
{
    // The shared_ptr itself lives on the heap, so no destructor runs for it at exit and a thread
    // still using the manager then keeps a valid object. The language makes concurrent first calls
    // wait for the one initialisation.
    static auto *const shared = new std::shared_ptr<ZJunkSortManager>(std::make_shared<ZJunkSortManager>());
    return *shared;
}

QList<std::shared_ptr<JunkEngine>> ZJunkSortManager::builtInEngines()
{
    return {ZExternalClassifierEngine::bogofilterEngine(), ZExternalClassifierEngine::spamAssassinEngine()};
}

ZJunkSortManager::ZJunkSortManager(QList<std::shared_ptr<JunkEngine>> engines) : m_engines(std::move(engines))
{
    // Job threads reach an engine that is not thread-safe through the
    // main-thread center, which only the main thread can make.
    if (zIsMainThread()) ZMainThreadJobCenter::prepareForMainThreadCenter();
    QString name = ZUserDefaults::standardUserDefaults().stringForKey(junkSortNameKey);
    // Only a missing name falls back to the first engine. A stored name that matches no engine
    // goes on to chooseName, which leaves the manager without an engine; as update is false, the
    // stored name stays and can match again at a later start.
    if (name.isNull() && !m_engines.isEmpty()) name = m_engines.first()->name();
    chooseName(name, false);
}

ZJunkSortManager::~ZJunkSortManager() = default;

std::shared_ptr<JunkEngine> ZJunkSortManager::callbacks() const
{
    std::lock_guard lock(_lock);
    return _callbacks;
}

void ZJunkSortManager::setCallBacks(const std::shared_ptr<JunkEngine> &engine)
{
    install(engine, true);
}

void ZJunkSortManager::setName(const QString &name)
{
    chooseName(name, true);
}

void ZJunkSortManager::chooseName(const QString &name, bool update)
{
    // Stays null when no name matches, and install takes that as "no engine". If two engines share
    // a name, the earlier one in m_engines wins.
    std::shared_ptr<JunkEngine> chosen;
    for (const auto &engine : m_engines) {
        if (engine->name() == name) {
            chosen = engine;
            break;
        }
    }
    if (!chosen) ZLog("%@ cannot be used", name);
    install(chosen, update);
}

void ZJunkSortManager::install(const std::shared_ptr<JunkEngine> &engine, bool update)
{
    {
        // The inner block ends the lock before the engine is asked for its name and before the
        // user defaults are written, so neither runs under _lock.
        std::lock_guard lock(_lock);
        _callbacks = engine;
    }
    if (!update) return;
    const QString name = engine ? engine->name() : QString();
    // A null name removes the key instead of storing an empty value. After setName with an unknown
    // name, for example, the key is gone, and the next manager constructed starts with the first
    // engine again.
    if (name.isNull())
        ZUserDefaults::standardUserDefaults().removeObjectForKey(junkSortNameKey);
    else
        ZUserDefaults::standardUserDefaults().setObject(name, junkSortNameKey);
}

QString ZJunkSortManager::name() const
{
    const auto engine = callbacks();
    return engine ? engine->name() : QString();
}

bool ZJunkSortManager::isAvailable() const
{
    const auto engine = callbacks();
    return engine && engine->isAvailable();
}

bool ZJunkSortManager::isConfigurable() const
{
    const auto engine = callbacks();
    return engine && engine->isConfigurable();
}

void ZJunkSortManager::runConfigurationPaletteForWindow(QWidget *window)
{
    // Both calls go to the same copy, so the engine whose palette opens is the one that said it
    // was configurable.
    if (const auto engine = callbacks(); engine && engine->isConfigurable())
        engine->runConfigurationPalette(window);
}

void ZJunkSortManager::quit()
{
    if (const auto engine = callbacks()) engine->quit();
}

std::shared_ptr<JunkEngine> ZJunkSortManager::usableEngine(const char *operation) const
{
    // The engine returned is the very copy that was checked. Callers must keep using it, because a
    // second call of callbacks() could yield another engine that was not checked.
    const auto engine = callbacks();
    if (!engine) {
        ZLog("No junk engine is chosen: %s is not done", operation);
        return nullptr;
    }
    if (!engine->isAvailable()) {
        ZLog("%@ is not available: %s is not done", engine->name(), operation);
        return nullptr;
    }
    return engine;
}

bool ZJunkSortManager::perform(const std::shared_ptr<JunkEngine> &engine,
                               std::function<bool(JunkEngine &)> operation, bool fallback) const
{
    if (engine->isThreadSafe() || zIsMainThread()) return operation(*engine);
    // The lambda holds its own copies of the engine and the operation, so neither depends on this
    // call's references when the main thread runs it.
    return zb::askOnMainThread<bool>([engine, operation] { return operation(*engine); }, fallback);
}

void ZJunkSortManager::markMessageAsJunk(const std::shared_ptr<ZMessage> &message)
{
    const auto engine = usableEngine("markMessageAsJunk");
    if (!engine) return;
    // Training has no result of its own, so the lambda answers true to mean "it ran". False can
    // then come only from the fallback, and an exception from the engine skips the log line below.
    const bool done = perform(engine, [message](JunkEngine &e) {
        e.markMessageAsJunk(message);
        return true;
    }, false);
    if (!done) ZLog("%@ was not trained with a junk message: the program is quitting", engine->name());
}

void ZJunkSortManager::markMessageAsNotJunk(const std::shared_ptr<ZMessage> &message)
{
    const auto engine = usableEngine("markMessageAsNotJunk");
    if (!engine) return;
    const bool done = perform(engine, [message](JunkEngine &e) {
        e.markMessageAsNotJunk(message);
        return true;
    }, false);
    if (!done) ZLog("%@ was not trained with a good message: the program is quitting", engine->name());
}

bool ZJunkSortManager::isJunkMessage(const std::shared_ptr<ZMessage> &message, ZJunkRecheck recheck)
{
    const auto engine = usableEngine("isJunkMessage");
    if (!engine) return false;
    // False has three sources here: no usable engine above, a question the main thread did not
    // take, and the engine's own verdict. The caller cannot tell them apart.
    return perform(engine, [message, recheck](JunkEngine &e) { return e.isJunkMessage(message, recheck); },
                   false);
}

bool ZJunkSortManager::isJunkNewMessage(const std::shared_ptr<ZMessage> &message)
{
    try {
        return isJunkMessage(message);
    } catch (const ZException &exception) {
        ZLog("The junk check of a new message failed, so it counts as not junk: %@", exception.reason());
    } catch (const std::exception &exception) {
        ZLog("The junk check of a new message failed, so it counts as not junk: %s", exception.what());
    }
    return false;
}

QList<bool> ZJunkSortManager::areJunkNewMessages(const QList<std::shared_ptr<ZMessage>> &messages)
{
    // One false for each message, so each early return below already has the right length, and a
    // position that gets no verdict counts as not junk.
    QList<bool> junk(messages.size(), false);
    if (messages.isEmpty()) return junk;
    // Asked once for the whole batch, so a missing engine is logged once and not for each message.
    const auto engine = usableEngine("isJunkMessage");
    if (!engine) return junk;
    QList<ZJunkVerdict> verdicts;
    try {
        const auto judge = [engine, messages] { return engine->judgeNewMessages(messages); };
        // While the program quits the main thread answers nothing: none is junk.
        verdicts = engine->isThreadSafe() || zIsMainThread()
                       ? judge()
                       : zb::askOnMainThread<QList<ZJunkVerdict>>(judge, QList<ZJunkVerdict>());
    } catch (const ZException &exception) {
        ZLog("The junk check of %ld new messages failed, so they count as not junk: %@", long(messages.size()),
             exception.reason());
        // An exception from the batch call loses all its verdicts, so the whole batch counts as
        // not junk. A failure that concerns one message comes as verdict.failed below and costs
        // only that message.
        return junk;
    } catch (const std::exception &exception) {
        ZLog("The junk check of %ld new messages failed, so they count as not junk: %s", long(messages.size()),
             exception.what());
        return junk;
    }
    // The list of verdicts can be shorter than the batch, and is empty when the main thread did
    // not answer. With 5 messages and 3 verdicts, indexes 0 to 2 are filled and 3 and 4 stay
    // false; surplus verdicts are ignored.
    for (qsizetype i = 0; i < std::min(verdicts.size(), junk.size()); ++i) {
        const ZJunkVerdict &verdict = verdicts.at(i);
        if (verdict.failed)
            ZLog("The junk check of a new message failed, so it counts as not junk: %@", verdict.failure);
        else
            junk[i] = verdict.junk;
    }
    return junk;
}
