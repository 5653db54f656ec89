// The fetch of new Inbox messages: junk test, the headers the incoming
// rules need, the rules run exactly once per genuinely new message, the
// mirror append a batch at a time, and the new-mail notice.
#include "Ostrel/accountcommands/imap/ZIMAPFolderSync.h"

#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QThread>
#include <exception>
#include <optional>
#include <mutex>
#include <utility>

#include "Ostrel/accountcommands/imap/ZIMAPByteProgress.h"
#include "Ostrel/accountcommands/imap/ZIMAPFolderSyncSupport.h"
#include "Ostrel/accounts/ZAccountTerm.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/accounts/ZReceivingProperty.h"
#include "Ostrel/accountcommands/base/ZIncomingMailServices.h"
#include "Ostrel/app/ZNotificationManager.h"
#include "Ostrel/commands/base/ZCommandFamilies.h"
#include "Ostrel/commands/imap/ZIMAPFlagCaches.h"
#include "Ostrel/core/ZFolderPropertyExtensions.h"
#include "Ostrel/mirror/cache/ZOAppendPrefetch.h"
#include "Ostrel/mirror/cache/ZOCacheElement.h"
#include "Ostrel/mirror/store/ZOLocalFolder.h"
#include "Ostrel/rules/junk/ZJunkSortManager.h"
#include "Ostrel/rules/junk/ZJunkSortProperty.h"
#include "Ostrel/rules/manager/ZRuleManager.h"
#include "Ostrel/rules/model/ZRule.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZDate.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFormat.h"
#include "ZBasic/support/ZDateExtensions.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZIMAP/folder/ZIMAPFolder.h"
#include "ZIMAP/store/ZIMAPStore.h"
#include "ZIMAP/message/ZIMAPMessage.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZHeaderNames.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/search/ZAndTerm.h"
#include "ZMessage/store/ZFetchProfile.h"
#include "ZMessage/store/ZFolderNames.h"
#include "ZMessage/store/ZFolderProperty.h"

namespace ZIMAPFolderSync {

namespace {

const QString junkFlag = QStringLiteral("Junk");

// The junk engine when new mail of this account is to be judged; null else.
std::shared_ptr<ZJunkSortManager> junkEngineFor(const ZIMAPAccount &account)
{
    const auto settings = ZJunkSortProperty::sharedProperty();
    if (!settings || !settings->isJunkSortingEnabled()
        || settings->excludedAccountIdentifiers().contains(account.identifier()))
        return nullptr;
    const auto manager = ZIncomingMailServices::junkSortManager();
    return manager && manager->isAvailable() ? manager : nullptr;
}

// The active incoming rules that may concern the account: a rule limited
// to accounts (all of: an accounts term, something) that does not name
// this one is left out.
QList<std::shared_ptr<ZRule>> incomingRulesFor(const std::shared_ptr<ZIMAPAccount> &account,
                                               const std::shared_ptr<ZRuleManager> &manager)
{
    QList<std::shared_ptr<ZRule>> rules = manager ? manager->rules() : QList<std::shared_ptr<ZRule>>();
    for (qsizetype i = rules.size() - 1; i >= 0; --i) {
        const auto &rule = rules.at(i);
        if (!rule->isActive() || !rule->isTypeIncoming()) {
            rules.removeAt(i);
            continue;
        }
        const auto all = std::dynamic_pointer_cast<ZAndTerm>(rule->criteria());
        if (!all || !all->terms() || all->terms()->size() != 2 || !ostrel::isAccountsTerm(all->terms()->first()))
            continue;
        bool matches = false;
        const auto accounts = std::dynamic_pointer_cast<ZJunctionTerm>(all->terms()->first());
        for (const auto &term : accounts->terms().value_or(ZSearchTermList()))
            if (const auto accountTerm = std::dynamic_pointer_cast<ZAccountTerm>(term))
                matches = matches || accountTerm->matchesAccount(account);
        if (!matches)
            rules.removeAt(i);
    }
    return rules;
}

quint64 sizeOf(const std::shared_ptr<ZMessage> &message)
{
    try {
        return quint64(std::max<qint64>(message->size(), 0));
    } catch (const ZException &e) {
        if (!zb::isName(e, ZMessageRemovedException))
            throw;
        return 0;
    }
}

// New mail: no keyword and none of Answered, Deleted, Draft and Seen
// (Flagged and Recent may be set: they arrive with mail).
bool isGenuinelyNew(const std::shared_ptr<ZMessage> &message)
{
    const auto flags = message->flags();
    if (!flags)
        return true;
    constexpr quint32 handled = ZFlags::Answered | ZFlags::Deleted | ZFlags::Draft | ZFlags::Seen;
    return flags->userFlags().isEmpty() && !(flags->systemFlags() & handled);
}

void markAsJunk(const std::shared_ptr<ZIMAPMessage> &message, const std::shared_ptr<ZFlags> &permanentFlags)
{
    if (permanentFlags
        && ((permanentFlags->systemFlags() & ZFlags::AnyKeyword) || permanentFlags->containsUserFlag(junkFlag))) {
        message->addUserFlag(junkFlag);
        return;
    }
    // The server cannot keep it: the mirror shows it all the same.
    const auto flags = message->flags();
    QStringList userFlags = flags ? flags->userFlags() : QStringList();
    userFlags << junkFlag;
    message->setCachedFlags(ZFlags::flagsWithSystemFlags(flags ? flags->systemFlags() : 0, userFlags));
}

// Header fetches of a batch of new Inbox mail go in slices of this many.
constexpr qsizetype inboxHeaderSlice = 100;
// New Inbox mail judged one by one is appended to the mirror this many at a time.
constexpr qsizetype judgedAppendBatch = 256;
// Without incoming rules, new Inbox mail is judged for junk this many at a
// time: their bodies in one command, one classifier run for the lot. With
// rules it is judged one by one, as a rule may train the engine between two
// messages.
constexpr qsizetype junkJudgeWindow = 256;

// Switches content loading off for the messages while it lives, so that the
// engine judges from what is fetched already.
class ZNoContentLoading {
public:
    explicit ZNoContentLoading(const ZMessageList &messages)
    {
        for (const auto &message : messages)
            if (const auto imap = std::dynamic_pointer_cast<ZIMAPMessage>(message)) {
                imap->setAllowsContentLoading(false);
                m_messages << imap;
            }
    }
    ~ZNoContentLoading()
    {
        for (const auto &imap : std::as_const(m_messages))
            imap->setAllowsContentLoading(true);
    }
    ZNoContentLoading(const ZNoContentLoading &) = delete;
    ZNoContentLoading &operator=(const ZNoContentLoading &) = delete;

private:
    QList<std::shared_ptr<ZIMAPMessage>> m_messages;
};

// The junk verdicts of the genuinely new messages of fresh[from, from +
// junkJudgeWindow): their bodies fetched together when the mirror keeps
// them, judged together, and the mirror's summary items fetched for them
// together. A message that left the folder is left out (its own step skips
// it).
QHash<const ZMessage *, bool> judgeWindow(const ZMessageList &fresh, qsizetype from, bool keepsBodies,
                                          ZJunkSortManager &junkEngine, const Server &server)
{
    ZMessageList judged;
    QList<ZIMAPMessage *> loads;
    for (qsizetype k = from; k < std::min(fresh.size(), from + junkJudgeWindow); ++k) {
        const auto &message = fresh.at(k);
        try {
            if (message->isExpunged() || !isGenuinelyNew(message))
                continue;
        } catch (const ZException &e) {
            if (!zb::isName(e, ZMessageRemovedException))
                throw;
            continue;
        }
        judged << message;
        if (auto *imap = dynamic_cast<ZIMAPMessage *>(message.get()))
            loads << imap;
    }
    QHash<const ZMessage *, bool> verdicts;
    if (judged.isEmpty())
        return verdicts;
    if (keepsBodies) {
        const QHash<ZIMAPMessage *, QByteArray> bodies = ostrel::prefetchBodies(loads);
        for (auto it = bodies.cbegin(); it != bodies.cend(); ++it)
            it.key()->takeWholeMessage(it.value());
    }
    QList<bool> junk;
    {
        std::optional<ZNoContentLoading> fetchedOnly;
        if (!keepsBodies)
            fetchedOnly.emplace(judged);
        junk = junkEngine.areJunkNewMessages(judged);
    }
    for (qsizetype i = 0; i < judged.size(); ++i)
        verdicts.insert(judged.at(i).get(), i < junk.size() && junk.at(i));
    // What a message still lacks after this is fetched on its own step.
    if (const auto profile = ZOCacheElement::fetchProfileForMessage(judged.first()))
        for (qsizetype slice = 0; slice < judged.size(); slice += inboxHeaderSlice) {
            try {
                server->fetchItemsInProfile(*profile, judged.mid(slice, inboxHeaderSlice));
            } catch (const ZException &e) {
                if (!zb::isName(e, ZMessageRemovedException))
                    throw;
            }
        }
    return verdicts;
}

// New mail that nothing judges or moves one by one (no junk test, no
// incoming rule): the headers come in slices and the mirror appends the
// whole batch, its bodies in one command when it keeps them. What the
// per-message walk counts is counted the same way.
void receiveWithoutJudging(ZIMAPAccountCommand &command, const Mirror &mirror, const Server &server,
                           const ZMessageList &fresh, const std::shared_ptr<ZIMAPAccount> &account,
                           const ZDate &checkDate)
{
    postStatus(command, "Receiving message headers in \"%@\"...", mirror);
    const auto profile = ZOCacheElement::fetchProfileForMessage(fresh.first());
    quint64 newCount = 0;
    appendInWindows(mirror, server, fresh, [&](const ZMessageList &window) {
        if (profile)
            for (qsizetype from = 0; from < window.size(); from += inboxHeaderSlice)
                server->fetchItemsInProfile(*profile, window.mid(from, inboxHeaderSlice));
        ZMessageList present;
        present.reserve(window.size());
        for (const auto &message : window) {
            if (message->isExpunged())
                continue;
            present << message;
            if (isGenuinelyNew(message))
                ++newCount;
        }
        mirror->appendMessages(present);
    });
    if (newCount > 0) {
        account->setLastNewCount(newCount);
        postNewMessagesNotice(command, newCount, checkDate);
    }
}

} // namespace

void setNotificationManager(std::shared_ptr<ZNotificationManager> manager)
{
    ZIncomingMailServices::setNotificationManager(std::move(manager));
}

void setJunkSortManager(std::shared_ptr<ZJunkSortManager> manager)
{
    ZIncomingMailServices::setJunkSortManager(std::move(manager));
}

void fetchNewInboxMessages(ZIMAPAccountCommand &command, const Mirror &mirror, const Server &server)
{
    const auto account = command.IMAPAccount();
    if (!account)
        return;
    const ZDate checkDate = ZDate::now();
    account->setLastCheckDate(checkDate);
    account->setLastNewCount(0);
    account->setLastJunkCount(0);

    inOpenServer(command, mirror, server, "ZIMAPFolderSync::fetchNewInboxMessages", [&] {
        postStatus(command, "Checking for new messages in \"%@\"...", mirror);
        const ZMessageList fresh = newMessages(mirror, server);
        if (fresh.isEmpty())
            return;
        // UIDLast follows the appends (recordAppendedUpTo), never ahead.
        ZFolderProperty &property = propertyOf(mirror);
        ostrel::setAllowsArbitraryKeywords(property, false);
        const ZIMAPFlagCaches caches = ZIMAPFlagCaches::read(property);

        const auto junkEngine = junkEngineFor(*account);
        const bool keepsBodies = mirror->isCacheEnabled();
        const auto rules = ZRuleManager::sharedRuleManager();
        const QList<std::shared_ptr<ZRule>> incoming = incomingRulesFor(account, rules);
        bool allHeaders = false;
        QStringList ruleHeaders;
        for (const auto &rule : incoming) {
            if (const auto criteria = rule->criteria()) {
                allHeaders = allHeaders || criteria->needsToLoadAllHeaders();
                criteria->getHeaderNames(ruleHeaders);
            }
        }

        ZFetchProfile flagsProfile;
        flagsProfile.setItems({ZFetchProfileItemFlags});
        server->fetchItemsInProfile(flagsProfile, fresh);
        ZFetchProfile datesProfile;
        if (caches.needsMessageIDs()) {
            datesProfile.setItems({ZFetchProfileItemInternalDate, ZFetchProfileItemSize, ZFetchProfileItemHeaders});
            datesProfile.setHeaderNames({ZStrMessageID});
        } else {
            datesProfile.setItems({ZFetchProfileItemInternalDate, ZFetchProfileItemSize});
        }
        server->fetchItemsInProfile(datesProfile, fresh);
        if (!caches.isEmpty())
            caches.apply(fresh, server->permanentFlags());
        const auto permanentFlags = server->permanentFlags();

        if (!junkEngine && (!rules || incoming.isEmpty())) {
            receiveWithoutJudging(command, mirror, server, fresh, account, checkDate);
            if (!caches.isEmpty())
                caches.consume(property);
            return;
        }

        quint64 total = 0;
        for (const auto &message : fresh)
            total += sizeOf(message);
        const QString format = ZLocalizedString("Command", "Receiving messages in \"%@\" (%lu/%lu,  %@ KB)...");
        const QString shown = shownName(command, mirror);
        quint64 newCount = 0;
        quint64 junkCount = 0;
        std::exception_ptr failure;
        // Judged messages go into the mirror a batch at a time (one write
        // and sync of their files and names), then let go of what was
        // fetched; the index and UIDLast are written once a window's worth
        // is in, and at the end, so a kill keeps what was recorded.
        ZMessageList ready;
        qint64 unrecordedUID = -1;
        qsizetype unrecorded = 0;
        const auto appendReady = [&](bool record) {
            ZMessageList present;
            present.reserve(ready.size());
            for (const auto &message : std::as_const(ready))
                if (!message->isExpunged())
                    present << message;
            const ZMessageList done = std::exchange(ready, ZMessageList());
            if (!present.isEmpty())
                mirror->appendMessages(present);
            if (!done.isEmpty()) {
                unrecordedUID = server->UIDForMessage(std::dynamic_pointer_cast<ZIMAPMessage>(done.last()));
                unrecorded += done.size();
            }
            for (const auto &message : done)
                if (const auto imapMessage = std::dynamic_pointer_cast<ZIMAPMessage>(message))
                    imapMessage->flushFetchedItems();
            if (unrecordedUID >= 0 && (record || unrecorded >= syncWindow)) {
                recordAppendedUpTo(mirror, unrecordedUID);
                unrecordedUID = -1;
                unrecorded = 0;
            }
        };
        const bool judgesInWindows = junkEngine && incoming.isEmpty();
        QHash<const ZMessage *, bool> windowVerdicts;
        {
            ZIMAPByteProgress progress(command, std::dynamic_pointer_cast<ZIMAPStore>(server->store()), total);
            qsizetype index = 0;
            for (const auto &message : fresh) {
                ++index;
                const auto imapMessage = std::dynamic_pointer_cast<ZIMAPMessage>(message);
                try {
                    if (judgesInWindows && (index - 1) % junkJudgeWindow == 0)
                        windowVerdicts = judgeWindow(fresh, index - 1, keepsBodies, *junkEngine, server);
                    const bool genuinelyNew = isGenuinelyNew(message);
                    const quint64 size = sizeOf(message);
                    progress.beginMessage(size);
                    command.notifyStatusDidChangeWithFormat(format, shown, quint64(index), quint64(fresh.size()),
                                                            QString::asprintf("%01.1f", double(size) / 1024.0));
                    bool junk = false;
                    if (genuinelyNew) {
                        if (judgesInWindows) {
                            if (windowVerdicts.value(message.get(), false) && imapMessage)
                                markAsJunk(imapMessage, permanentFlags);
                        } else if (junkEngine) {
                            // Without kept bodies the engine judges from what is
                            // fetched already: no body download one by one.
                            if (!keepsBodies && imapMessage)
                                imapMessage->setAllowsContentLoading(false);
                            bool judged = false;
                            try {
                                judged = junkEngine->isJunkNewMessage(message);
                            } catch (...) {
                                if (!keepsBodies && imapMessage)
                                    imapMessage->setAllowsContentLoading(true);
                                throw;
                            }
                            if (!keepsBodies && imapMessage)
                                imapMessage->setAllowsContentLoading(true);
                            if (judged && imapMessage)
                                markAsJunk(imapMessage, permanentFlags);
                        }
                        std::shared_ptr<ZFetchProfile> profile = ZOCacheElement::fetchProfileForMessage(message);
                        if (!profile)
                            profile = std::make_shared<ZFetchProfile>();
                        if (allHeaders) {
                            QStringList items = profile->items();
                            if (!items.contains(ZFetchProfileItemHeaders))
                                items << ZFetchProfileItemHeaders;
                            profile->setItems(items);
                            profile->setHeaderNames({});
                        } else if (!profile->headerNames().isEmpty()) {
                            QStringList names = profile->headerNames();
                            for (const QString &name : ruleHeaders)
                                if (!names.contains(name, Qt::CaseInsensitive))
                                    names << name;
                            profile->setHeaderNames(names);
                        }
                        if (!profile->items().isEmpty())
                            server->fetchItemsInProfile(*profile, {message});
                        if (rules && !incoming.isEmpty())
                            rules->applyRulesOfTypes(ZRule::Incoming, message);
                        // Its own flags as they stand, without asking the
                        // server: a rule may have moved it away.
                        const auto own = imapMessage ? imapMessage->cachedFlags() : message->flags();
                        junk = own && own->containsUserFlag(junkFlag);
                    }
                    ready << message;
                    if (ready.size() >= judgedAppendBatch)
                        appendReady(false);
                    if (genuinelyNew) {
                        if (junk)
                            ++junkCount;
                        else
                            ++newCount;
                    }
                } catch (const ZException &e) {
                    if (!zb::isName(e, ZMessageRemovedException)) {
                        failure = std::current_exception();
                        break;
                    }
                } catch (...) {
                    failure = std::current_exception();
                    break;
                }
                progress.endMessage();
            }
            // What was judged before a failure is kept all the same.
            try {
                appendReady(true);
            } catch (...) {
                if (!failure)
                    failure = std::current_exception();
            }
        }

        if (newCount + junkCount > 0) {
            account->setLastNewCount(newCount);
            account->setLastJunkCount(junkCount);
            const auto settings = ZJunkSortProperty::sharedProperty();
            const quint64 noticeCount = newCount + (settings && settings->notifiesWhenJunk() ? junkCount : 0);
            if (noticeCount > 0)
                postNewMessagesNotice(command, noticeCount, checkDate);
        }
        if (failure)
            std::rethrow_exception(failure);
        if (!caches.isEmpty())
            caches.consume(property);
    });
}

void postNewMessagesNotice(ZIMAPAccountCommand &command, quint64 count, const ZDate &checkDate)
{
    const auto account = command.IMAPAccount();
    const auto manager = ZIncomingMailServices::notificationManager();
    if (!account || !manager)
        return;
    const auto settings = account->receivingProperty();
    if (!settings)
        return;
    // This check's own attention request, which its notice's click ends.
    const QString identifier = QString::asprintf("%p.%p", static_cast<void *>(QThread::currentThread()),
                                                 static_cast<void *>(&command));
    if (settings->playsSound())
        manager->playSoundNamed(settings->soundName());
    if (settings->changesDockIcon())
        manager->setShowsNewBadge(true);
    if (settings->bouncesDockIcon())
        manager->bounceDockIcon(settings->keepsBouncing(), identifier);
    const bool active = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
                        && QGuiApplication::applicationState() == Qt::ApplicationActive;
    const quint64 mode = active ? settings->growlActiveType() : settings->growlInactiveType();
    if (!(mode & 1))
        return;
    manager->postGrowlNotificationWithName(
        QStringLiteral("New Messages"), account->name(),
        zFormat(ZLocalizedString("Growl", "%1$lu messages arrived at %2$@"), count,
                zb::timeDescriptionWithTimeForm(checkDate, 1)),
        QImage(), 0, (mode & 2) != 0, identifier);
}

} // namespace ZIMAPFolderSync
